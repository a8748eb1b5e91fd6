// Monaco is large, so it is loaded on demand: the first draw shows placeholders
// and the editor module arrives in its own chunk. Every caller shares one load.

export type MonacoRuntime = typeof import("./monacoRuntime");

let pending: Promise<MonacoRuntime> | null = null;
let loaded: MonacoRuntime | null = null;

/** Loads the editor module once; a failed load may be tried again. */
export function loadMonaco(): Promise<MonacoRuntime> {
  pending ??= import("./monacoRuntime").then(
    (runtime) => {
      loaded = runtime;
      return runtime;
    },
    (error: unknown) => {
      pending = null;
      throw error;
    },
  );
  return pending;
}

/** The editor module if it has already arrived, so later editors mount without a placeholder. */
export function loadedMonaco(): MonacoRuntime | null {
  return loaded;
}

/**
 * Starts loading the editor when the page is idle after its first draw, so that
 * opening the first request finds it ready. Failures surface at the editor.
 */
export function preloadMonaco(): void {
  const start = () => void loadMonaco().catch(() => undefined);
  if (typeof requestIdleCallback === "function") requestIdleCallback(start, { timeout: 2000 });
  else setTimeout(start, 200);
}
