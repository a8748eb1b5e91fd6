// cURL command lines, as pasted from a terminal or a browser's "Copy as cURL",
// turned into a request. Options that shape the request are understood;
// options that only steer cURL itself are skipped, and anything that needs a
// local file is reported as a warning rather than failing the import.

import {
  defaultAuth,
  defaultBody,
  isHttpMethod,
  makeKeyValue,
  type HttpMethod,
  type KeyValueRow,
  type RequestAuth,
  type RequestBody,
  type RequestDraft,
} from "../request/model";
import { encodeComponent } from "../request/prepare";
import { prettyJson } from "../text/text";
import { CurlSyntaxError, isShellSpace, tokenizeCommand } from "./curlTokenize";

export interface CurlRequest {
  method: HttpMethod;
  /** Without its query; the query is in `params`. */
  url: string;
  params: KeyValueRow[];
  headers: KeyValueRow[];
  auth: RequestAuth;
  body: RequestBody;
}

export interface CurlImport {
  request: CurlRequest;
  /** Such as "POST, 2 headers, Bearer token, JSON body". */
  summary: string;
  warnings: string[];
}

export type CurlParseResult = { ok: true; value: CurlImport } | { ok: false; error: string };

export const NOT_CURL = "Not a cURL command";
export const NO_URL = "The cURL command has no URL";

/** A three-line example for the import dialog's text field. */
export const CURL_EXAMPLE = [
  "curl 'https://api.example.com/v1/users' \\",
  "  -H 'Authorization: Bearer <token>' \\",
  `  --data-raw '{"name": "Ada Lovelace"}'`,
].join("\n");

const CURL_WORD = /^curl(\.exe)?$/i;

/** Whether pasted text is a cURL command: "curl" or "curl.exe" (any case) after optional white space, then white space. */
export function isCurlCommand(text: string): boolean {
  const match = /^\s*curl(\.exe)?/i.exec(text);
  if (!match) return false;
  const next = text[match[0].length];
  return next !== undefined && isShellSpace(next);
}

type Action =
  | "request"
  | "header"
  | "data"
  | "data-raw"
  | "data-urlencode"
  | "json"
  | "form"
  | "form-string"
  | "user"
  | "user-agent"
  | "referer"
  | "cookie"
  | "url"
  | "bearer"
  | "upload"
  | "ignore";

const OPTIONS: ReadonlyMap<string, Action> = new Map<string, Action>([
  ["-X", "request"],
  ["--request", "request"],
  ["-H", "header"],
  ["--header", "header"],
  ["-d", "data"],
  ["--data", "data"],
  ["--data-ascii", "data"],
  ["--data-binary", "data"],
  // cURL's --data-raw exists to send a leading "@" as it is.
  ["--data-raw", "data-raw"],
  ["--data-urlencode", "data-urlencode"],
  ["--json", "json"],
  ["-F", "form"],
  ["--form", "form"],
  ["--form-string", "form-string"],
  ["-u", "user"],
  ["--user", "user"],
  ["-A", "user-agent"],
  ["--user-agent", "user-agent"],
  ["-e", "referer"],
  ["--referer", "referer"],
  ["-b", "cookie"],
  ["--cookie", "cookie"],
  ["--url", "url"],
  ["--oauth2-bearer", "bearer"],
  ["-T", "upload"],
  ["--upload-file", "upload"],
  ...[
    "-o",
    "--output",
    "-m",
    "--max-time",
    "--connect-timeout",
    "--retry",
    "-w",
    "--write-out",
    "-x",
    "--proxy",
    "--cacert",
    "-E",
    "--cert",
    "--key",
    "-c",
    "--cookie-jar",
    "--limit-rate",
    "--resolve",
    "--max-redirs",
  ].map((name): [string, Action] => [name, "ignore"]),
]);

const VALUE_LETTERS = new Set(["X", "H", "d", "F", "u", "A", "e", "b", "o", "m", "w", "x", "c", "E", "T"]);

interface Header {
  name: string;
  value: string;
}

