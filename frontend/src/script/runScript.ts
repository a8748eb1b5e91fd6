// Runs a script in a fresh dedicated worker with a time limit. Every way out
// (answer, time limit, abort, worker failure) terminates the worker, so a
// script's leftover timers and promises die with it.

import {
  isScriptSendMessage,
  SCRIPT_SENT,
  type ScriptInput,
  type ScriptOutput,
  type ScriptRequest,
  type ScriptResponse,
  type ScriptSentMessage,
} from "./types";

export const SCRIPT_TIME_LIMIT_MS = 10_000;

export const SCRIPT_CANCELLED = "Script cancelled";
export const SCRIPT_WORKER_FAILED = "Script worker failed";
export const scriptTimeLimitMessage = (ms: number = SCRIPT_TIME_LIMIT_MS) =>
  `Script did not finish within ${ms / 1000} s`;

/** The part of a dedicated worker the runner uses. */
export interface ScriptWorker {
  postMessage(message: ScriptInput | ScriptSentMessage): void;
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

function messageOf(value: unknown): string {
  if (isRecord(value) || value instanceof Error) {
    const message = (value as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return SCRIPT_WORKER_FAILED;
}

/**
 * Sends a script's `pm.sendRequest` through the app's engine. The worker has no
 * network of its own; without this, the script's request fails with a message.
 */
export type ScriptRequestSender = (request: ScriptRequest, signal: AbortSignal) => Promise<ScriptResponse>;

export const SCRIPT_SEND_UNAVAILABLE = "pm.sendRequest cannot send from here";

/** Runs `input` in a new worker; never fails: every problem becomes the output's `error`. */
export function runScript(
  input: ScriptInput,
  signal?: AbortSignal,
  createWorker: ScriptWorkerFactory = createScriptWorker,
  sendRequest?: ScriptRequestSender,
): Promise<ScriptOutput> {
  if (signal?.aborted) return Promise.resolve(failedScriptOutput(input, SCRIPT_CANCELLED));

  return new Promise<ScriptOutput>((resolve) => {
    let worker: ScriptWorker | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let done = false;
    // Ends the script's own requests when the run ends, however it ends.
    const sends = new AbortController();

    const onAbort = () => finish(failedScriptOutput(input, SCRIPT_CANCELLED));

    const answerSend = (id: number, request: ScriptRequest) => {
      const reply = (message: Omit<ScriptSentMessage, "type" | "id">) => {
        if (!done) worker?.postMessage({ type: SCRIPT_SENT, id, ...message });
      };
      if (!sendRequest) {
        reply({ response: null, error: SCRIPT_SEND_UNAVAILABLE });
        return;
      }
      sendRequest(request, sends.signal).then(
        (response) => reply({ response }),
        (error: unknown) => reply({ response: null, error: messageOf(error) }),
      );
    };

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

    signal?.addEventListener("abort", onAbort, { once: true });
    timer = setTimeout(() => finish(failedScriptOutput(input, scriptTimeLimitMessage())), SCRIPT_TIME_LIMIT_MS);

    try {
      worker = createWorker();
      worker.addEventListener("message", (event) => {
        const data = (event as MessageEvent).data;
        if (isScriptSendMessage(data)) answerSend(data.id, data.request);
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
