// The request as the UI edits, stores, imports and exports it, plus the id
// generator every part of the UI uses. Plain data only: records are replaced,
// never mutated, so subscribers can detect change by identity.

export interface KeyValueRow {
  id: string;
  key: string;
  value: string;
  description: string;
  enabled: boolean;
  /** Form-data only: a "file" row sends `file` instead of its value. Absent means text. */
  kind?: "text" | "file";
  /** Form-data only: the file chosen for a "file" row, kept when the row turns back to text. */
  file?: FileRef | null;
}

/** A file on this device, as the file dialog chose it; read when the request is sent. */
export interface FileRef {
  path: string;
  /** The file's base name, shown in the editor. */
  name: string;
  /** Size in bytes when it was chosen. */
  size: number;
}

/**
 * The authorization's kind, the tag of `RequestAuth`. The kinds after API key
 * keep their settings in a record of their own, absent until first chosen;
 * "inherit" takes the nearest folder's or collection's own authorization when
 * the request is sent.
 */
export type AuthType = "none" | "bearer" | "basic" | "apikey" | "digest" | "awsv4" | "oauth2" | "inherit";
export type ApiKeyLocation = "header" | "query";

export interface DigestAuth {
  username: string;
  password: string;
}

/** AWS Signature v4, which the desktop backend computes as the request goes out. */
export interface AwsV4Auth {
  accessKey: string;
  secretKey: string;
  region: string;
  service: string;
  /** For temporary credentials; sent as X-Amz-Security-Token. */
  sessionToken: string;
}

export type OAuth2GrantType = "authorization_code" | "client_credentials" | "password";

/**
 * How an OAuth 2.0 access token is obtained and sent. The token itself is
 * never here: the desktop backend keeps it in the keyring.
 */
export interface OAuth2Auth {
  grantType: OAuth2GrantType;
  authUrl: string;
  tokenUrl: string;
  clientId: string;
  clientSecret: string;
  scope: string;
  username: string;
  password: string;
  usePkce: boolean;
  clientAuthentication: "header" | "body";
  addTo: "header" | "query";
  headerPrefix: string;
}

/** One record holds every type's fields so switching type and back loses nothing. */
export interface RequestAuth {
  type: AuthType;
  bearerToken: string;
  basicUsername: string;
  basicPassword: string;
  apiKeyName: string;
  apiKeyValue: string;
  apiKeyLocation: ApiKeyLocation;
  digest?: DigestAuth;
  awsv4?: AwsV4Auth;
  oauth2?: OAuth2Auth;
}

export function defaultDigestAuth(): DigestAuth {
  return { username: "", password: "" };
}

export function defaultAwsV4Auth(): AwsV4Auth {
  return { accessKey: "", secretKey: "", region: "us-east-1", service: "", sessionToken: "" };
}

export function defaultOAuth2Auth(): OAuth2Auth {
  return {
    grantType: "authorization_code",
    authUrl: "",
    tokenUrl: "",
    clientId: "",
    clientSecret: "",
    scope: "",
    username: "",
    password: "",
    usePkce: true,
    clientAuthentication: "header",
    addTo: "header",
    headerPrefix: "Bearer",
  };
}

const GRANT_TYPES: readonly OAuth2GrantType[] = ["authorization_code", "client_credentials", "password"];

function textFields<T extends object>(defaults: T, source: unknown): T {
  const out = { ...defaults };
  if (source === null || typeof source !== "object") return out;
  for (const key of Object.keys(defaults) as (keyof T)[]) {
    const value = (source as Record<keyof T, unknown>)[key];
    if (typeof value === typeof defaults[key]) out[key] = value as T[keyof T];
  }
  return out;
}

/** A copy of the authorization that shares no records, with damaged parts from files repaired. */
export function copyAuth(source: Partial<RequestAuth> | null | undefined): RequestAuth {
  const auth: RequestAuth = { ...defaultAuth(), ...(source ?? {}) };
  if (source?.digest !== undefined) auth.digest = textFields(defaultDigestAuth(), source.digest);
  if (source?.awsv4 !== undefined) auth.awsv4 = textFields(defaultAwsV4Auth(), source.awsv4);
  if (source?.oauth2 !== undefined) {
    const oauth2 = textFields(defaultOAuth2Auth(), source.oauth2);
    if (!GRANT_TYPES.includes(oauth2.grantType)) oauth2.grantType = "authorization_code";
    if (oauth2.clientAuthentication !== "body") oauth2.clientAuthentication = "header";
    if (oauth2.addTo !== "query") oauth2.addTo = "header";
    auth.oauth2 = oauth2;
  }
  return auth;
}

export type BodyType = "none" | "json" | "raw" | "urlencoded" | "form-data" | "graphql" | "binary";

/** The language of a raw body: how it is highlighted and which Content-Type it sends by default. */
export type RawLanguage = "text" | "json" | "xml" | "html" | "javascript";

export const RAW_LANGUAGES: readonly RawLanguage[] = ["text", "json", "xml", "html", "javascript"];

export interface GraphqlBody {
  query: string;
  /** JSON text of the variables object; blank sends none. */
  variables: string;
}

/**
 * One record holds every kind's contents, so switching kind and back loses
 * nothing. The kinds added after the first format (GraphQL, binary, the raw
 * language) are optional: a body without them reads as their defaults.
 */
export interface RequestBody {
  type: BodyType;
  json: string;
  raw: string;
  formData: KeyValueRow[];
  urlencoded: KeyValueRow[];
  rawLanguage?: RawLanguage;
  graphql?: GraphqlBody;
  /** The file a "binary" body sends. */
  binaryFile?: FileRef | null;
}

export type HttpVersionChoice = "default" | "http1" | "http2";

