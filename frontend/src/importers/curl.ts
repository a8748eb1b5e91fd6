// cURL command lines, as pasted from a terminal or a browser's "Copy as cURL",
// turned into a request. Options that shape the request are understood;
// options that only steer cURL itself are skipped, and anything that needs a
// local file is reported as a warning rather than failing the import.

import {
  defaultAuth,
  defaultAwsV4Auth,
  defaultDigestAuth,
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
import { LONG_OPTIONS_WITH_VALUE, SHORT_OPTIONS_WITH_VALUE } from "./curlOptions";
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
  | "url-query"
  | "range"
  | "continue-at"
  | "aws-sigv4"
  | "ignore";

/** What a value-taking option does; value-taking options not named here are read and dropped. */
function actionOf(option: string): Action {
  return OPTIONS.get(option) ?? "ignore";
}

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
  ["--url-query", "url-query"],
  ["-r", "range"],
  ["--range", "range"],
  ["-C", "continue-at"],
  ["--continue-at", "continue-at"],
  ["--aws-sigv4", "aws-sigv4"],
]);

/** Stands for the -b cookies among the headers until they are joined. */
const COOKIE_PLACE = "\u0000cookies";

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
  /** Cookies given with -b, in order; curl sends them in one Cookie header with any -H Cookie. */
  cookies: string[];
  /** --url-query parts, already encoded, appended to the URL's query in order. */
  urlQuery: string[];
  /** Whether the last data piece came from --json: curl joins --json pieces with nothing between. */
  lastJson: boolean;
  /** The scheme -u's credentials are for: --digest, --ntlm and friends, or --aws-sigv4's provider text. */
  authScheme: "basic" | "digest" | "unsupported" | "any";
  awsProvider: string | null;
  warnings: string[];
}

/** curl reads a file for "@file" and "name@file" in --data-urlencode and --url-query. */
function readsFile(value: string): boolean {
  return /^[^=@]*@/.test(value);
}

/** "--data-urlencode": "name=value" keeps the name, "=value" and "value" are encoded whole. */
export function encodeDataUrlencode(value: string): string {
  const eq = value.indexOf("=");
  if (eq === -1) return encodeComponent(value);
  if (eq === 0) return encodeComponent(value.slice(1));
  return `${value.slice(0, eq)}=${encodeComponent(value.slice(eq + 1))}`;
}

function splitHeader(raw: string): Header | null {
  // curl's way of sending a header with an empty value: "Name;".
  const empty = /^([^:;\s]+)\s*;\s*$/.exec(raw);
  if (empty) return { name: empty[1], value: "" };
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
  const json = state.lastJson;
  state.lastJson = action === "json";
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
      } else if (action === "json" && json && state.data.length > 0) {
        // Repeated --json pieces are one text, joined as they are.
        state.data[state.data.length - 1] += value;
      } else {
        state.data.push(value);
      }
      if (action === "json") state.json = true;
      break;
    case "data-raw":
      state.data.push(value);
      break;
    case "data-urlencode":
      if (readsFile(value)) {
        state.data.push("");
        state.warnings.push(`file data ${value} skipped`);
      } else state.data.push(encodeDataUrlencode(value));
      break;
    case "url-query":
      // A leading "+" adds the text as it is; otherwise the --data-urlencode rules encode it.
      if (value.startsWith("+")) state.urlQuery.push(value.slice(1));
      else if (readsFile(value)) state.warnings.push(`file query ${value} skipped`);
      else state.urlQuery.push(encodeDataUrlencode(value));
      break;
    case "range":
      state.headers.push({ name: "Range", value: `bytes=${value}` });
      break;
    case "continue-at":
      // "-" asks curl to work the offset out from the output file, which is not here.
      if (/^\d+$/.test(value)) state.headers.push({ name: "Range", value: `bytes=${value}-` });
      else state.warnings.push(`resume offset ${value} skipped`);
      break;
    case "aws-sigv4":
      state.awsProvider = value;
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
    case "referer": {
      // ";auto" only asks curl to set the header on redirects it follows.
      const referer = value.replace(/;auto$/, "");
      if (referer !== "") state.headers.push({ name: "Referer", value: referer });
      break;
    }
    case "cookie":
      if (!value.includes("=")) {
        state.warnings.push(`cookie file ${value} skipped`);
        break;
      }
      // The first -b holds the place of the Cookie header unless -H gave one.
      if (state.cookies.length === 0) state.headers.push({ name: "Cookie", value: COOKIE_PLACE });
      state.cookies.push(value);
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

