// Postman collections (format v2.0 and v2.1) and environment or globals files
// turned into workspace records. Pure functions from the file's text to
// records; adding them to the store is the import command's job.
//
// Postman files come from many versions and hand edits, so every member is
// read defensively: a member of the wrong kind counts as missing.

import {
  copyAuth,
  defaultAuth,
  defaultAwsV4Auth,
  defaultOAuth2Auth,
  defaultBody,
  isHttpMethod,
  makeKeyValue,
  makeRequestDraft,
  newId,
  type KeyValueRow,
  type OAuth2GrantType,
  type RequestAuth,
  type RequestBody,
} from "../request/model";
import { makeSavedExample, type ExampleHeader, type SavedExample } from "../examples/examples";
import type { Environment, EnvironmentVariable } from "../store/types";
import { uniqueName, type Collection, type FolderNode, type RequestNode, type TreeNode } from "../tree/tree";
import type { ScopeFields } from "../scopes/model";
import { urlWithParams } from "../request/url";

export interface PostmanCollectionImport {
  collection: Collection;
  /** The collection's variables as an environment, or null when it has none. */
  environment: Environment | null;
  requestCount: number;
  /** What was left out, one text each, in the order met. */
  skipped: string[];
}

type Json = unknown;
type JsonObject = Record<string, Json>;

function isObject(value: Json): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function asObject(value: Json): JsonObject {
  return isObject(value) ? value : {};
}

function asList(value: Json): Json[] {
  return Array.isArray(value) ? value : [];
}

/** JSON text as files hold it: a leading byte-order mark is not part of the document. */
export function parseJsonText(text: string): Json {
  return JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text) as Json;
}

/** Absent or null → "", a text as it is, anything else as compact JSON. */
export function valueText(value: Json): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  return JSON.stringify(value) ?? "";
}

function descriptionText(value: Json): string {
  if (typeof value === "string") return value;
  if (isObject(value)) return valueText(value.content);
  return "";
}

/** Rows of a key/value list; entries without a key are dropped. */
function rowsFrom(list: Json): KeyValueRow[] {
  const rows: KeyValueRow[] = [];
  for (const entry of asList(list)) {
    if (!isObject(entry)) continue;
    const key = valueText(entry.key);
    if (key === "") continue;
    rows.push(makeKeyValue(key, valueText(entry.value), descriptionText(entry.description), entry.disabled !== true));
  }
  return rows;
}

/** The scripts of one kind ("prerequest" or "test") from an event list, blank ones dropped. */
function scriptsFrom(events: Json, listen: string): string[] {
  const scripts: string[] = [];
  for (const event of asList(events)) {
    if (!isObject(event) || event.listen !== listen) continue;
    const exec = asObject(event.script).exec;
    const text = Array.isArray(exec) ? exec.map(valueText).join("\n") : valueText(exec);
    if (text.trim() !== "") scripts.push(text);
  }
  return scripts;
}

/**
 * One attribute of an authorisation type. v2.1 writes the attributes as a
 * list of { key, value }; v2.0 as a plain object, which is read as well.
 */
function authAttribute(auth: JsonObject, type: string, name: string): string {
  const attributes = auth[type];
  if (Array.isArray(attributes)) {
    for (const entry of attributes) {
      if (isObject(entry) && entry.key === name) return valueText(entry.value);
    }
    return "";
  }
  if (isObject(attributes)) return valueText(attributes[name]);
  return "";
}

/** Authorisation types our requests cannot hold, by Postman's name, as the user knows them. */
const UNSUPPORTED_AUTH: Readonly<Record<string, string>> = {
  oauth1: "OAuth 1.0",
  hawk: "Hawk",
  ntlm: "NTLM",
  akamai: "Akamai EdgeGrid",
  edgegrid: "Akamai EdgeGrid",
  jwt: "JWT Bearer",
  asap: "ASAP",
};

interface ConvertedAuth {
  auth: RequestAuth;
  /** The label of an authorisation that could not be kept, or null. */
  dropped: string | null;
}

