// The UI's only way to the desktop backend. The shell injects the bound object
// at window.vantory.App before any page script runs; in an ordinary browser it
// is absent and every helper here degrades as documented beside it. Method
// names and types come from the contract (contract.ts); code outside this
// folder calls `backend.Name(…)` and never names a method as a string.

import {
  METHODS,
  METHOD_NAMES,
  type ArgsOf,
  type BoundObject,
  type HttpRequest,
  type HttpResponse,
  type MethodGroup,
  type MethodName,
  type ResultOf,
} from "./contract";

export type {
  AccountState,
  CloudInvitation,
  CloudMember,
  CloudMembers,
  CloudUser,
  CloudWorkspace,
  Cookie,
  FileInfo,
  HttpRequest,
  HttpResponse,
  ImportResult,
  KeyValue,
  LiveEvent,
  LiveEvents,
  PushResult,
  Timings,
  WorkspaceData,
  WorkspaceVersion,
  WorkspaceVersions,
} from "./contract";

/** What the page may find at the bound object's path: any of the methods, or none. */
export type Backend = Partial<BoundObject>;

/** The nested global names under which the shell publishes the bound object. */
export const BACKEND_PATH = ["vantory", "App"] as const;

export function getBackend(): Backend | undefined {
  let node: unknown = globalThis;
  for (const name of BACKEND_PATH) {
    if (node === null || node === undefined) return undefined;
    node = (node as Record<string, unknown>)[name];
  }
  return node === null || node === undefined ? undefined : (node as Backend);
}

function boundFunction<K extends MethodName>(name: K): BoundObject[K] | undefined {
  const fn = getBackend()?.[name];
  return typeof fn === "function" ? fn : undefined;
}

export function hasDesktopBackend(): boolean {
  return boundFunction("LoadWorkspace") !== undefined;
}

/** Awaits a backend call so that callers always see an Error with a message. */
export async function callBackend<T>(start: () => Promise<T> | T): Promise<T> {
  try {
    return await start();
  } catch (err) {
    if (err instanceof Error) throw err;
    throw new Error(String(err), { cause: err });
  }
}

export const IMPORT_UNAVAILABLE = "Importing files is only available in the desktop app.";
export const CLOUD_UNAVAILABLE = "Signing in is only available in the desktop app.";
const DESKTOP_ONLY = "This is only available in the desktop app.";

type GroupOf<K extends MethodName> = (typeof METHODS)[K]["group"];
type MethodsOf<G> = { [K in MethodName]: GroupOf<K> extends G ? K : never }[MethodName];

/** The backend function for an import method, or an error saying imports need the desktop app. */
export function importMethod<K extends MethodsOf<"import">>(name: K): BoundObject[K] {
  const fn = boundFunction(name);
  if (!fn) throw new Error(IMPORT_UNAVAILABLE);
  return fn;
}

/** The backend function for a cloud method, or an error saying signing in needs the desktop app. */
export function cloudMethod<K extends MethodsOf<"cloud">>(name: K): BoundObject[K] {
  const fn = boundFunction(name);
  if (!fn) throw new Error(CLOUD_UNAVAILABLE);
  return fn;
}

/** The backend function, or the error its kind gives when there is no desktop backend. */
function requiredMethod<K extends MethodName>(name: K): BoundObject[K] {
  const group: MethodGroup = METHODS[name].group;
  if (group === "import") return importMethod(name as MethodsOf<"import">) as BoundObject[K];
  if (group === "cloud") return cloudMethod(name as MethodsOf<"cloud">) as BoundObject[K];
  const fn = boundFunction(name);
  if (!fn) throw new Error(DESKTOP_ONLY);
  return fn;
}

function typedCall<K extends MethodName>(name: K) {
  return (...args: ArgsOf<K>): Promise<ResultOf<K>> =>
    callBackend(() => (requiredMethod(name) as (...a: ArgsOf<K>) => Promise<ResultOf<K>>)(...args));
}

/**
 * The backend typed end to end: `backend.SendHttpRequest(request)`. Every call
 * goes through `callBackend`; without the desktop backend it rejects with the
 * message of its kind ("Importing files is only available in the desktop app.",
 * "Signing in is only available in the desktop app.").
 */
export const backend: BoundObject = Object.freeze(
  Object.fromEntries(METHOD_NAMES.map((name) => [name, typedCall(name)])) as unknown as BoundObject,
);

export type HttpSender = (request: HttpRequest) => Promise<HttpResponse>;

export function httpSender(): HttpSender | null {
  if (!boundFunction("SendHttpRequest")) return null;
  return (request) => backend.SendHttpRequest(request);
}

export function cancelBackendRequest(id: string): void {
  const fn = boundFunction("CancelHttpRequest");
  if (!fn) return;
  try {
    void Promise.resolve(fn(id)).catch(() => undefined);
  } catch {
    // Cancelling is best effort: a failure here changes nothing for the user.
  }
}

/** Calls a method without waiting or caring for its outcome (cancellations). */
export function fireAndForget(call: () => Promise<unknown>): void {
  try {
    void Promise.resolve(call()).catch(() => undefined);
  } catch {
    // Best effort, as for cancelling a request.
  }
}

/** The event the window sends when the user opened files with the app (a drop, a launch with files). */
export const OPENED_FILES_EVENT = "vantory:opened-files";

/**
 * Calls `listener` now and whenever the user opens files with the app; it then
 * takes them with `backend.ImportOpenedFile()`. The event carries nothing: the
 * files are only ever named by the window. Gives back a function that stops listening.
 */
export function onOpenedFiles(listener: () => void): () => void {
  if (!hasDesktopBackend()) return () => {};
  globalThis.addEventListener?.(OPENED_FILES_EVENT, listener);
  listener();
  return () => globalThis.removeEventListener?.(OPENED_FILES_EVENT, listener);
}

/** Copies through the shell's clipboard when present, else the web clipboard. */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    const shellCopy = (globalThis as { vantory?: { clipboardSetText?: (t: string) => Promise<unknown> } }).vantory
      ?.clipboardSetText;
    if (typeof shellCopy === "function") {
      const ok = await shellCopy(text);
      return ok !== false;
    }
    if (!globalThis.navigator?.clipboard) return false;
    await globalThis.navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
