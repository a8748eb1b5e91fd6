// Escape layering for dialogs and popovers. Each open layer registers here;
// Escape closes only the topmost one, and only when no handler nearer the
// focused element has already taken the key (called preventDefault). So a
// menu open inside a dialog closes alone, and a field that uses Escape itself
// keeps it.

type Layer = { onEscape: () => void };

const stack: Layer[] = [];

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
  const top = stack[stack.length - 1];
  if (!top) return;
  event.preventDefault();
  top.onEscape();
}

/** Registers a layer above all others; the returned function removes it. */
export function pushLayer(onEscape: () => void): () => void {
  const layer: Layer = { onEscape };
  if (stack.length === 0) document.addEventListener("keydown", onKeyDown);
  stack.push(layer);
  return () => {
    const index = stack.indexOf(layer);
    if (index >= 0) stack.splice(index, 1);
    if (stack.length === 0) document.removeEventListener("keydown", onKeyDown);
  };
}

/** Elements that take the keyboard focus, in document order. */
export function focusableWithin(root: HTMLElement): HTMLElement[] {
  const selector =
    'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';
  return Array.from(root.querySelectorAll<HTMLElement>(selector)).filter(
    (el) => !el.hasAttribute("inert") && el.getAttribute("aria-hidden") !== "true" && !el.closest("[hidden]"),
  );
}

/** Focus `el` if it is still part of the page. */
export function restoreFocus(el: Element | null | undefined): void {
  if (el instanceof HTMLElement && el.isConnected) el.focus({ preventScroll: true });
}
