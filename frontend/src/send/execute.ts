// Puts a prepared request on the wire: through the backend's sender when the
// desktop shell is there, else with the page's own fetch (the UI running in an
// ordinary browser). Both answer with the record a tab keeps, or throw an
// Error whose message is what the user reads.

import type { HttpRequest, HttpSender } from "../bridge/backend";
import { newId, type HttpVersionChoice, type RequestDraft } from "../request/model";
import { prepareForSend, type PreparedRequest, type VariableLike } from "../request/prepare";
import { wireUrl } from "../request/url";
import type { ReceivedResponse, Settings } from "../store/types";
import { utf8Length } from "../text/text";
import { toReceivedResponse } from "./records";

export type SendSettings = Pick<Settings, "requestTimeoutMs" | "followRedirects" | "verifySsl"> & {
  /** Redirects followed at most; 10 when absent. */
  maxRedirects?: number;
  httpVersion?: HttpVersionChoice;
};

/** The global settings with the request's own laid over them (a null setting follows the global one). */
export function effectiveSettings(
  global: Partial<SendSettings>,
  draft: Pick<RequestDraft, "settings">,
): Partial<SendSettings> {
  const own = draft.settings;
  if (!own) return global;
  return {
    ...global,
    requestTimeoutMs: own.timeoutMs ?? global.requestTimeoutMs,
    followRedirects: own.followRedirects ?? global.followRedirects,
    verifySsl: own.verifySsl ?? global.verifySsl,
    maxRedirects: own.maxRedirects ?? global.maxRedirects,
    httpVersion: own.httpVersion,
  };
}

const DEFAULT_TIMEOUT_MS = 30_000;
const DEFAULT_MAX_REDIRECTS = 10;

/** A stored setting that is missing or absurd falls back to the default limit. */
function timeoutOf(settings: Partial<SendSettings>): number {
  const ms = settings.requestTimeoutMs;
  return typeof ms === "number" && Number.isFinite(ms) && ms > 0 ? ms : DEFAULT_TIMEOUT_MS;
}

/** Texts for status codes when the in-page response carries none. */
export const STATUS_TEXTS: Readonly<Record<number, string>> = {
  200: "OK",
  201: "Created",
  202: "Accepted",
  204: "No Content",
  301: "Moved Permanently",
  302: "Found",
  304: "Not Modified",
  400: "Bad Request",
  401: "Unauthorized",
  403: "Forbidden",
  404: "Not Found",
  405: "Method Not Allowed",
  409: "Conflict",
  422: "Unprocessable Entity",
  429: "Too Many Requests",
  500: "Internal Server Error",
  502: "Bad Gateway",
  503: "Service Unavailable",
  504: "Gateway Timeout",
};

export const FILES_NEED_DESKTOP = "Files can only be sent from the desktop app.";

export function inPageTimeoutMessage(ms: number): string {
  return `Request timed out after ${ms} ms.`;
}

export function inPageFailureMessage(message: string): string {
  return `Request failed: ${message} (in a browser this is often CORS; use the desktop app).`;
}

const HAS_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;

/** The URL fetch gets: as written when it names a scheme, else plain HTTP. */
export function inPageUrl(url: string): string {
  return HAS_SCHEME.test(url) ? url : `http://${url}`;
}

/** What a user abort looks like to the pipeline when it happens before the call. */
function abortError(): Error {
  const error = new Error("request cancelled");
  error.name = "AbortError";
  return error;
}

/** How long reading a body may hold the UI thread before it lets other work run. */
const READ_SLICE_MS = 8;

const yieldToPage = () => new Promise<void>((resume) => setTimeout(resume, 0));

/**
 * The body as UTF-8 text, as Response.text() would give it, and the UTF-8 size
 * of that text. Decoded piece by piece as it arrives, yielding now and then: a
 * body that is already buffered would otherwise be read, decoded and measured
 * in one long task, tens of megabytes at a time.
 */
async function readBodyText(response: Response, now: () => number): Promise<{ text: string; bytes: number }> {
  if (!response.body) {
    const text = await response.text();
    return { text, bytes: utf8Length(text) };
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const parts: string[] = [];
  let bytes = 0;
  let sliceStart = now();
  const add = (part: string) => {
    parts.push(part);
    // The decoder never splits a surrogate pair between pieces, so the sizes add up.
    bytes += utf8Length(part);
  };
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    add(decoder.decode(value, { stream: true }));
    if (now() - sliceStart > READ_SLICE_MS) {
      await yieldToPage();
      sliceStart = now();
    }
  }
  add(decoder.decode());
  return { text: parts.join(""), bytes };
}

export const AUTH_NEEDS_DESKTOP =
  "Digest, AWS Signature and OAuth 2.0 authorization need the desktop app: the browser cannot sign requests.";

export interface InPageOptions {
  fetch?: typeof fetch;
  now?: () => number;
}

