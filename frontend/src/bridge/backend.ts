// The UI's only way to the desktop backend. The shell injects the bound object
// at window.vantory.App before any page script runs; in an ordinary browser it
// is absent and every helper here degrades as documented beside it.

export interface KeyValue {
  key: string;
  value: string;
}

/** What the UI asks the backend to send. */
export interface HttpRequest {
  id: string;
  method: string;
  url: string;
  headers: KeyValue[];
  body: string;
  formFields: KeyValue[];
  timeoutMs: number;
  followRedirects: boolean;
  verifySsl: boolean;
}

export interface Cookie {
  name: string;
  value: string;
  domain: string;
  path: string;
  expires: string;
  httpOnly: boolean;
  secure: boolean;
}

/** What the backend answers for a sent request; lists may arrive as null. */
export interface HttpResponse {
  status: number;
  statusText: string;
  headers: KeyValue[] | null;
  cookies: Cookie[] | null;
  body: string;
  bodyEncoding: "text" | "base64";
  contentType: string;
  timeMs: number;
  sizeBytes: number;
  truncated: boolean;
}

export type BackendFunction = (...args: unknown[]) => Promise<unknown>;
export type Backend = Record<string, BackendFunction | undefined>;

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

function backendFunction(name: string): BackendFunction | undefined {
  const fn = getBackend()?.[name];
  return typeof fn === "function" ? fn : undefined;
}

export function hasDesktopBackend(): boolean {
  return backendFunction("LoadWorkspace") !== undefined;
}

/** Awaits a backend call so that callers always see an Error with a message. */
export async function callBackend<T>(start: () => Promise<T> | T): Promise<T> {
  try {
    return await start();
  } catch (err) {
    if (err instanceof Error) throw err;
    throw new Error(String(err));
  }
}

export function importMethod(name: "ImportFile" | "ImportFileAt"): BackendFunction {
  const fn = backendFunction(name);
  if (!fn) throw new Error("Importing files is only available in the desktop app.");
  return fn;
}

export function cloudMethod(name: string): BackendFunction {
  const fn = backendFunction(name);
  if (!fn) throw new Error("Signing in is only available in the desktop app.");
  return fn;
}

export type HttpSender = (request: HttpRequest) => Promise<HttpResponse>;

export function httpSender(): HttpSender | null {
  const fn = backendFunction("SendHttpRequest");
  if (!fn) return null;
  return (request) => callBackend(() => fn(request) as Promise<HttpResponse>);
}

export function cancelBackendRequest(id: string): void {
  const fn = backendFunction("CancelHttpRequest");
  if (!fn) return;
  try {
    void Promise.resolve(fn(id)).catch(() => undefined);
  } catch {
    // Cancelling is best effort: a failure here changes nothing for the user.
  }
}

/** Copies through the shell's clipboard when present, else the web clipboard. */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    const shellCopy = (globalThis as { vantory?: { clipboardSetText?: (t: string) => Promise<unknown> } })
      .vantory?.clipboardSetText;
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
