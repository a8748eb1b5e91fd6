// The script worker: a fresh one per run. It takes one `ScriptInput`, runs it
// and answers with one `ScriptOutput`; the page terminates it afterwards.

import { executeScript, failureText } from "./sandbox";
import type { ScriptInput, ScriptOutput } from "./types";

// Scripts share this global scope, so keep our own handle on postMessage in
// case a script replaces or deletes it.
const post = self.postMessage.bind(self) as (message: ScriptOutput) => void;

self.addEventListener("message", (event: MessageEvent<ScriptInput>) => {
  const input = event.data;
  void executeScript(input).then(post, (e: unknown) =>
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
