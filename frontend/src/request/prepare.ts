// Turns a draft into what actually goes on the wire: {{name}} references
// replaced, disabled and blank rows dropped, query string, authorisation and
// body applied. Shared by sending and by the code snippets.

import { makeKeyValue, type KeyValueRow, type RequestDraft } from "./model";

/** A variable as preparation sees it; richer records (environment variables) fit too. */
export interface VariableLike {
  key: string;
  value: string;
}

export interface HeaderPair {
  key: string;
  value: string;
}

export interface PreparedRequest {
  method: string;
  url: string;
  headers: HeaderPair[];
  /** Body text, or null when nothing is sent. */
  body: string | null;
  /** Multipart fields, or null when the body is not a form. */
  formFields: HeaderPair[] | null;
}

const REFERENCE = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;
const FIRST_REFERENCE = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/;

function variableMap(variables: readonly VariableLike[]): Map<string, string> {
  // Later entries overwrite earlier ones: the last occurrence of a name wins.
  const map = new Map<string, string>();
  for (const variable of variables) map.set(variable.key, variable.value);
  return map;
}

function substituteWith(text: string, values: ReadonlyMap<string, string>): string {
  if (!text.includes("{{")) return text;
  // One pass: a reference that a value brings in stays as it is.
  return text.replace(REFERENCE, (whole, name: string) => {
    const value = values.get(name);
    return value === undefined ? whole : value;
  });
}

/** Replaces every reference whose name is defined; unknown references stay exactly as written. */
export function substituteVariables(text: string, variables: readonly VariableLike[]): string {
  if (!text.includes("{{")) return text;
  return substituteWith(text, variableMap(variables));
}

/** The name of the first reference in the text, or null. */
export function firstVariableName(text: string): string | null {
  if (!text.includes("{{")) return null;
  const match = FIRST_REFERENCE.exec(text);
  return match ? match[1] : null;
}

/** Enabled rows whose key is not blank, in order. */
export function activeRows<T extends Pick<KeyValueRow, "key" | "enabled">>(rows: readonly T[]): T[] {
  return rows.filter((row) => row.enabled && row.key.trim() !== "");
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * encodeURIComponent throws on lone surrogates (easily pasted from broken
 * text); encode them as U+FFFD instead, as TextEncoder would.
 */
export function encodeComponent(text: string): string {
  try {
    return encodeURIComponent(text);
  } catch {
    return encodeURIComponent(text.replace(LONE_SURROGATE, "\uFFFD"));
  }
}

function encodePairs(rows: readonly HeaderPair[]): string {
  return rows.map((row) => `${encodeComponent(row.key)}=${encodeComponent(row.value)}`).join("&");
}

/** The URL with the active rows appended as a query string, before any fragment. */
export function appendQuery(url: string, rows: readonly KeyValueRow[]): string {
  const query = encodePairs(activeRows(rows));
  if (query === "") return url;
  const hash = url.indexOf("#");
  const base = hash === -1 ? url : url.slice(0, hash);
  const fragment = hash === -1 ? "" : url.slice(hash);
  let separator = "&";
  if (!base.includes("?")) separator = "?";
  else if (base.endsWith("?") || base.endsWith("&")) separator = "";
  return base + separator + query + fragment;
}

/** Standard Base64 with padding of the text's UTF-8 bytes. */
export function base64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  // Chunked so long texts do not overflow the argument list.
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

function hasHeader(headers: readonly HeaderPair[], name: string): boolean {
  const wanted = name.toLowerCase();
  return headers.some((header) => header.key.trim().toLowerCase() === wanted);
}

/** The draft with variables substituted and authorisation and body applied. */
export function prepareRequest(draft: RequestDraft, variables: readonly VariableLike[]): PreparedRequest {
  const values = variableMap(variables);
  const S = (text: string) => substituteWith(text, values);

  const params: KeyValueRow[] = activeRows(draft.params).map((row) => ({
    ...row,
    key: S(row.key),
    value: S(row.value),
  }));
  const headers: HeaderPair[] = activeRows(draft.headers).map((row) => ({ key: S(row.key), value: S(row.value) }));

  const auth = draft.auth;
  switch (auth.type) {
    case "bearer":
      if (auth.bearerToken !== "") headers.push({ key: "Authorization", value: `Bearer ${S(auth.bearerToken)}` });
      break;
    case "basic":
      if (auth.basicUsername !== "" || auth.basicPassword !== "") {
        const credentials = `${S(auth.basicUsername)}:${S(auth.basicPassword)}`;
        headers.push({ key: "Authorization", value: `Basic ${base64Utf8(credentials)}` });
      }
      break;
    case "apikey":
      if (auth.apiKeyName !== "") {
        if (auth.apiKeyLocation === "header") headers.push({ key: S(auth.apiKeyName), value: S(auth.apiKeyValue) });
        else params.push(makeKeyValue(S(auth.apiKeyName), S(auth.apiKeyValue)));
      }
      break;
    default:
      break;
  }

  let body: string | null = null;
  let formFields: HeaderPair[] | null = null;
  let contentType: string | null = null;
  if (draft.method !== "GET" && draft.method !== "HEAD") {
    const settings = draft.body;
    switch (settings.type) {
      case "json":
        body = S(settings.json);
        contentType = "application/json";
        break;
      case "raw":
        body = S(settings.raw);
        contentType = "text/plain";
        break;
      case "urlencoded":
        body = encodePairs(activeRows(settings.urlencoded).map((row) => ({ key: S(row.key), value: S(row.value) })));
        contentType = "application/x-www-form-urlencoded";
        break;
      case "form-data":
        formFields = activeRows(settings.formData).map((row) => ({ key: S(row.key), value: S(row.value) }));
        break;
      default:
        break;
    }
  }
  if (contentType !== null && !hasHeader(headers, "content-type")) {
    headers.push({ key: "Content-Type", value: contentType });
  }

  return {
    method: draft.method,
    url: appendQuery(S(draft.url.trim()), params),
    headers,
    body,
    formFields,
  };
}

export const BLANK_URL_MESSAGE = "Enter a request URL to send.";

export function undefinedVariableMessage(name: string): string {
  return `Variable "${name}" is not defined in the selected environment.`;
}

/** The first reference left in the URL, else in the header values in order; header names and body are not examined. */
export function unresolvedVariable(prepared: PreparedRequest): string | null {
  const inUrl = firstVariableName(prepared.url);
  if (inUrl !== null) return inUrl;
  for (const header of prepared.headers) {
    const name = firstVariableName(header.value);
    if (name !== null) return name;
  }
  return null;
}

export type SendPreparation = { ok: true; request: PreparedRequest } | { ok: false; error: string };

/**
 * The checks every send makes, in order: a URL is there, the request prepares,
 * and no reference is left unresolved (an empty value counts as defined).
 */
export function prepareForSend(draft: RequestDraft, variables: readonly VariableLike[]): SendPreparation {
  if (draft.url.trim() === "") return { ok: false, error: BLANK_URL_MESSAGE };
  const request = prepareRequest(draft, variables);
  const name = unresolvedVariable(request);
  if (name !== null) return { ok: false, error: undefinedVariableMessage(name) };
  return { ok: true, request };
}