function convertAuth(raw: Json): ConvertedAuth {
  const auth = asObject(raw);
  const type = valueText(auth.type);
  const label = UNSUPPORTED_AUTH[type];
  if (label !== undefined) {
    // Not sent, but the user name and password of NTLM stay in the record,
    // so that choosing Basic or Digest finds them.
    const keep =
      type === "ntlm"
        ? { basicUsername: authAttribute(auth, type, "username"), basicPassword: authAttribute(auth, type, "password") }
        : {};
    return { auth: { ...defaultAuth(), ...keep }, dropped: label };
  }
  return { auth: supportedAuth(auth, type), dropped: null };
}

function supportedAuth(auth: JsonObject, type: string): RequestAuth {
  switch (type) {
    case "bearer":
      return { ...defaultAuth(), type: "bearer", bearerToken: authAttribute(auth, type, "token") };
    case "basic":
      return {
        ...defaultAuth(),
        type: "basic",
        basicUsername: authAttribute(auth, type, "username"),
        basicPassword: authAttribute(auth, type, "password"),
      };
    case "apikey":
      return {
        ...defaultAuth(),
        type: "apikey",
        apiKeyName: authAttribute(auth, type, "key") || "X-API-Key",
        apiKeyValue: authAttribute(auth, type, "value"),
        apiKeyLocation: authAttribute(auth, type, "in") === "query" ? "query" : "header",
      };
    case "digest":
      return {
        ...defaultAuth(),
        type: "digest",
        digest: { username: authAttribute(auth, type, "username"), password: authAttribute(auth, type, "password") },
      };
    case "awsv4":
      return {
        ...defaultAuth(),
        type: "awsv4",
        awsv4: {
          accessKey: authAttribute(auth, type, "accessKey"),
          secretKey: authAttribute(auth, type, "secretKey"),
          region: authAttribute(auth, type, "region") || defaultAwsV4Auth().region,
          service: authAttribute(auth, type, "service"),
          sessionToken: authAttribute(auth, type, "sessionToken"),
        },
      };
    case "oauth2":
      return oauth2Auth(auth);
    default:
      return defaultAuth();
  }
}

/** Postman's grant names onto ours; the implicit grant is replaced by the code grant with PKCE. */
const POSTMAN_GRANTS: Readonly<Record<string, OAuth2GrantType>> = {
  authorization_code: "authorization_code",
  authorization_code_with_pkce: "authorization_code",
  implicit: "authorization_code",
  client_credentials: "client_credentials",
  password_credentials: "password",
};

/**
 * OAuth 2.0 with the grant's settings. A saved access token alone (no token
 * URL to get another) is kept as a bearer token, as before; next to grant
 * settings it is left out: tokens live in the keyring, not in the workspace.
 */
function oauth2Auth(auth: JsonObject): RequestAuth {
  const get = (name: string) => authAttribute(auth, "oauth2", name);
  const tokenUrl = get("accessTokenUrl");
  const authUrl = get("authUrl");
  const token = get("accessToken");
  if (tokenUrl === "" && authUrl === "") {
    return token !== "" ? { ...defaultAuth(), type: "bearer", bearerToken: token } : defaultAuth();
  }
  const grant = POSTMAN_GRANTS[get("grant_type")] ?? "authorization_code";
  const defaults = defaultOAuth2Auth();
  return {
    ...defaultAuth(),
    type: "oauth2",
    oauth2: {
      ...defaults,
      grantType: grant,
      authUrl,
      tokenUrl,
      clientId: get("clientId"),
      clientSecret: get("clientSecret"),
      scope: get("scope"),
      username: get("username"),
      password: get("password"),
      clientAuthentication: get("client_authentication") === "body" ? "body" : "header",
      addTo: get("addTokenTo") === "queryParams" ? "query" : "header",
      headerPrefix: get("headerPrefix") || defaults.headerPrefix,
    },
  };
}

/** An own authorisation that counts: present and not "inherit". */
function ownAuth(raw: Json): JsonObject | null {
  return isObject(raw) && raw.type !== "inherit" ? raw : null;
}

