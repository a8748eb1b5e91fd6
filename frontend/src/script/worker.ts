// The script worker: a fresh one per run. It takes one `ScriptInput`, runs it
// and answers with one `ScriptOutput`; the page terminates it afterwards.
//
// Scripts get `pm`, not the network: the worker is served with a content
// security policy that forbids every connection and code from elsewhere, and
// the storage and messaging a script could keep or share beyond its run are
// taken away below, before any script code exists. `pm.sendRequest` asks the
// page, which sends through the app's engine.

import { executeScript, failureText } from "./sandbox";
import {
  isScriptSentMessage,
  SCRIPT_SEND,
  type ScriptInput,
  type ScriptOutput,
  type ScriptRequest,
  type ScriptResponse,
} from "./types";

/** Global names a script must not reach: storage that outlives a run, and channels to other contexts. */
const REMOVED_GLOBALS = ["indexedDB", "caches", "BroadcastChannel", "SharedWorker", "IDBFactory", "CacheStorage"];

function removeGlobal(name: string): void {
  // Members of the global scope live on the scope itself or on its prototype chain.
  for (let holder: object | null = self; holder !== null; holder = Object.getPrototypeOf(holder)) {
    if (Object.prototype.hasOwnProperty.call(holder, name)) {
      try {
        delete (holder as Record<string, unknown>)[name];
      } catch {
        // A property that cannot be deleted is shadowed below.
      }
    }
  }
  if (name in self) Object.defineProperty(self, name, { value: undefined, writable: false, configurable: false });
}

for (const name of REMOVED_GLOBALS) removeGlobal(name);

// Scripts share this global scope, so keep our own handle on postMessage in
// case a script replaces or deletes it.
const post = self.postMessage.bind(self) as (message: unknown) => void;

const sends = new Map<number, { resolve: (response: ScriptResponse) => void; reject: (error: Error) => void }>();
let nextSend = 1;

function sendRequest(request: ScriptRequest): Promise<ScriptResponse> {
  return new Promise((resolve, reject) => {
    const id = nextSend++;
    sends.set(id, { resolve, reject });
    post({ type: SCRIPT_SEND, id, request });
  });
}

let started = false;

self.addEventListener("message", (event: MessageEvent<unknown>) => {
  const data = event.data;
  if (isScriptSentMessage(data)) {
    const waiting = sends.get(data.id);
    if (!waiting) return;
    sends.delete(data.id);
    if (data.response) waiting.resolve(data.response);
    else waiting.reject(new Error(data.error ?? "pm.sendRequest failed"));
    return;
  }
  if (started) return;
  started = true;
  const input = data as ScriptInput;
  void executeScript(input, { sendRequest }).then(post, (e: unknown) =>
    // executeScript catches the script's own failures; this is a last resort.
    post({
      error: failureText(e),
      tests: [],
      logs: [],
      environmentSet: {},
      environmentUnset: [],
      variables: input?.variables ?? {},
      request: input?.request ?? { method: "GET", url: "", headers: [], body: "" },
    } satisfies ScriptOutput),
  );
});
