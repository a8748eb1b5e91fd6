// Turns a draft into what actually goes on the wire: {{name}} references
// replaced, disabled and blank rows dropped, query string, authorisation and
// body applied. Shared by sending and by the code snippets.

import {
  defaultAwsV4Auth,
  defaultDigestAuth,
  defaultOAuth2Auth,
  makeKeyValue,
  type KeyValueRow,
  type RawLanguage,
  type RequestDraft,
} from "./model";
import { applyPathVariables, paramsInSync } from "./url";

/** A variable as preparation sees it; richer records (environment variables) fit too. */
export interface VariableLike {
  key: string;
  value: string;
}

export interface HeaderPair {
  key: string;
  value: string;
}

/** A multipart field: text, or the file at `file` (a path on this device) when that is present. */
export interface FormFieldPair extends HeaderPair {
  file?: string;
}

export interface PreparedRequest {
  method: string;
  url: string;
  headers: HeaderPair[];
  /** Body text, or null when nothing is sent. */
  body: string | null;
  /** Multipart fields, or null when the body is not a form. */
  formFields: FormFieldPair[] | null;
  /** A binary body: the path of the file sent as the body; absent otherwise. */
  bodyFile?: string;
  /** Authorization only the desktop backend can apply (Digest, AWS Signature v4, OAuth 2.0); absent otherwise. */
  auth?: BackendAuth;
}

/** The OAuth 2.0 settings as the backend reads them (its `OAuth2Config`). */
export interface OAuth2Settings {
  id: string;
  grantType: string;
  authUrl: string;
  tokenUrl: string;
  clientId: string;
  clientSecret: string;
  scope: string;
  username: string;
  password: string;
  usePkce: boolean;
  clientAuthentication: string;
  addTo: string;
  headerPrefix: string;
  queryName: string;
}

/** The backend's `RequestAuth` record. */
export interface BackendAuth {
  type: "digest" | "awsv4" | "oauth2";
  username: string;
  password: string;
  accessKey: string;
  secretKey: string;
  region: string;
  service: string;
  sessionToken: string;
  oauth2: OAuth2Settings | null;
}

function backendAuth(fields: Partial<BackendAuth> & Pick<BackendAuth, "type">): BackendAuth {
  return {
    username: "",
    password: "",
    accessKey: "",
    secretKey: "",
    region: "",
    service: "",
    sessionToken: "",
    oauth2: null,
    ...fields,
  };
}

/** The draft's OAuth 2.0 settings with variables substituted, as the token methods and sending take them. */
export function oauth2Settings(draft: RequestDraft, variables: readonly VariableLike[], id = ""): OAuth2Settings {
  const values = variableMap(variables);
  const S = (text: string) => substituteWith(text, values);
  const o = draft.auth.oauth2 ?? defaultOAuth2Auth();
  return {
    id,
    grantType: o.grantType,
    authUrl: S(o.authUrl).trim(),
    tokenUrl: S(o.tokenUrl).trim(),
    clientId: S(o.clientId),
    clientSecret: S(o.clientSecret),
    scope: S(o.scope),
    username: S(o.username),
    password: S(o.password),
    usePkce: o.usePkce,
    clientAuthentication: o.clientAuthentication,
    addTo: o.addTo,
    headerPrefix: S(o.headerPrefix),
    queryName: "access_token",
  };
}

/** The Content-Type a raw body sends unless a header names one. */
export const RAW_CONTENT_TYPES: Readonly<Record<RawLanguage, string>> = {
  text: "text/plain",
  json: "application/json",
  xml: "application/xml",
  html: "text/html",
  javascript: "application/javascript",
};

export const BINARY_CONTENT_TYPE = "application/octet-stream";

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
  return prepareParts(draft, variables).request;
}

/** The GraphQL request object's text: the query and, when given and valid, the variables. */
export function graphqlBodyText(query: string, variables: string): string {
  const payload: { query: string; variables?: unknown } = { query };
  if (variables.trim() !== "") {
    try {
      payload.variables = JSON.parse(variables);
    } catch {
      // Left out here; sending reports it (graphqlVariablesError).
    }
  }
  return JSON.stringify(payload);
}

/** Why the GraphQL variables cannot be sent, or null when they can (blank, or a JSON object). */
export function graphqlVariablesError(variables: string): string | null {
  if (variables.trim() === "") return null;
  try {
    const value: unknown = JSON.parse(variables);
    if (typeof value === "object" && value !== null && !Array.isArray(value)) return null;
    return GRAPHQL_VARIABLES_MESSAGE;
  } catch {
    return GRAPHQL_VARIABLES_MESSAGE;
  }
}

export const GRAPHQL_VARIABLES_MESSAGE = "GraphQL variables must be a JSON object.";