/**
 * Whether data is name=value pairs that survive being taken apart into rows and
 * encoded again: every part has a name and "=", and all of it percent-decodes
 * (no data at all counts too: there is nothing to lose). Markup, JSON-like
 * brackets and control characters mark a document, never a form.
 */
export function isFormPairs(data: string): boolean {
  if (/[<>{}"\\]/.test(data) || [...data].some((ch) => ch.charCodeAt(0) < 0x20 || ch === "\u007f")) return false;
  const parts = data.split("&").filter((part) => part !== "");
  return parts.every((part) => {
    const eq = part.indexOf("=");
    return eq > 0 && decodes(part.slice(0, eq)) && decodes(part.slice(eq + 1));
  });
}

function decodes(text: string): boolean {
  try {
    decodeURIComponent(text.replace(/\+/g, " "));
    return true;
  } catch {
    return false;
  }
}

/** The headers with the -b cookies added to the first Cookie header, as curl sends them. */
function joinCookies(headers: readonly Header[], cookies: readonly string[]): Header[] {
  if (cookies.length === 0) return [...headers];
  const first = headers.findIndex((header) => sameName(header, "cookie"));
  const out: Header[] = [];
  headers.forEach((header, index) => {
    if (index === first) {
      const own = header.value === COOKIE_PLACE ? [] : [header.value];
      out.push({ name: header.name, value: [...own, ...cookies].join("; ") });
    } else if (header.value !== COOKIE_PLACE) {
      out.push(header);
    }
  });
  return out;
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
    if (word === "--next" || word === "-:") {
      state.warnings.push("only the first request of --next imported");
      break;
    }
    if (word.startsWith("--")) {
      const eq = word.indexOf("=");
      const name = eq === -1 ? word : word.slice(0, eq);
      if (name === "--get") state.getFlag = true;
      else if (name === "--head") state.headFlag = true;
      else if (name === "--digest") state.authScheme = "digest";
      else if (name === "--basic") state.authScheme = "basic";
      else if (name === "--anyauth") state.authScheme = "any";
      else if (name === "--ntlm" || name === "--ntlm-wb" || name === "--negotiate") state.authScheme = "unsupported";
      // Every option curl knows to take a value takes it here too, so that
      // "--trace-ascii log.txt URL" does not read log.txt as the URL.
      if (!OPTIONS.has(name) && !LONG_OPTIONS_WITH_VALUE.has(name)) continue;
      const action = actionOf(name);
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
        if (!SHORT_OPTIONS_WITH_VALUE.has(letter)) continue;
        let value: string;
        if (j + 1 < word.length) value = word.slice(j + 1);
        else if (i + 1 < words.length) value = words[++i];
        else throw new CurlSyntaxError(`Missing value for -${letter}`);
        apply(actionOf(`-${letter}`), value, state);
        break;
      }
    } else if (state.url === null) {
      state.url = word;
    }
  }
}

