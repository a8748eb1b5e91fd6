// Runs a script in a fresh dedicated worker with a time limit. Every way out
// (answer, time limit, abort, worker failure) terminates the worker, so a
// script's leftover timers and promises die with it.

import { defaultScriptHttp, isScriptHttpRequest, type ScriptHttp } from "./scriptHttp";
import type { ScriptInput, ScriptOutput, ScriptSendReply } from "./types";

export const SCRIPT_TIME_LIMIT_MS = 10_000;

export const SCRIPT_CANCELLED = "Script cancelled";
export const SCRIPT_WORKER_FAILED = "Script worker failed";
export const scriptTimeLimitMessage = (ms: number = SCRIPT_TIME_LIMIT_MS) =>
  `Script did not finish within ${ms / 1000} s`;

/** The part of a dedicated worker the runner uses. */
export interface ScriptWorker {
  postMessage(message: ScriptInput | ScriptSendReply): void;
  terminate(): void;
  addEventListener(type: "message" | "messageerror" | "error", listener: (event: Event) => void): void;
}

export type ScriptWorkerFactory = () => ScriptWorker;

/** Vite bundles the worker (with chai) as its own module entry among the embedded assets. */
export const createScriptWorker: ScriptWorkerFactory = () =>
  new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: "vantory-script" });

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Scripts run in the worker's global scope and can call postMessage
 * themselves; only a message shaped like an output counts as the answer.
 */
function isScriptOutput(value: unknown): value is ScriptOutput {
  return (
    isRecord(value) &&
    (value.error === null || typeof value.error === "string") &&
    Array.isArray(value.tests) &&
    Array.isArray(value.logs) &&
    isRecord(value.environmentSet) &&
    Array.isArray(value.environmentUnset) &&
    isRecord(value.variables) &&
    isRecord(value.request)
  );
}

/** The result of a run that ended without the worker's answer: nothing of it takes effect. */
export function failedScriptOutput(input: ScriptInput, error: string): ScriptOutput {
  return {
    error,
    tests: [],
    logs: [],
    environmentSet: {},
    environmentUnset: [],
    variables: input.variables,
    request: input.request,
  };
}

function isSendMessage(value: unknown): value is { kind: "sendRequest"; id: number; request: unknown } {
  return isRecord(value) && value.kind === "sendRequest" && typeof value.id === "number";
}

function messageOf(value: unknown): string {
  if (isRecord(value) || value instanceof Error) {
    const message = (value as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return SCRIPT_WORKER_FAILED;
}

/** Runs `input` in a new worker; never fails: every problem becomes the output's `error`. */
export function runScript(
  input: ScriptInput,
  signal?: AbortSignal,
  createWorker: ScriptWorkerFactory = createScriptWorker,
  http: ScriptHttp = defaultScriptHttp,
): Promise<ScriptOutput> {
  if (signal?.aborted) return Promise.resolve(failedScriptOutput(input, SCRIPT_CANCELLED));

  return new Promise<ScriptOutput>((resolve) => {
    let worker: ScriptWorker | null = null;
    let done = false;

    const onAbort = () => finish(failedScriptOutput(input, SCRIPT_CANCELLED));

    function finish(output: ScriptOutput): void {
      if (done) return;
      done = true;
      clearTimeout(timer);
      sends.abort();
      signal?.removeEventListener("abort", onAbort);
      try {
        worker?.terminate();
      } catch {
        // Already gone; nothing left to stop.
      }
      resolve(output);
    }

    // pm.sendRequest: the worker asks, the page sends through the app's engine and answers.
    const sends = new AbortController();
    const answerSend = (id: number, request: unknown) => {
      const reply = (fields: Pick<ScriptSendReply, "response" | "error">) => {
        if (!done) worker?.postMessage({ kind: "sendResult", id, ...fields });
      };
      if (!isScriptHttpRequest(request)) {
        reply({ response: null, error: "pm.sendRequest was given a malformed request" });
        return;
      }
      http(request, sends.signal).then(
        (response) => reply({ response, error: null }),
        (error: unknown) => reply({ response: null, error: messageOf(error) }),
      );
    };

    signal?.addEventListener("abort", onAbort, { once: true });
    const timer = setTimeout(() => finish(failedScriptOutput(input, scriptTimeLimitMessage())), SCRIPT_TIME_LIMIT_MS);

    try {
      worker = createWorker();
      worker.addEventListener("message", (event) => {
        const data = (event as MessageEvent).data;
        if (isSendMessage(data)) answerSend(data.id, data.request);
        else if (isScriptOutput(data)) finish(data);
      });
      worker.addEventListener("messageerror", () => finish(failedScriptOutput(input, SCRIPT_WORKER_FAILED)));
      worker.addEventListener("error", (event) => {
        event.preventDefault();
        finish(failedScriptOutput(input, messageOf(event)));
      });
      worker.postMessage(input);
    } catch (e) {
      finish(failedScriptOutput(input, messageOf(e)));
    }
  });
}