function headersFrom(header: Json): KeyValueRow[] {
  if (typeof header !== "string") return rowsFrom(header);
  const rows: KeyValueRow[] = [];
  for (const line of header.split(/\r?\n/)) {
    const colon = line.indexOf(":");
    const name = (colon === -1 ? line : line.slice(0, colon)).trim();
    if (name === "") continue;
    rows.push(makeKeyValue(name, colon === -1 ? "" : line.slice(colon + 1).trim()));
  }
  return rows;
}

const PATH_VARIABLE = /(^|\/):([A-Za-z_][A-Za-z0-9_-]*)/g;

/**
 * The text of a URL object that has no `raw`, put together from its parts the
 * way the collection format's own library does (the query comes from `query`).
 */
function urlFromParts(url: JsonObject): string {
  const segment = (part: Json) => (isObject(part) ? valueText(part.value) : valueText(part));
  const protocol = valueText(url.protocol).replace(/:?\/*$/, "");
  const host = Array.isArray(url.host) ? url.host.map(segment).join(".") : valueText(url.host);
  const port = valueText(url.port);
  const path = Array.isArray(url.path) ? url.path.map(segment).join("/") : valueText(url.path).replace(/^\//, "");
  const hash = valueText(url.hash);
  let text = protocol !== "" ? `${protocol}://` : "";
  text += host;
  if (port !== "") text += `:${port}`;
  if (path !== "" || (Array.isArray(url.path) && url.path.length > 0)) text += `/${path}`;
  if (hash !== "") text += `#${hash}`;
  return text;
}

function urlFrom(raw: Json): { url: string; params: KeyValueRow[] } {
  const object = isObject(raw) ? raw : null;
  const text =
    typeof raw === "string"
      ? raw
      : object
        ? typeof object.raw === "string" && object.raw !== ""
          ? object.raw
          : urlFromParts(object)
        : "";
  const question = text.indexOf("?");
  const base = question === -1 ? text : text.slice(0, question);
  const query = question === -1 ? "" : text.slice(question + 1);

  const values = new Map<string, string>();
  for (const entry of asList(object?.variable)) {
    if (!isObject(entry)) continue;
    const key = valueText(entry.key);
    if (key !== "" && !values.has(key)) values.set(key, valueText(entry.value));
  }
  const url = base.replace(PATH_VARIABLE, (_whole, before: string, name: string) => {
    const value = values.get(name) ?? "";
    return before + (value !== "" ? value : `{{${name}}}`);
  });

  // The rows are the URL's query, as written (Postman keeps escapes such as
  // "%2C" in both); a URL without it would have the rows re-escaped on load.
  if (object && Array.isArray(object.query)) {
    const params = rowsFrom(object.query);
    return { url: urlWithParams(url, params), params };
  }
  const params: KeyValueRow[] = [];
  for (const part of query.split("&")) {
    if (part === "") continue;
    const eq = part.indexOf("=");
    params.push(makeKeyValue(eq === -1 ? part : part.slice(0, eq), eq === -1 ? "" : part.slice(eq + 1)));
  }
  return { url: question === -1 ? url : `${url}?${query}`, params };
}

function graphqlJson(raw: Json): string {
  const graphql = asObject(raw);
  let variables: Json = {};
  const given = graphql.variables;
  if (typeof given === "string") {
    if (given.trim() !== "") {
      try {
        variables = JSON.parse(given);
      } catch {
        variables = given;
      }
    }
  } else if (given !== undefined && given !== null) {
    variables = given;
  }
  return JSON.stringify({ query: valueText(graphql.query), variables }, null, 2);
}

function bodyFrom(raw: Json, requestName: string, skipped: string[]): RequestBody {
  const body = asObject(raw);
  switch (body.mode) {
    case "raw": {
      const text = valueText(body.raw);
      const language = asObject(asObject(body.options).raw).language;
      if (language === "json" || /^\s*[{[]/.test(text)) return { ...defaultBody(), type: "json", json: text };
      return { ...defaultBody(), type: "raw", raw: text };
    }
    case "urlencoded":
      return { ...defaultBody(), type: "urlencoded", urlencoded: rowsFrom(body.urlencoded) };
    case "formdata": {
      const entries = asList(body.formdata);
      const isFile = (entry: Json) => isObject(entry) && entry.type === "file";
      const files = entries
        .filter(isFile)
        .map((entry) => valueText(asObject(entry).key))
        .filter((key) => key !== "");
      if (files.length > 0) skipped.push(`${requestName}: file fields (${files.join(", ")})`);
      return { ...defaultBody(), type: "form-data", formData: rowsFrom(entries.filter((entry) => !isFile(entry))) };
    }
    case "graphql":
      return { ...defaultBody(), type: "json", json: graphqlJson(body.graphql) };
    case "file":
      skipped.push(`${requestName}: binary file body`);
      return defaultBody();
    default:
      return defaultBody();
  }
}

interface Context {
  /** The authorization a request without its own gets from the levels above; only counted, not copied. */
  auth: ConvertedAuth;
}

interface Walk {
  skipped: string[];
  requestCount: number;
  /** Requests per authorisation type that could not be kept, in the order first met. */
  droppedAuth: Map<string, number>;
}

function itemName(item: JsonObject): string {
  return valueText(item.name).trim() || "Untitled";
}

function convertItems(items: Json, context: Context, walk: Walk): TreeNode[] {
  const nodes: TreeNode[] = [];
  for (const raw of asList(items)) {
    if (!isObject(raw)) continue;
    const node = convertItem(raw, context, walk);
    if (node) nodes.push(node);
  }
  return nodes;
}

/** A collection's or folder's variables, authorization and scripts; absent parts stay absent. */
function scopeFrom(item: JsonObject): ScopeFields {
  const scope: ScopeFields = {};
  const variables = scopeVariables(item.variable);
  if (variables.length > 0) scope.variables = variables;
  const own = ownAuth(item.auth);
  if (own) scope.auth = convertAuth(own).auth;
  const preRequest = scriptsFrom(item.event, "prerequest").join("\n\n");
  if (preRequest !== "") scope.preRequestScript = preRequest;
  const tests = scriptsFrom(item.event, "test").join("\n\n");
  if (tests !== "") scope.tests = tests;
  return scope;
}

function scopeVariables(list: Json): KeyValueRow[] {
  const rows: KeyValueRow[] = [];
  for (const entry of asList(list)) {
    if (!isObject(entry)) continue;
    const key = valueText(entry.key);
    if (key !== "")
      rows.push(makeKeyValue(key, valueText(entry.value), descriptionText(entry.description), entry.disabled !== true));
  }
  return rows;
}

function convertItem(item: JsonObject, inherited: Context, walk: Walk): TreeNode | null {
  const name = itemName(item);
  const own = ownAuth(item.auth);
  const context: Context = { auth: own ? convertAuth(own) : inherited.auth };
  if (Array.isArray(item.item)) {
    const folder: FolderNode = {
      kind: "folder",
      id: newId("fld"),
      name,
      children: convertItems(item.item, context, walk),
      ...scopeFrom(item),
    };
    const description = descriptionText(item.description).trim();
    if (description !== "") folder.description = description;
    return folder;
  }

  const request: JsonObject = typeof item.request === "string" ? { url: item.request } : asObject(item.request);
  const method = valueText(request.method).toUpperCase() || "GET";
  if (!isHttpMethod(method)) {
    walk.skipped.push(`${name}: unsupported method ${method}`);
    return null;
  }
  const { url, params } = urlFrom(request.url);
  const requestAuth = ownAuth(request.auth);
  const auth = requestAuth ? convertAuth(requestAuth) : context.auth;
  // Without its own, the request inherits: the folder or collection above holds the authorization.
  const kept = requestAuth ? copyAuth(auth.auth) : { ...defaultAuth(), type: "inherit" as const };
  if (auth.dropped !== null) walk.droppedAuth.set(auth.dropped, (walk.droppedAuth.get(auth.dropped) ?? 0) + 1);
  const node: RequestNode = {
    kind: "request",
    id: newId("req"),
    name,
    ...makeRequestDraft({
      method,
      url,
      params,
      headers: headersFrom(request.header),
      auth: kept,
      body: bodyFrom(request.body, name, walk.skipped),
      preRequestScript: scriptsFrom(item.event, "prerequest").join("\n\n"),
      tests: scriptsFrom(item.event, "test").join("\n\n"),
    }),
  };
  const description = descriptionText(request.description ?? item.description).trim();
  if (description !== "") node.description = description;
  const examples = examplesFrom(item.response);
  if (examples.length > 0) node.examples = examples;
  walk.requestCount += 1;
  return node;
}

/** Postman's saved responses of a request. */
function examplesFrom(responses: Json): SavedExample[] {
  const examples: SavedExample[] = [];
  for (const raw of asList(responses)) {
    if (!isObject(raw)) continue;
    const headers: ExampleHeader[] = headersFrom(raw.header).map((row) => ({ key: row.key, value: row.value }));
    const code = typeof raw.code === "number" ? raw.code : Number.parseInt(valueText(raw.code), 10);
    examples.push(
      makeSavedExample({
        name: valueText(raw.name),
        status: Number.isFinite(code) ? code : 0,
        statusText: valueText(raw.status),
        headers,
        body: valueText(raw.body),
      }),
    );
  }
  return examples;
}

function variable(key: string, value: Json, type: Json): EnvironmentVariable {
  return { id: newId("var"), key, value: valueText(value), secret: type === "secret" };
}

/**
 * Converts a Postman collection. Throws the parser's error on text that is
 * not JSON; JSON of any other shape imports as far as it can be read.
 */
export function convertPostmanCollection(
  text: string,
  collectionNames: readonly string[],
  environmentNames: readonly string[],
): PostmanCollectionImport {
  const document = asObject(parseJsonText(text));
  const topAuth = ownAuth(document.auth);
  const context: Context = { auth: topAuth ? convertAuth(topAuth) : { auth: defaultAuth(), dropped: null } };
  const walk: Walk = { skipped: [], requestCount: 0, droppedAuth: new Map() };
  const children = convertItems(document.item, context, walk);
  for (const [label, count] of walk.droppedAuth) {
    walk.skipped.push(`${label} authorization on ${count} request${count === 1 ? "" : "s"}`);
  }
  const info = asObject(document.info);
  const name = valueText(info.name).trim() || "Imported Collection";
  const collection: Collection = {
    id: newId("col"),
    name: uniqueName(name, collectionNames),
    children,
    ...scopeFrom(document),
  };
  const description = descriptionText(info.description).trim();
  if (description !== "") collection.description = description;

  // Collection variables stay with the collection (its Variables); no environment is made for them.
  void environmentNames;
  return { collection, environment: null, requestCount: walk.requestCount, skipped: walk.skipped };
}

/** Converts a Postman environment or globals file. Throws the parser's error on text that is not JSON. */
export function convertPostmanEnvironment(text: string, environmentNames: readonly string[]): Environment {
  const document = asObject(parseJsonText(text));
  const wanted =
    valueText(document.name).trim() ||
    (document._postman_variable_scope === "globals" ? "Globals" : "Imported Environment");
  const variables: EnvironmentVariable[] = [];
  for (const entry of asList(document.values)) {
    if (!isObject(entry) || entry.enabled === false) continue;
    const key = valueText(entry.key);
    if (key !== "") variables.push(variable(key, entry.value, entry.type));
  }
  return { id: newId("env"), name: uniqueName(wanted, environmentNames), variables };
}

export interface ImportNotice {
  message: string;
  tone: "success" | "info";
}

/** What the import command tells the user after a collection: "info" when something was skipped. */
export function postmanCollectionNotice(result: PostmanCollectionImport): ImportNotice {
  const skipped = result.skipped.length > 0 ? ` \u00b7 skipped: ${result.skipped.join("; ")}` : "";
  return {
    message: `Imported "${result.collection.name}" \u00b7 ${result.requestCount} requests${skipped}`,
    tone: result.skipped.length > 0 ? "info" : "success",
  };
}

/** What the import command tells the user after an environment or globals file. */
export function postmanEnvironmentNotice(environment: Environment): ImportNotice {
  return {
    message: `Imported environment "${environment.name}" \u00b7 ${environment.variables.length} variables`,
    tone: "success",
  };
}