interface Collected {
  url: string | null;
  method: string | null;
  upload: boolean;
  getFlag: boolean;
  headFlag: boolean;
  json: boolean;
  /** True once any -F/--form-string was given, even one skipped for its file. */
  formUsed: boolean;
  data: string[];
  form: Header[];
  headers: Header[];
  user: string | null;
  bearer: string | null;
  warnings: string[];
}

/** "--data-urlencode": "name=value" keeps the name, "=value" and "value" are encoded whole. */
export function encodeDataUrlencode(value: string): string {
  const eq = value.indexOf("=");
  if (eq === -1) return encodeComponent(value);
  if (eq === 0) return encodeComponent(value.slice(1));
  return `${value.slice(0, eq)}=${encodeComponent(value.slice(eq + 1))}`;
}

function splitHeader(raw: string): Header | null {
  const colon = raw.indexOf(":");
  if (colon <= 0) return null;
  const name = raw.slice(0, colon).trim();
  if (name === "") return null;
  return { name, value: raw.slice(colon + 1).trim() };
}

function splitField(raw: string): Header | null {
  const eq = raw.indexOf("=");
  if (eq === -1) return null;
  return { name: raw.slice(0, eq), value: raw.slice(eq + 1) };
}

// cURL reads a file for -F values beginning with "@" (attach) or "<" (contents).
function isFileField(value: string): boolean {
  return value.startsWith("@") || value.startsWith("<");
}

function apply(action: Action, value: string, state: Collected): void {
  switch (action) {
    case "request":
      state.method = value.toUpperCase();
      break;
    case "header": {
      const header = splitHeader(value);
      if (header) state.headers.push(header);
      break;
    }
    case "data":
    case "json":
      // --json reads "@file" like the data options do; a file is never read here.
      if (value.startsWith("@")) {
        state.data.push("");
        state.warnings.push(`file data ${value} skipped`);
      } else {
        state.data.push(value);
      }
      if (action === "json") state.json = true;
      break;
    case "data-raw":
      state.data.push(value);
      break;
    case "data-urlencode":
      state.data.push(encodeDataUrlencode(value));
      break;
    case "form":
    case "form-string": {
      const field = splitField(value);
      if (!field) break;
      state.formUsed = true;
      if (action === "form" && isFileField(field.value)) state.warnings.push(`file field "${field.name}" skipped`);
      else state.form.push(field);
      break;
    }
    case "user":
      state.user = value;
      break;
    case "user-agent":
      state.headers.push({ name: "User-Agent", value });
      break;
    case "referer":
      state.headers.push({ name: "Referer", value });
      break;
    case "cookie":
      if (value.includes("=")) state.headers.push({ name: "Cookie", value });
      else state.warnings.push(`cookie file ${value} skipped`);
      break;
    case "url":
      state.url = value;
      break;
    case "bearer":
      state.bearer = value;
      break;
    case "upload":
      state.upload = true;
      state.warnings.push(`upload file ${value} skipped`);
      break;
    case "ignore":
      break;
  }
}

/** Decodes one side of a query pair, "+" as a blank; text that does not decode stays as written. */
function decodeQueryPart(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, " "));
  } catch {
    return text;
  }
}

/** Pairs of a query or urlencoded text, split at "&" and the first "=", decoded. */
export function parseQueryPairs(query: string): Header[] {
  const pairs: Header[] = [];
  for (const part of query.split("&")) {
    if (part === "") continue;
    const eq = part.indexOf("=");
    const key = eq === -1 ? part : part.slice(0, eq);
    const value = eq === -1 ? "" : part.slice(eq + 1);
    pairs.push({ name: decodeQueryPart(key), value: decodeQueryPart(value) });
  }
  return pairs;
}

/** The URL without its query, and the query's pairs. A URL without "?" keeps its fragment. */
export function splitUrl(url: string): { url: string; params: Header[] } {
  const hash = url.indexOf("#");
  const work = hash === -1 ? url : url.slice(0, hash);
  const question = work.indexOf("?");
  if (question === -1) return { url, params: [] };
  return { url: work.slice(0, question), params: parseQueryPairs(work.slice(question + 1)) };
}

