// Node's "timers" module for bundled libraries that import it (xml2js), built
// on the timers every JavaScript host here has.

export const setImmediate = (fn: (...args: unknown[]) => void, ...args: unknown[]) => setTimeout(fn, 0, ...args);
export const clearImmediate = (id: ReturnType<typeof setTimeout>) => clearTimeout(id);
const timers = { setImmediate, clearImmediate, setTimeout, clearTimeout, setInterval, clearInterval };
export { setTimeout, clearTimeout, setInterval, clearInterval };
export default timers;