const AUTH_SUMMARY: Partial<Record<RequestAuth["type"], string>> = {
  bearer: ", Bearer token",
  basic: ", Basic auth",
  digest: ", Digest auth",
  awsv4: ", AWS Signature v4",
};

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
    cookies: [],
    urlQuery: [],
    lastJson: false,
    authScheme: "basic",
    awsProvider: null,
    warnings: [],
  };
  readWords(words, state);
  if (state.url === null) throw new CurlSyntaxError(NO_URL);

  let url = state.url;
  if (state.urlQuery.length > 0) url = appendData(url, state.urlQuery.join("&"));
  if (state.getFlag && state.data.length > 0) {
    url = appendData(url, state.data.join("&"));
    state.data = [];
  }
  const target = splitUrl(url);

  const method = resolveMethod(state);
  if (!isHttpMethod(method)) throw new CurlSyntaxError(`Unsupported HTTP method ${method}`);

  let auth = defaultAuth();
  let headers: Header[] = [];
  for (const header of joinCookies(state.headers, state.cookies)) {
    const fromHeader = sameName(header, "authorization") ? authFromHeader(header.value) : null;
    if (fromHeader) auth = fromHeader;
    else headers.push(header);
  }
  if (state.user !== null) {
    const colon = state.user.indexOf(":");
    const username = colon === -1 ? state.user : state.user.slice(0, colon);
    const password = colon === -1 ? "" : state.user.slice(colon + 1);
    if (state.awsProvider !== null) {
      // "provider1[:provider2[:region[:service]]]"; the user's name and password are the key pair.
      const [, , region = "", service = ""] = state.awsProvider.split(":");
      auth = {
        ...defaultAuth(),
        type: "awsv4",
        awsv4: { ...defaultAwsV4Auth(), accessKey: username, secretKey: password, region, service },
      };
    } else if (state.authScheme === "digest") {
      auth = { ...defaultAuth(), type: "digest", digest: { ...defaultDigestAuth(), username, password } };
    } else if (state.authScheme === "unsupported") {
      // Never Basic in their place: that would send the password in the clear.
      state.warnings.push("NTLM and Negotiate authorisation skipped");
    } else {
      auth = { ...defaultAuth(), type: "basic", basicUsername: username, basicPassword: password };
    }
  }
  if (state.bearer !== null) auth = { ...defaultAuth(), type: "bearer", bearerToken: state.bearer };

  if (state.json) {
    if (!headers.some((h) => sameName(h, "content-type")))
      headers.push({ name: "Content-Type", value: "application/json" });
    if (!headers.some((h) => sameName(h, "accept"))) headers.push({ name: "Accept", value: "application/json" });
  }
  const contentType = (headers.find((h) => sameName(h, "content-type"))?.value ?? "").toLowerCase();

  let body: RequestBody = defaultBody();
  let bodyKind: string;
  if (state.formUsed) {
    const multipart = headers.findIndex(
      (h) => sameName(h, "content-type") && h.value.toLowerCase().startsWith("multipart/"),
    );
    if (multipart !== -1) headers = headers.filter((_, index) => index !== multipart);
    body = { ...body, type: "form-data", formData: rows(state.form) };
    bodyKind = "form-data body";
  } else if (state.data.length > 0) {
    const joined = state.data.join("&");
    const pretty = prettyJson(joined);
    if (contentType.includes("json") || (contentType === "" && pretty !== undefined)) {
      body = { ...body, type: "json", json: pretty ?? joined };
      bodyKind = "JSON body";
    } else if ((contentType === "" || contentType.includes("x-www-form-urlencoded")) && isFormPairs(joined)) {
      body = { ...body, type: "urlencoded", urlencoded: rows(parseQueryPairs(joined)) };
      bodyKind = "urlencoded body";
    } else {
      // Data that is not name=value pairs goes out as written, with the type curl gives it.
      if (contentType === "") headers.push({ name: "Content-Type", value: "application/x-www-form-urlencoded" });
      body = { ...body, type: "raw", raw: joined };
      bodyKind = "raw body";
    }
  } else {
    bodyKind = "no body";
  }

  const authPart = AUTH_SUMMARY[auth.type] ?? "";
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
