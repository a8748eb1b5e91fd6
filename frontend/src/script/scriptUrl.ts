// The request URL as scripts see it: a live object over the request's URL text
// with its parts (protocol, host, port, path, query, hash) and a query list.
// Parsing and writing back are lossless for text a script has not changed, so
// "{{base}}/users?x=1" survives a round trip exactly, references included.

import { PropertyList } from "./propertyList";

export interface QueryParam {
  key: string;
  /** null for a parameter written without "=". */
  value: string | null;
  disabled?: boolean;
}

export interface UrlParts {
  protocol: string | null;
  auth: string | null;
  host: string[];
  port: string | null;
  path: string[];
  query: QueryParam[];
  hash: string | null;
}

const PROTOCOL = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//;

function parseQuery(text: string): QueryParam[] {
  return text.split("&").map((part) => {
    const eq = part.indexOf("=");
    return eq < 0 ? { key: part, value: null } : { key: part.slice(0, eq), value: part.slice(eq + 1) };
  });
}

export function queryString(params: readonly QueryParam[]): string {
  return params
    .filter((param) => !param.disabled)
    .map((param) => (param.value === null || param.value === undefined ? param.key : `${param.key}=${param.value}`))
    .join("&");
}

/** Splits a URL text into its parts without decoding anything. */
export function parseUrl(text: string): UrlParts {
  let rest = text;
  let hash: string | null = null;
  const hashAt = rest.indexOf("#");
  if (hashAt >= 0) {
    hash = rest.slice(hashAt + 1);
    rest = rest.slice(0, hashAt);
  }
  let query: QueryParam[] = [];
  const queryAt = rest.indexOf("?");
  if (queryAt >= 0) {
    query = parseQuery(rest.slice(queryAt + 1));
    rest = rest.slice(0, queryAt);
  }
  let protocol: string | null = null;
  const scheme = PROTOCOL.exec(rest);
  if (scheme) {
    protocol = scheme[1];
    rest = rest.slice(scheme[0].length);
  }
  const slash = rest.indexOf("/");
  let authority = slash < 0 ? rest : rest.slice(0, slash);
  const pathText = slash < 0 ? null : rest.slice(slash + 1);
  let auth: string | null = null;
  const at = authority.lastIndexOf("@");
  if (at >= 0) {
    auth = authority.slice(0, at);
    authority = authority.slice(at + 1);
  }
  let port: string | null = null;
  const colon = authority.lastIndexOf(":");
  if (colon >= 0 && !authority.slice(colon).includes("]")) {
    port = authority.slice(colon + 1);
    authority = authority.slice(0, colon);
  }
  return {
    protocol,
    auth,
    host: authority === "" ? [] : authority.split("."),
    port,
    path: pathText === null ? [] : pathText.split("/"),
    query,
    hash,
  };
}

export function formatUrl(parts: UrlParts): string {
  let text = parts.protocol ? `${parts.protocol}://` : "";
  if (parts.auth !== null) text += `${parts.auth}@`;
  text += parts.host.join(".");
  if (parts.port !== null) text += `:${parts.port}`;
  if (parts.path.length > 0) text += `/${parts.path.join("/")}`;
  if (parts.query.length > 0) text += `?${queryString(parts.query)}`;
  if (parts.hash !== null) text += `#${parts.hash}`;
  return text;
}

function toParam(arg: unknown): QueryParam {
  if (typeof arg === "string") {
    const [param] = parseQuery(arg);
    return param;
  }
  if (arg === null || typeof arg !== "object") {
    throw new TypeError('a query parameter is a { key, value } record or a "key=value" text');
  }
  const record = arg as { key?: unknown; value?: unknown; disabled?: unknown };
  return {
    key: record.key == null ? "" : String(record.key),
    value: record.value === null || record.value === undefined ? null : String(record.value),
    ...(record.disabled === true ? { disabled: true } : {}),
  };
}

/** `pm.request.url`: one live object per script run. */
export class ScriptUrl {
  #parts: UrlParts;
  readonly query: PropertyList<QueryParam>;

  constructor(text: string) {
    this.#parts = parseUrl(text);
    this.query = new PropertyList(this.#parts.query, {
      toItem: toParam,
      valueOf: (param) => param.value,
    });
  }

  /** Replaces the whole URL, keeping this object (and its query list) live. */
  update(url: unknown): void {
    const next = parseUrl(typeof url === "string" ? url : String(url));
    const params = this.#parts.query;
    params.splice(0, params.length, ...next.query);
    this.#parts = { ...next, query: params };
  }

  get protocol(): string | null {
    return this.#parts.protocol;
  }
  set protocol(value: unknown) {
    this.#parts.protocol = value == null || value === "" ? null : String(value).replace(/:\/\/$|:$/, "");
  }
  get host(): string[] {
    return this.#parts.host;
  }
  set host(value: unknown) {
    this.#parts.host = Array.isArray(value) ? value.map(String) : String(value ?? "").split(".");
  }
  get port(): string | null {
    return this.#parts.port;
  }
  set port(value: unknown) {
    this.#parts.port = value == null || value === "" ? null : String(value);
  }
  get path(): string[] {
    return this.#parts.path;
  }
  set path(value: unknown) {
    this.#parts.path = Array.isArray(value)
      ? value.map(String)
      : String(value ?? "")
          .replace(/^\//, "")
          .split("/");
  }
  get hash(): string | null {
    return this.#parts.hash;
  }
  set hash(value: unknown) {
    this.#parts.hash = value == null ? null : String(value);
  }
  get raw(): string {
    return this.toString();
  }

  getHost(): string {
    return this.#parts.host.join(".");
  }
  /** The path with a leading "/", "/" when there is none. */
  getPath(): string {
    return `/${this.#parts.path.join("/")}`;
  }
  getQueryString(): string {
    return queryString(this.#parts.query);
  }
  getPathWithQuery(): string {
    const query = this.getQueryString();
    return query === "" ? this.getPath() : `${this.getPath()}?${query}`;
  }
  /** Host and, when there is one, port. */
  getRemote(): string {
    return this.#parts.port === null ? this.getHost() : `${this.getHost()}:${this.#parts.port}`;
  }
  addQueryParams(params: unknown): void {
    const list = typeof params === "string" ? parseQuery(params) : Array.isArray(params) ? params : [params];
    for (const param of list) this.query.add(param);
  }
  removeQueryParams(names: unknown): void {
    const list = Array.isArray(names) ? names : [names];
    for (const name of list)
      this.query.remove(typeof name === "object" && name !== null ? (name as QueryParam).key : name);
  }
  toString(): string {
    return formatUrl(this.#parts);
  }
  toJSON(): UrlParts & { raw: string } {
    return { raw: this.toString(), ...(JSON.parse(JSON.stringify(this.#parts)) as UrlParts) };
  }
}
