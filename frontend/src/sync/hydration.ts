// The hydrating flag: true while the engine itself puts a document into the
// store, so change detection does not take that for the user's change.

export interface Hydration {
  readonly active: boolean;
  run<T>(fn: () => T): T;
  runAsync<T>(fn: () => Promise<T>): Promise<T>;
}

export function createHydration(): Hydration {
  let active = false;
  return {
    get active() {
      return active;
    },
    run(fn) {
      active = true;
      try {
        return fn();
      } finally {
        active = false;
      }
    },
    async runAsync(fn) {
      active = true;
      try {
        return await fn();
      } finally {
        active = false;
      }
    },
  };
}
