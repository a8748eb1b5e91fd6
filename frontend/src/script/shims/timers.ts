// Node's "timers" module for bundled libraries that import it (xml2js), built
// on the timers every JavaScript host here has.

export const setImmediate = (fn: (...args: unknown[]) => void, ...args: unknown[]) =>
  globalThis.setTimeout(fn, 0, ...args);
export const clearImmediate = (id: ReturnType<typeof setTimeout>) => globalThis.clearTimeout(id);
const timers = {
  setImmediate,
  clearImmediate,
  setTimeout: globalThis.setTimeout.bind(globalThis),
  clearTimeout: globalThis.clearTimeout.bind(globalThis),
  setInterval: globalThis.setInterval.bind(globalThis),
  clearInterval: globalThis.clearInterval.bind(globalThis),
};
export default timers;
