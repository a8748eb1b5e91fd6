// The script worker: a fresh one per run. It takes one `ScriptInput`, runs it
// and answers with one `ScriptOutput`; the page terminates it afterwards.

import { executeScript, failureText } from "./sandbox";
import type {
  ScriptInput,
  ScriptOutput,
  ScriptResponse,
  ScriptSendMessage,
  ScriptSendReply,
  ScriptServices,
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
const post = self.postMessage.bind(self) as (message: ScriptOutput | ScriptSendMessage) => void;

// pm.sendRequest goes through the page, which alone reaches the app's HTTP engine.
const sends = new Map<number, { resolve: (response: ScriptResponse) => void; reject: (error: Error) => void }>();
let lastSend = 0;
const services: ScriptServices = {
  sendRequest: (request) =>
    new Promise((resolve, reject) => {
      const id = ++lastSend;
      sends.set(id, { resolve, reject });
      post({ kind: "sendRequest", id, request });
    }),
};

function settleSend(reply: ScriptSendReply): void {
  const waiting = sends.get(reply.id);
  if (!waiting) return;
  sends.delete(reply.id);
  if (reply.response) waiting.resolve(reply.response);
  else waiting.reject(new Error(reply.error ?? "request failed"));
}

// One run per worker: a script that posts to itself cannot start another.
let started = false;

self.addEventListener("message", (event: MessageEvent<ScriptInput | ScriptSendReply>) => {
  if ((event.data as ScriptSendReply)?.kind === "sendResult") {
    settleSend(event.data as ScriptSendReply);
    return;
  }
  if (started) return;
  started = true;
  const input = event.data as ScriptInput;
  void executeScript(input, services).then(post, (e: unknown) =>
    // executeScript catches the script's own failures; this is a last resort.
    post({
      error: failureText(e),
      tests: [],
      logs: [],
      environmentSet: {},
      environmentUnset: [],
      variables: input?.variables ?? {},
      request: input?.request ?? { method: "GET", url: "", headers: [], body: "" },
    }),
  );
});
