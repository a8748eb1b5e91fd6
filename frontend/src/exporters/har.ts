// HAR 1.2 files of what was sent: one exchange (a prepared request and the
// response it got) or the history list. Browsers' developer tools and HTTP
// debugging proxies read these.

import type { PreparedRequest } from "../request/prepare";
import type { HistoryEntry, ReceivedResponse } from "../store/types";

export interface Exchange {
  request: PreparedRequest;
  response: ReceivedResponse | null;
  /** When the request was sent (ms since the epoch). */
  startedAt: number;
}

const CREATOR = { name: "Vantory", version: "0.1" };

function queryOf(url: string): { name: string; value: string }[] {
  const hash = url.indexOf("#");
  const work = hash === -1 ? url : url.slice(0, hash);
  const question = work.indexOf("?");
  if (question === -1) return [];
  return work
    .slice(question + 1)
    .split("&")
    .filter((part) => part !== "")
    .map((part) => {
      const eq = part.indexOf("=");
      const decode = (s: string) => {
        try {
          return decodeURIComponent(s.replace(/\+/g, " "));
        } catch {
          return s;
        }
      };
      return { name: decode(eq === -1 ? part : part.slice(0, eq)), value: eq === -1 ? "" : decode(part.slice(eq + 1)) };
    });
}

function contentType(headers: readonly { key: string; value: string }[]): string {
  return headers.find((h) => h.key.toLowerCase() === "content-type")?.value ?? "";
}

function harRequest(request: PreparedRequest): Record<string, unknown> {
  const headers = request.headers.map((h) => ({ name: h.key, value: h.value }));
  const out: Record<string, unknown> = {
    method: request.method,
    url: request.url,
    httpVersion: "HTTP/1.1",
    cookies: [],
    headers,
    queryString: queryOf(request.url),
    headersSize: -1,
    bodySize: request.body === null ? 0 : new TextEncoder().encode(request.body).length,
  };
  if (request.formFields) {
    out.postData = {
      mimeType: "multipart/form-data",
      params: request.formFields.map((f) => ({ name: f.key, value: f.value })),
    };
  } else if (request.body !== null) {
    out.postData = { mimeType: contentType(request.headers), text: request.body };
  }
  return out;
}

function harResponse(response: ReceivedResponse | null): Record<string, unknown> {
  if (!response) {
    // No answer (the send failed): HAR writes status 0.
    return {
      status: 0,
      statusText: "",
      httpVersion: "",
      cookies: [],
      headers: [],
      content: { size: 0, mimeType: "" },
      redirectURL: "",
      headersSize: -1,
      bodySize: -1,
    };
  }
  const content: Record<string, unknown> = {
    size: response.sizeBytes,
    mimeType: response.contentType,
    text: response.body,
  };
  if (response.bodyEncoding === "base64") content.encoding = "base64";
  return {
    status: response.status,
    statusText: response.statusText,
    httpVersion: "HTTP/1.1",
    cookies: response.cookies.map((c) => ({ ...c })),
    headers: response.headers.map((h) => ({ name: h.key, value: h.value })),
    content,
    redirectURL: response.headers.find((h) => h.key.toLowerCase() === "location")?.value ?? "",
    headersSize: -1,
    bodySize: response.sizeBytes,
  };
}

function timings(ms: number) {
  return { send: 0, wait: ms, receive: 0 };
}

function har(entries: unknown[]): string {
  return JSON.stringify({ log: { version: "1.2", creator: CREATOR, entries } }, null, 2);
}

/** Exchanges (one, or several) as a HAR file. */
export function exportHarExchanges(exchanges: readonly Exchange[]): string {
  return har(
    exchanges.map((exchange) => {
      const time = exchange.response?.timeMs ?? 0;
      return {
        startedDateTime: new Date(exchange.startedAt).toISOString(),
        time,
        request: harRequest(exchange.request),
        response: harResponse(exchange.response),
        cache: {},
        timings: timings(time),
      };
    }),
  );
}

/** The history as a HAR file: what it keeps of each send (method, URL, status and time). */
export function exportHarHistory(history: readonly HistoryEntry[]): string {
  return har(
    history.map((entry) => ({
      startedDateTime: new Date(entry.timestamp).toISOString(),
      time: entry.timeMs ?? 0,
      comment: entry.name,
      request: harRequest({ method: entry.method, url: entry.url, headers: [], body: null, formFields: null }),
      response: {
        status: entry.status ?? 0,
        statusText: "",
        httpVersion: entry.status === null ? "" : "HTTP/1.1",
        cookies: [],
        headers: [],
        content: { size: -1, mimeType: "" },
        redirectURL: "",
        headersSize: -1,
        bodySize: -1,
      },
      cache: {},
      timings: timings(entry.timeMs ?? 0),
    })),
  );
}
