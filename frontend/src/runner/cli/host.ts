// The functions the C++ host of `vantory run` puts on each JavaScript context
// as the global `vantoryHost`. Strings cross as UTF-8 text; records as JSON.

export interface VantoryHost {
  /** The file's text; throws "PATH: cause" when it cannot be read or is not UTF-8. */
  readFile(path: string): string;
  /** Writes the text through a temporary file and a rename; throws "PATH: cause". */
  writeFile(path: string, text: string): void;
  /** Creates the directory and its parents; throws "PATH: cause". */
  makeDirectory(path: string): void;
  /** Sends a backend `Request` (JSON); answers (null, response JSON) or (message, null). */
  send(request: string, done: (error: string | null, response: string | null) => void): void;
  /** Cancels a request in flight by its id. */
  cancel(id: string): void;
  setTimer(ms: number, fire: () => void): number;
  clearTimer(id: number): void;
  /** Writes to standard output (1) or standard error (2). */
  write(stream: number, text: string): void;
  isTerminal(stream: number): boolean;
  terminalColumns(): number;
  /** n random bytes from the system's secure source, as hexadecimal text. */
  randomHex(n: number): string;
  hostName(): string;
  environmentVariable(name: string): string | null;
  /** Runner context only: runs a script in the sandbox context; answers its output JSON, or null when it had to be stopped. */
  runScript(id: number, envelope: string, done: (output: string | null) => void): void;
  /** Sandbox context only: hands a script's output back to the runner. */
  scriptDone(id: number, output: string): void;
  /** Ends the program with this status once the current call returns. */
  exit(status: number): void;
  /** Evaluates an embedded bundle file as a CommonJS module function. */
  compileModule(
    path: string,
  ): (exports: object, require: (id: string) => unknown, module: { exports: unknown }) => void;
}

export function host(): VantoryHost {
  return (globalThis as unknown as { vantoryHost: VantoryHost }).vantoryHost;
}
