// The abort controller of each tab's running send, kept outside the store:
// controllers are not data, and nothing should redraw when one is filed.
// An entry exists exactly while that tab's send runs.

const running = new Map<string, AbortController>();

export function registerSend(tabId: string, controller: AbortController): void {
  running.set(tabId, controller);
}

/** Forgets the tab's entry, but only if it is still this controller's. */
export function finishSend(tabId: string, controller?: AbortController): void {
  if (controller === undefined || running.get(tabId) === controller) running.delete(tabId);
}

/** Aborts the tab's running send, if any; true when there was one. */
export function abortSend(tabId: string): boolean {
  const controller = running.get(tabId);
  if (!controller) return false;
  controller.abort();
  return true;
}

export function isSending(tabId: string): boolean {
  return running.has(tabId);
}

/** For tests: aborts and forgets every running send. */
export function abortAllSends(): void {
  for (const controller of running.values()) controller.abort();
  running.clear();
}