interface PreparedParts {
  request: PreparedRequest;
  /**
   * The texts that end up in the URL, substituted but not yet encoded: the
   * URL itself, the parameters and an API key sent in the query. A reference
   * left in them must stop the send before encoding hides its braces.
   */
  urlTexts: string[];
}

function prepareParts(draft: RequestDraft, variables: readonly VariableLike[]): PreparedParts {
  const values = variableMap(variables);
  const S = (text: string) => substituteWith(text, values);
  // A draft whose rows are its URL's query is sent as its URL reads; an older
  // draft (rows kept apart from the URL) still gets its rows appended.
  const inUrl = paramsInSync(draft.url, draft.params);

  const params: KeyValueRow[] = inUrl
    ? []
    : activeRows(draft.params).map((row) => ({ ...row, key: S(row.key), value: S(row.value) }));
  const headers: HeaderPair[] = activeRows(draft.headers).map((row) => ({ key: S(row.key), value: S(row.value) }));

  const auth = draft.auth;
  let sentByBackend: BackendAuth | undefined;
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
    case "digest": {
      const digest = auth.digest ?? defaultDigestAuth();
      sentByBackend = backendAuth({ type: "digest", username: S(digest.username), password: S(digest.password) });
      break;
    }
    case "awsv4": {
      const aws = auth.awsv4 ?? defaultAwsV4Auth();
      sentByBackend = backendAuth({
        type: "awsv4",
        accessKey: S(aws.accessKey).trim(),
        secretKey: S(aws.secretKey).trim(),
        region: S(aws.region).trim(),
        service: S(aws.service).trim(),
        sessionToken: S(aws.sessionToken).trim(),
      });
      break;
    }
    case "oauth2":
      sentByBackend = backendAuth({ type: "oauth2", oauth2: oauth2Settings(draft, variables) });
      break;
    default:
      break;
  }

  let body: string | null = null;
  let formFields: FormFieldPair[] | null = null;
  let bodyFile: string | undefined;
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
        contentType = RAW_CONTENT_TYPES[settings.rawLanguage ?? "text"] ?? RAW_CONTENT_TYPES.text;
        break;
      case "graphql": {
        const graphql = settings.graphql ?? { query: "", variables: "" };
        body = graphqlBodyText(S(graphql.query), S(graphql.variables));
        contentType = "application/json";
        break;
      }
      case "binary":
        if (settings.binaryFile) {
          bodyFile = settings.binaryFile.path;
          contentType = BINARY_CONTENT_TYPE;
        }
        break;
      case "urlencoded":
        body = encodePairs(activeRows(settings.urlencoded).map((row) => ({ key: S(row.key), value: S(row.value) })));
        contentType = "application/x-www-form-urlencoded";
        break;
      case "form-data":
        formFields = activeRows(settings.formData).map((row): FormFieldPair => {
          if (row.kind === "file") return { key: S(row.key), value: "", file: row.file?.path ?? "" };
          return { key: S(row.key), value: S(row.value) };
        });
        break;
      default:
        break;
    }
  }
  if (contentType !== null && !hasHeader(headers, "content-type")) {
    headers.push({ key: "Content-Type", value: contentType });
  }

  const url = S(applyPathVariables(draft.url.trim(), draft.pathVariables ?? []));
  const request: PreparedRequest = { method: draft.method, url: appendQuery(url, params), headers, body, formFields };
  if (bodyFile !== undefined) request.bodyFile = bodyFile;
  if (sentByBackend !== undefined) request.auth = sentByBackend;
  const urlTexts = [url];
  for (const row of params) urlTexts.push(row.key, row.value);
  return { request, urlTexts };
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
  const { request, urlTexts } = prepareParts(draft, variables);
  let name: string | null = null;
  for (const text of urlTexts) {
    name = firstVariableName(text);
    if (name !== null) break;
  }
  name ??= unresolvedVariable(request);
  if (name !== null) return { ok: false, error: undefinedVariableMessage(name) };
  if (draft.method !== "GET" && draft.method !== "HEAD") {
    const body = draft.body;
    if (body.type === "graphql") {
      const error = graphqlVariablesError(substituteVariables(body.graphql?.variables ?? "", variables));
      if (error !== null) return { ok: false, error };
    }
    if (body.type === "binary" && !body.binaryFile) return { ok: false, error: NO_BINARY_FILE_MESSAGE };
    const fileRow = activeRows(body.type === "form-data" ? body.formData : []).find(
      (row) => row.kind === "file" && !row.file,
    );
    if (fileRow) return { ok: false, error: noFormFileMessage(fileRow.key) };
  }
  return { ok: true, request };
}

export const NO_BINARY_FILE_MESSAGE = "Choose a file to send as the binary body.";

export function noFormFileMessage(key: string): string {
  return `Choose a file for the form field "${key}".`;
}