/** Puts the data into the URL's query for -G, ahead of any fragment. */
function appendData(url: string, data: string): string {
  const hash = url.indexOf("#");
  const base = hash === -1 ? url : url.slice(0, hash);
  const fragment = hash === -1 ? "" : url.slice(hash);
  return base + (base.includes("?") ? "&" : "?") + data + fragment;
}

function decodeBasic(encoded: string): { user: string; password: string } | null {
  let binary: string;
  try {
    binary = atob(encoded);
  } catch {
    return null;
  }
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  const colon = text.indexOf(":");
  if (colon === -1) return null;
  return { user: text.slice(0, colon), password: text.slice(colon + 1) };
}

/** The authorisation an Authorization header carries, or null when it is of another kind. */
function authFromHeader(value: string): RequestAuth | null {
  const bearer = /^bearer\s+(\S[\s\S]*)$/i.exec(value);
  if (bearer) return { ...defaultAuth(), type: "bearer", bearerToken: bearer[1].trim() };
  const basic = /^basic\s+([A-Za-z0-9+/=]+)$/i.exec(value);
  if (basic) {
    const credentials = decodeBasic(basic[1]);
    if (credentials) {
      return { ...defaultAuth(), type: "basic", basicUsername: credentials.user, basicPassword: credentials.password };
    }
  }
  return null;
}

function sameName(header: Header, name: string): boolean {
  return header.name.toLowerCase() === name;
}

function rows(pairs: readonly Header[]): KeyValueRow[] {
  return pairs.map((pair) => makeKeyValue(pair.name, pair.value));
}

function readWords(words: readonly string[], state: Collected): void {
  for (let i = 1; i < words.length; i++) {
    const word = words[i];
    if (word.startsWith("--")) {
      const eq = word.indexOf("=");
      const name = eq === -1 ? word : word.slice(0, eq);
      if (name === "--get") state.getFlag = true;
      else if (name === "--head") state.headFlag = true;
      const action = OPTIONS.get(name);
      if (action === undefined) continue;
      let value: string;
      if (eq !== -1) value = word.slice(eq + 1);
      else if (i + 1 < words.length) value = words[++i];
      else throw new CurlSyntaxError(`Missing value for ${name}`);
      apply(action, value, state);
    } else if (word.startsWith("-") && word.length > 1) {
      for (let j = 1; j < word.length; j++) {
        const letter = word[j];
        if (letter === "G") state.getFlag = true;
        else if (letter === "I") state.headFlag = true;
        if (!VALUE_LETTERS.has(letter)) continue;
        let value: string;
        if (j + 1 < word.length) value = word.slice(j + 1);
        else if (i + 1 < words.length) value = words[++i];
        else throw new CurlSyntaxError(`Missing value for -${letter}`);
        apply(OPTIONS.get(`-${letter}`) ?? "ignore", value, state);
        break;
      }
    } else if (state.url === null) {
      state.url = word;
    }
  }
}

function resolveMethod(state: Collected): string {
  if (state.headFlag) return "HEAD";
  if (state.method !== null) return state.method;
  if (state.upload) return "PUT";
  if (state.data.length > 0 || state.formUsed) return "POST";
  return "GET";
}

