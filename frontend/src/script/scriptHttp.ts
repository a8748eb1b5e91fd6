// The page side of `pm.sendRequest`: a script's request goes through the same
// engine as the user's own, the backend's sender in the desktop app or the
// page's fetch in an ordinary browser.

import { cancelBackendRequest, httpSender, type HttpSender } from "../bridge/backend";
import { newId } from "../request/model";
import { sendInPage, type SendSettings } from "../send/execute";
import { toReceivedResponse } from "../send/records";
import type { ScriptHttpRequest, ScriptResponse } from "./types";

/** Sends a script's request; rejects with the engine's message. */
export type ScriptHttp = (request: ScriptHttpRequest, signal?: AbortSignal) => Promise<ScriptResponse>;

const DEFAULT_SETTINGS: SendSettings = { requestTimeoutMs: 30_000, followRedirects: true, verifySsl: true };

function isHeaderList(value: unknown): value is { key: string; value: string }[] {
  return (
    Array.isArray(value) &&
    value.every(
      (h) =>
        typeof h === "object" &&
        h !== null &&
        typeof (h as { key?: unknown }).key === "string" &&
        typeof (h as { value?: unknown }).value === "string",
    )
  );
}

/** A worker's message is data: only a well-formed request is sent. */
export function isScriptHttpRequest(value: unknown): value is ScriptHttpRequest {
  if (typeof value !== "object" || value === null) return false;
  const r = value as Record<string, unknown>;
  return (
    typeof r.method === "string" &&
    typeof r.url === "string" &&
    isHeaderList(r.headers) &&
    (r.body === null || typeof r.body === "string") &&
    (r.formFields === null || isHeaderList(r.formFields))
  );
}

export interface ScriptHttpOptions {
  /** The backend's sender; null sends from the page. */
  sender: () => HttpSender | null;
  cancel: (id: string) => void;
  settings: () => Partial<SendSettings>;
}

export function createScriptHttp(options: ScriptHttpOptions): ScriptHttp {
  return async (request, signal = new AbortController().signal) => {
    const settings = { ...DEFAULT_SETTINGS, ...options.settings() };
    const sender = options.sender();
    const received = sender
      ? await (async () => {
          const id = newId("http");
          const onAbort = () => options.cancel(id);
          signal.addEventListener("abort", onAbort, { once: true });
          try {
            return toReceivedResponse(
              await sender({
                id,
                method: request.method,
                url: request.url,
                headers: request.headers,
                body: request.body ?? "",
                formFields: request.formFields ?? [],
                timeoutMs: settings.requestTimeoutMs ?? DEFAULT_SETTINGS.requestTimeoutMs,
                followRedirects: settings.followRedirects !== false,
                verifySsl: settings.verifySsl !== false,
              }),
            );
          } finally {
            signal.removeEventListener("abort", onAbort);
          }
        })()
      : await sendInPage(request, signal, settings);
    return {
      code: received.status,
      status: received.statusText,
      headers: received.headers,
      body: received.bodyEncoding === "text" ? received.body : "",
      responseTime: received.timeMs,
      responseSize: received.sizeBytes,
      cookies: received.cookies,
    };
  };
}

/** Settings for scripts' own requests; the app may point this at the user's settings. */
let currentSettings: () => Partial<SendSettings> = () => DEFAULT_SETTINGS;

export function setScriptHttpSettings(read: () => Partial<SendSettings>): void {
  currentSettings = read;
}

export const defaultScriptHttp: ScriptHttp = createScriptHttp({
  sender: httpSender,
  cancel: cancelBackendRequest,
  settings: () => currentSettings(),
});