/** Sends from the page itself. Only the page's rules apply: CORS, its own TLS checks. */
export async function sendInPage(
  prepared: PreparedRequest,
  signal: AbortSignal,
  settings: Partial<SendSettings>,
  options: InPageOptions = {},
): Promise<ReceivedResponse> {
  const doFetch = options.fetch ?? globalThis.fetch.bind(globalThis);
  const now = options.now ?? (() => performance.now());
  const limitMs = timeoutOf(settings);

  if (prepared.auth !== undefined) throw new Error(AUTH_NEEDS_DESKTOP);
  // The page cannot read a file by its path; only the desktop backend can.
  if (prepared.bodyFile !== undefined || prepared.formFields?.some((field) => field.file !== undefined)) {
    throw new Error(FILES_NEED_DESKTOP);
  }
  let body: BodyInit | undefined;
  if (prepared.formFields !== null) {
    const form = new FormData();
    for (const field of prepared.formFields) form.append(field.key, field.value);
    body = form;
  } else if (prepared.body !== null) {
    body = prepared.body;
  }

  // One controller ends the fetch for either reason; which one fired decides the message.
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, limitMs);
  const onAbort = () => controller.abort(signal.reason);
  if (signal.aborted) onAbort();
  else signal.addEventListener("abort", onAbort, { once: true });

  const started = now();
  try {
    const response = await doFetch(inPageUrl(wireUrl(prepared.url)), {
      method: prepared.method,
      headers: prepared.headers.map((header): [string, string] => [header.key, header.value]),
      body,
      redirect: settings.followRedirects === false ? "manual" : "follow",
      signal: controller.signal,
    });
    const { text, bytes } = await readBodyText(response, now);
    const timeMs = Math.round(now() - started);
    const headers: { key: string; value: string }[] = [];
    response.headers.forEach((value, key) => headers.push({ key, value }));
    return {
      status: response.status,
      statusText: response.statusText || STATUS_TEXTS[response.status] || "",
      headers,
      cookies: [],
      body: text,
      bodyEncoding: "text",
      truncated: false,
      contentType: response.headers.get("content-type") ?? "",
      timeMs,
      sizeBytes: bytes,
      receivedAt: Date.now(),
    };
  } catch (error) {
    if (timedOut && !signal.aborted) throw new Error(inPageTimeoutMessage(limitMs), { cause: error });
    if (signal.aborted) throw error;
    const message = error instanceof Error ? error.message : String(error);
    throw new Error(inPageFailureMessage(message), { cause: error });
  } finally {
    clearTimeout(timer);
    signal.removeEventListener("abort", onAbort);
  }
}

export interface ExecuteOptions extends InPageOptions {
  /** The backend's sender, or null without the desktop backend. */
  sender: HttpSender | null;
  cancel: (id: string) => void;
}

/** Checks and prepares the draft with the variables, then sends it. */
export async function executeRequest(
  draft: RequestDraft,
  variables: readonly VariableLike[],
  signal: AbortSignal,
  globalSettings: Partial<SendSettings>,
  options: ExecuteOptions,
): Promise<ReceivedResponse> {
  const preparation = prepareForSend(draft, variables);
  if (!preparation.ok) throw new Error(preparation.error);
  const settings = effectiveSettings(globalSettings, draft);
  const prepared = preparation.request;
  if (options.sender === null) return sendInPage(prepared, signal, settings, options);
  if (signal.aborted) throw abortError();

  const request: HttpRequest = {
    id: newId("http"),
    method: prepared.method,
    url: wireUrl(prepared.url),
    headers: prepared.headers,
    body: prepared.body ?? "",
    formFields: (prepared.formFields ?? [])
      .filter((field) => field.file === undefined)
      .map((field) => ({ key: field.key, value: field.value })),
    timeoutMs: timeoutOf(settings),
    followRedirects: settings.followRedirects !== false,
    verifySsl: settings.verifySsl !== false,
  };
  // Fields beyond the first record go only when they say something: the
  // backend reads a missing one as its default.
  const files = (prepared.formFields ?? []).filter((field) => field.file !== undefined);
  if (files.length > 0) request.formFiles = files.map((field) => ({ key: field.key, value: field.file ?? "" }));
  if (prepared.bodyFile !== undefined) request.bodyFile = prepared.bodyFile;
  if (prepared.auth !== undefined) request.auth = prepared.auth;
  if (settings.maxRedirects !== undefined && settings.maxRedirects !== DEFAULT_MAX_REDIRECTS) {
    request.maxRedirects = settings.maxRedirects;
  }
  if (settings.httpVersion === "http1") request.httpVersion = "1.1";
  else if (settings.httpVersion === "http2") request.httpVersion = "2";
  const onAbort = () => options.cancel(request.id);
  signal.addEventListener("abort", onAbort, { once: true });
  try {
    return toReceivedResponse(await options.sender(request));
  } finally {
    signal.removeEventListener("abort", onAbort);
  }
}