function parseOrThrow(text: string): CurlImport {
  const words = tokenizeCommand(text.trim());
  if (words.length === 0 || !CURL_WORD.test(words[0])) throw new CurlSyntaxError(NOT_CURL);
  const state: Collected = {
    url: null,
    method: null,
    upload: false,
    getFlag: false,
    headFlag: false,
    json: false,
    formUsed: false,
    data: [],
    form: [],
    headers: [],
    user: null,
    bearer: null,
    warnings: [],
  };
  readWords(words, state);
  if (state.url === null) throw new CurlSyntaxError(NO_URL);

  let url = state.url;
  if (state.getFlag && state.data.length > 0) {
    url = appendData(url, state.data.join("&"));
    state.data = [];
  }
  const target = splitUrl(url);

  const method = resolveMethod(state);
  if (!isHttpMethod(method)) throw new CurlSyntaxError(`Unsupported HTTP method ${method}`);

  let auth = defaultAuth();
  let headers: Header[] = [];
  for (const header of state.headers) {
    const fromHeader = sameName(header, "authorization") ? authFromHeader(header.value) : null;
    if (fromHeader) auth = fromHeader;
    else headers.push(header);
  }
  if (state.user !== null) {
    const colon = state.user.indexOf(":");
    auth = {
      ...defaultAuth(),
      type: "basic",
      basicUsername: colon === -1 ? state.user : state.user.slice(0, colon),
      basicPassword: colon === -1 ? "" : state.user.slice(colon + 1),
    };
  }
  if (state.bearer !== null) auth = { ...defaultAuth(), type: "bearer", bearerToken: state.bearer };

  if (state.json) {
    if (!headers.some((h) => sameName(h, "content-type"))) headers.push({ name: "Content-Type", value: "application/json" });
    if (!headers.some((h) => sameName(h, "accept"))) headers.push({ name: "Accept", value: "application/json" });
  }
  const contentType = (headers.find((h) => sameName(h, "content-type"))?.value ?? "").toLowerCase();

  let body: RequestBody = defaultBody();
  let bodyKind: string;
  if (state.formUsed) {
    const multipart = headers.findIndex((h) => sameName(h, "content-type") && h.value.toLowerCase().startsWith("multipart/"));
    if (multipart !== -1) headers = headers.filter((_, index) => index !== multipart);
    body = { ...body, type: "form-data", formData: rows(state.form) };
    bodyKind = "form-data body";
  } else if (state.data.length > 0) {
    const joined = state.data.join("&");
    const pretty = prettyJson(joined);
    if (contentType.includes("json") || (contentType === "" && pretty !== undefined)) {
      body = { ...body, type: "json", json: pretty ?? joined };
      bodyKind = "JSON body";
    } else if (contentType === "" || contentType.includes("x-www-form-urlencoded")) {
      body = { ...body, type: "urlencoded", urlencoded: rows(parseQueryPairs(joined)) };
      bodyKind = "urlencoded body";
    } else {
      body = { ...body, type: "raw", raw: joined };
      bodyKind = "raw body";
    }
  } else {
    bodyKind = "no body";
  }

  const authPart = auth.type === "bearer" ? ", Bearer token" : auth.type === "basic" ? ", Basic auth" : "";
  const count = headers.length;
  return {
    request: { method, url: target.url, params: rows(target.params), headers: rows(headers), auth, body },
    summary: `${method}, ${count} header${count === 1 ? "" : "s"}${authPart}, ${bodyKind}`,
    warnings: state.warnings,
  };
}

/** Parses a cURL command line; every failure is a message, never an exception. */
export function parseCurlCommand(text: string): CurlParseResult {
  try {
    return { ok: true, value: parseOrThrow(text) };
  } catch (err) {
    if (err instanceof CurlSyntaxError) return { ok: false, error: err.message };
    return { ok: false, error: err instanceof Error ? err.message : String(err) };
  }
}

/**
 * The tab's draft with the imported request in place: method, URL,
 * parameters, headers, authorisation and body are replaced, the scripts kept.
 */
export function applyCurlRequest(draft: RequestDraft, request: CurlRequest): RequestDraft {
  return {
    ...draft,
    method: request.method,
    url: request.url,
    params: request.params,
    headers: request.headers,
    auth: request.auth,
    body: request.body,
  };
}

/** The success notification: "Imported from cURL: …", with the warnings in brackets. */
export function curlImportedMessage(result: CurlImport): string {
  const warnings = result.warnings.length > 0 ? ` (${result.warnings.join("; ")})` : "";
  return `Imported from cURL: ${result.summary}${warnings}`;
}

export function curlFailedMessage(message: string): string {
  return `Could not read cURL command: ${message}`;
}