/**
 * Settings of one request; null (or a missing record) means the global
 * setting of the same name applies.
 */
export interface RequestSettings {
  timeoutMs: number | null;
  followRedirects: boolean | null;
  maxRedirects: number | null;
  verifySsl: boolean | null;
  httpVersion: HttpVersionChoice;
}

export function defaultRequestSettings(): RequestSettings {
  return { timeoutMs: null, followRedirects: null, maxRedirects: null, verifySsl: null, httpVersion: "default" };
}

export type HttpMethod = "GET" | "POST" | "PUT" | "PATCH" | "DELETE" | "HEAD" | "OPTIONS";

export interface RequestDraft {
  method: HttpMethod;
  url: string;
  params: KeyValueRow[];
  headers: KeyValueRow[];
  auth: RequestAuth;
  body: RequestBody;
  preRequestScript: string;
  tests: string;
  /** Values of the URL's path variables (`/users/:id`), one row per name; absent when the URL has none. */
  pathVariables?: KeyValueRow[];
  /** Per-request settings; absent means every global setting applies. */
  settings?: RequestSettings;
}

/** The methods the picker offers, in this order. */
export const HTTP_METHODS: readonly HttpMethod[] = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"];

export function isHttpMethod(value: unknown): value is HttpMethod {
  return typeof value === "string" && (HTTP_METHODS as readonly string[]).includes(value);
}

let idCounter = 0;

/**
 * A new opaque id: prefix, "_", time in ms, a per-page counter and up to five
 * random digits, all base 36. The counter keeps ids made in one millisecond apart.
 */
export function newId(prefix = "id"): string {
  idCounter += 1;
  const random = Math.random().toString(36).slice(2, 7);
  return `${prefix}_${Date.now().toString(36)}${idCounter.toString(36)}${random}`;
}

export function makeKeyValue(key = "", value = "", description = "", enabled = true): KeyValueRow {
  return { id: newId("kv"), key, value, description, enabled };
}

export function defaultAuth(): RequestAuth {
  return {
    type: "none",
    bearerToken: "",
    basicUsername: "",
    basicPassword: "",
    apiKeyName: "X-API-Key",
    apiKeyValue: "",
    apiKeyLocation: "header",
  };
}

export const DEFAULT_JSON_BODY = "{\n  \n}";

export function defaultBody(): RequestBody {
  return { type: "none", json: DEFAULT_JSON_BODY, raw: "", formData: [], urlencoded: [] };
}

/**
 * A new draft: the defaults, then every given field replacing its default
 * whole. A partial `auth` or `body` is taken as given, not merged.
 */
export function makeRequestDraft(fields: Partial<RequestDraft> = {}): RequestDraft {
  const draft: RequestDraft = {
    method: "GET",
    url: "",
    params: [],
    headers: [],
    auth: defaultAuth(),
    body: defaultBody(),
    preRequestScript: "",
    tests: "",
  };
  for (const key of Object.keys(fields) as (keyof RequestDraft)[]) {
    const value = fields[key];
    if (value !== undefined) (draft as unknown as Record<string, unknown>)[key] = value;
  }
  return draft;
}

function copyRow(row: KeyValueRow): KeyValueRow {
  return row.file ? { ...row, file: { ...row.file } } : { ...row };
}

function copyRows(rows: readonly KeyValueRow[] | null | undefined): KeyValueRow[] {
  return Array.isArray(rows) ? rows.filter((row) => row !== null && typeof row === "object").map(copyRow) : [];
}

function copySettings(settings: Partial<RequestSettings>): RequestSettings {
  const defaults = defaultRequestSettings();
  const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null);
  const flag = (value: unknown) => (typeof value === "boolean" ? value : null);
  const version = settings.httpVersion;
  return {
    timeoutMs: number(settings.timeoutMs),
    followRedirects: flag(settings.followRedirects),
    maxRedirects: number(settings.maxRedirects),
    verifySsl: flag(settings.verifySsl),
    httpVersion: version === "http1" || version === "http2" ? version : defaults.httpVersion,
  };
}

/**
 * A draft sharing no records with its source, so a tab and the tree never edit
 * the same rows. Row ids are kept; fields that are not draft fields (a saved
 * request's kind, id and name) are dropped. Every draft that reaches a tab
 * passes through here, so parts missing from a damaged file are filled with
 * their defaults rather than failing later.
 */
export function copyRequestDraft(source: RequestDraftLike): RequestDraft {
  const body: Partial<RequestBody> = source.body ?? {};
  const copy: RequestDraft = {
    method: source.method,
    url: typeof source.url === "string" ? source.url : "",
    params: copyRows(source.params),
    headers: copyRows(source.headers),
    auth: copyAuth(source.auth),
    body: {
      ...defaultBody(),
      ...body,
      formData: copyRows(body.formData),
      urlencoded: copyRows(body.urlencoded),
    },
    preRequestScript: source.preRequestScript ?? "",
    tests: source.tests ?? "",
  };
  if (body.graphql)
    copy.body.graphql = { query: String(body.graphql.query ?? ""), variables: String(body.graphql.variables ?? "") };
  if (body.binaryFile) copy.body.binaryFile = { ...body.binaryFile };
  if (source.pathVariables !== undefined) copy.pathVariables = copyRows(source.pathVariables);
  if (source.settings !== undefined && source.settings !== null) copy.settings = copySettings(source.settings);
  return copy;
}

/** A draft or a saved request, which may lack the script fields when read from older files. */
export type RequestDraftLike = Omit<RequestDraft, "preRequestScript" | "tests" | "settings"> & {
  settings?: Partial<RequestSettings> | null;
  preRequestScript?: string;
  tests?: string;
};
