// Saved examples: named responses kept with a request. They come from
// imports (OpenAPI response examples, Postman saved responses) and from the
// response viewer ("Save as example"); the viewer shows them read-only.
// Plain records, replaced on change like every workspace record.

import { newId } from "../request/model";
import type { ReceivedResponse } from "../store/types";

export interface ExampleHeader {
  key: string;
  value: string;
}

export interface SavedExample {
  /** `newId` with prefix "ex". */
  id: string;
  name: string;
  /** The HTTP status code; 0 when the source gave none. */
  status: number;
  statusText: string;
  headers: ExampleHeader[];
  body: string;
  bodyEncoding: "text" | "base64";
  /** The Content-Type of the body, or "" when unknown. */
  contentType: string;
  /** When the user saved it from a response (ms since the epoch); 0 for imported examples. */
  savedAt: number;
}

const STATUS_TEXTS: Readonly<Record<number, string>> = {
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
  409: "Conflict",
  422: "Unprocessable Entity",
  429: "Too Many Requests",
  500: "Internal Server Error",
  502: "Bad Gateway",
  503: "Service Unavailable",
};

/** The usual reason phrase of a status code, or "". */
export function statusTextOf(status: number): string {
  return STATUS_TEXTS[status] ?? "";
}

/** The Content-Type among headers (any case), or "". */
export function contentTypeOf(headers: readonly ExampleHeader[]): string {
  return headers.find((header) => header.key.toLowerCase() === "content-type")?.value ?? "";
}

export interface ExampleFields {
  name: string;
  status?: number;
  statusText?: string;
  headers?: ExampleHeader[];
  body?: string;
  contentType?: string;
}

/** An imported example: the reason phrase and content type filled in when the source left them out. */
export function makeSavedExample(fields: ExampleFields): SavedExample {
  const status = Number.isInteger(fields.status) && (fields.status ?? 0) >= 0 ? (fields.status ?? 0) : 0;
  const headers = fields.headers ?? [];
  return {
    id: newId("ex"),
    name: fields.name.trim() || (status > 0 ? `${status} ${statusTextOf(status)}`.trim() : "Example"),
    status,
    statusText: fields.statusText || statusTextOf(status),
    headers,
    body: fields.body ?? "",
    bodyEncoding: "text",
    contentType: fields.contentType || contentTypeOf(headers),
    savedAt: 0,
  };
}

/** "Save as example": a received response kept under a name. */
export function exampleFromResponse(name: string, response: ReceivedResponse, now: number): SavedExample {
  return {
    id: newId("ex"),
    name: name.trim() || `${response.status} ${response.statusText}`.trim(),
    status: response.status,
    statusText: response.statusText,
    headers: response.headers.map((header) => ({ key: header.key, value: header.value })),
    body: response.body,
    bodyEncoding: response.bodyEncoding,
    contentType: response.contentType,
    savedAt: now,
  };
}

/** An example as the response viewer shows it (read-only): no time, no cookies, size from the body. */
export function exampleAsResponse(example: SavedExample): ReceivedResponse {
  const sizeBytes =
    example.bodyEncoding === "base64"
      ? Math.floor((example.body.replace(/=+$/, "").length * 3) / 4)
      : new TextEncoder().encode(example.body).length;
  return {
    status: example.status,
    statusText: example.statusText,
    headers: example.headers.map((header) => ({ ...header })),
    cookies: [],
    body: example.body,
    bodyEncoding: example.bodyEncoding,
    truncated: false,
    contentType: example.contentType,
    timeMs: 0,
    sizeBytes,
    receivedAt: example.savedAt,
  };
}

/** Reads examples from a stored document defensively: malformed entries are dropped. */
export function readSavedExamples(value: unknown): SavedExample[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: SavedExample[] = [];
  for (const raw of value) {
    if (typeof raw !== "object" || raw === null) continue;
    const entry = raw as Record<string, unknown>;
    if (typeof entry.id !== "string" || typeof entry.name !== "string") continue;
    const headers = Array.isArray(entry.headers)
      ? entry.headers
          .filter((h): h is Record<string, unknown> => typeof h === "object" && h !== null)
          .map((h) => ({ key: String(h.key ?? ""), value: String(h.value ?? "") }))
      : [];
    out.push({
      id: entry.id,
      name: entry.name,
      status: typeof entry.status === "number" ? entry.status : 0,
      statusText: typeof entry.statusText === "string" ? entry.statusText : "",
      headers,
      body: typeof entry.body === "string" ? entry.body : "",
      bodyEncoding: entry.bodyEncoding === "base64" ? "base64" : "text",
      contentType: typeof entry.contentType === "string" ? entry.contentType : "",
      savedAt: typeof entry.savedAt === "number" ? entry.savedAt : 0,
    });
  }
  return out;
}
