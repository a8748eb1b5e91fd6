// Builds the `pm` interface and the other script globals over copies of a
// `ScriptInput`, runs the script and collects a `ScriptOutput`. Plain module:
// the worker wraps it, the command-line runner hosts it on JavaScriptCore, and
// tests run it directly in Node.

import * as chai from "chai";
import { installResponseAssertions, registerResponse } from "./assertions";
import { replaceDynamicVariables } from "./dynamicVariables";
import { LibrarySet, librariesUsedBy } from "./libraries";
import { PropertyList } from "./propertyList";
import { ScriptUrl } from "./scriptUrl";
import type {
  ScriptCookie,
  ScriptHeader,
  ScriptHttpRequest,
  ScriptInput,
  ScriptLog,
  ScriptLogLevel,
  ScriptOutput,
  ScriptPhase,
  ScriptRequest,
  ScriptResponse,
  ScriptServices,
  ScriptVisualization,
  TestResult,
} from "./types";

/** The same `{{name}}` reference the request preparation substitutes. */
const REFERENCE = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;

type ScriptBody = (...args: unknown[]) => Promise<unknown>;

/**
 * Names the script sees instead of the worker's own globals. They are the
 * parameters of an outer function, and the script is the body of an async
 * function inside it, so a script may still declare `const _ = require("lodash")`.
 */
const GLOBAL_NAMES = [
  "pm",
  "console",
  "chai",
  "require",
  "postman",
  "tests",
  "responseBody",
  "responseCode",
  "responseTime",
  "responseHeaders",
  "responseCookies",
  "request",
  "environment",
  "globals",
  "data",
  "iteration",
  "_",
  "CryptoJS",
  "cheerio",
  "tv4",
  "xml2Json",
  "setTimeout",
  "clearTimeout",
  "setInterval",
  "clearInterval",
] as const;
type GlobalName = (typeof GLOBAL_NAMES)[number];

function compileScript(code: string): ScriptBody {
  // Running the user's script is the point.
  const outer = new Function(...GLOBAL_NAMES, `return (async function () {\n${code}\n}).call(undefined);`);
  return outer as ScriptBody;
}

function isErrorObject(value: unknown): value is Error {
  return value instanceof Error || Object.prototype.toString.call(value) === "[object Error]";
}

function plainString(value: unknown): string {
  try {
    return String(value);
  } catch {
    // Objects without a prototype or with a throwing toString.
    return Object.prototype.toString.call(value);
  }
}

/**
 * Turns any value into the text that `set`, the console and failures use:
 * strings as they are, errors as their stack, everything else as two-blank JSON,
 * falling back to the plain string form when JSON gives nothing or fails.
 */
export function valueToText(value: unknown): string {
  if (typeof value === "string") return value;
  if (isErrorObject(value)) {
    const name = plainString(value.name);
    const message = plainString(value.message);
    const stack = value.stack;
    if (typeof stack !== "string" || stack === "") return `${name}: ${message}`;
    // WebKit's stack holds only the frames; keep the message in front of them.
    if (message !== "" && !stack.includes(message)) return `${name}: ${message}\n${stack}`;
    return stack;
  }
  try {
    const json = JSON.stringify(value, null, 2);
    if (json !== undefined) return json;
  } catch {
    // Cycles, BigInt and throwing toJSON fall through to the plain form.
  }
  return plainString(value);
}

/**
 * The text of a failure: an error's message, any other value turned into text.
 * An error without a message gives its name, so a failure never reads as "".
 */
export function failureText(value: unknown): string {
  if (!isErrorObject(value)) return valueToText(value);
  const message = plainString(value.message);
  return message !== "" ? message : plainString(value.name) || "Error";
}

function sameName(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

function toHeader(arg: unknown): ScriptHeader {
  if (arg === null || arg === undefined) {
    throw new TypeError('a header is a { key, value } record or a "Name: value" text');
  }
  if (typeof arg === "object") {
    const record = arg as { key?: unknown; value?: unknown };
    return {
      key: record.key == null ? "" : String(record.key),
      value: record.value == null ? "" : String(record.value),
    };
  }
  const text = String(arg);
  const colon = text.indexOf(":");
  if (colon < 0) return { key: text.trim(), value: "" };
  return { key: text.slice(0, colon).trim(), value: text.slice(colon + 1).trim() };
}

/** A header list working in place on `headers`, which the sandbox owns. */
class HeaderList extends PropertyList<ScriptHeader> {
  readonly #headers: ScriptHeader[];

  constructor(headers: ScriptHeader[]) {
    super(headers, { caseInsensitive: true, toItem: toHeader, valueOf: (header) => header.value });
    this.#headers = headers;
  }
  override get(name: unknown): string | undefined {
    return super.get(name) as string | undefined;
  }
  override toObject(): Record<string, string> {
    return super.toObject() as Record<string, string>;
  }
  toString(): string {
    return this.#headers.map((h) => `${h.key}: ${h.value}\n`).join("");
  }
}

const headerList = (headers: ScriptHeader[]) => new HeaderList(headers);

function toMap(record: Record<string, unknown> | null | undefined): Map<string, string> {
  const map = new Map<string, string>();
  if (record && typeof record === "object") {
    for (const [key, value] of Object.entries(record)) map.set(key, String(value));
  }
  return map;
}

function copyHeaders(headers: ScriptHeader[] | null | undefined): ScriptHeader[] {
  if (!Array.isArray(headers)) return [];
  return headers.map((h) => ({ key: String(h?.key ?? ""), value: String(h?.value ?? "") }));
}

function copyRequest(request: ScriptRequest | null | undefined): ScriptRequest {
  return {
    method: String(request?.method ?? "GET"),
    url: String(request?.url ?? ""),
    headers: copyHeaders(request?.headers),
    body: String(request?.body ?? ""),
  };
}

/** The cookies of Set-Cookie headers, for responses that come without a parsed list. */
export function cookiesFromHeaders(headers: readonly ScriptHeader[]): ScriptCookie[] {
  const cookies: ScriptCookie[] = [];
  for (const header of headers) {
    if (header.key.toLowerCase() !== "set-cookie") continue;
    const [pair, ...attributes] = header.value.split(";");
    const eq = pair.indexOf("=");
    if (eq <= 0) continue;
    const cookie: ScriptCookie = {
      name: pair.slice(0, eq).trim(),
      value: pair.slice(eq + 1).trim(),
      domain: "",
      path: "",
      expires: "Session",
      httpOnly: false,
      secure: false,
    };
    for (const attribute of attributes) {
      const at = attribute.indexOf("=");
      const name = (at < 0 ? attribute : attribute.slice(0, at)).trim().toLowerCase();
      const value = at < 0 ? "" : attribute.slice(at + 1).trim();
      if (name === "domain") cookie.domain = value;
      else if (name === "path") cookie.path = value;
      else if (name === "expires") cookie.expires = value;
      else if (name === "httponly") cookie.httpOnly = true;
      else if (name === "secure") cookie.secure = true;
    }
    cookies.push(cookie);
  }
  return cookies;
}

function copyCookies(cookies: readonly ScriptCookie[]): ScriptCookie[] {
  return cookies.map((c) => ({
    name: String(c?.name ?? ""),
    value: String(c?.value ?? ""),
    domain: String(c?.domain ?? ""),
    path: String(c?.path ?? ""),
    expires: String(c?.expires ?? ""),
    httpOnly: c?.httpOnly === true,
    secure: c?.secure === true,
  }));
}

function copyResponse(response: ScriptResponse): Required<ScriptResponse> {
  const headers = copyHeaders(response.headers);
  return {
    code: Number(response.code),
    status: String(response.status ?? ""),
    headers,
    body: String(response.body ?? ""),
    responseTime: Number(response.responseTime),
    responseSize: Number(response.responseSize),
    cookies: Array.isArray(response.cookies) ? copyCookies(response.cookies) : cookiesFromHeaders(headers),
  };
}

/** A cookie list as scripts read it: found by name, valued by `value`. */
function cookieList(cookies: ScriptCookie[]) {
  const keyed = cookies.map((c) => ({ ...c, key: c.name }));
  return new PropertyList(keyed, {
    toItem: (arg: unknown) => {
      const record = (typeof arg === "object" && arg !== null ? arg : {}) as Partial<ScriptCookie> & { key?: string };
      const name = String(record.name ?? record.key ?? "");
      return {
        name,
        key: name,
        value: String(record.value ?? ""),
        domain: String(record.domain ?? ""),
        path: String(record.path ?? ""),
        expires: String(record.expires ?? ""),
        httpOnly: record.httpOnly === true,
        secure: record.secure === true,
      };
    },
    valueOf: (cookie) => cookie.value,
  });
}

function contentInfo(headers: readonly ScriptHeader[]) {
  const type = headers.find((h) => sameName(h.key, "content-type"))?.value ?? "";
  const [mimeType, ...parameters] = type.split(";").map((part) => part.trim());
  const charset = parameters.find((p) => p.toLowerCase().startsWith("charset="))?.slice(8);
  const subtype = (mimeType ?? "").split("/")[1] ?? "";
  return {
    contentType: type,
    mimeType: mimeType ?? "",
    mimeFormat: subtype.includes("json")
      ? "json"
      : subtype.includes("xml")
        ? "xml"
        : subtype.includes("html")
          ? "html"
          : "text",
    charset: charset ?? "utf8",
    fileExtension: subtype.split("+").pop() ?? "",
  };
}

/** A response as scripts read it: `pm.response`, and what `pm.sendRequest` hands back. */
function responseObject(response: Required<ScriptResponse>, libraries: LibrarySet) {
  const { code, status, body } = response;
  const headers = headerList(response.headers);
  const cookies = cookieList(response.cookies);
  const target = {
    code,
    status,
    responseTime: response.responseTime,
    responseSize: response.responseSize,
    headers,
    cookies,
    reason: () => status,
    text: () => body,
    json: (): unknown => JSON.parse(body),
    size: () => ({ body: response.responseSize, header: 0, total: response.responseSize }),
    contentInfo: () => contentInfo(response.headers),
    dataURI: () =>
      `data:${contentInfo(response.headers).mimeType || "text/plain"};base64,${btoa(unescape(encodeURIComponent(body)))}`,
    get to(): Chai.Assertion {
      return chai.expect(target).to;
    },
    get not(): Chai.Assertion {
      return chai.expect(target).not;
    },
    toJSON: () => ({
      code,
      status,
      headers: response.headers.map((h) => ({ ...h })),
      body,
      responseTime: response.responseTime,
      responseSize: response.responseSize,
    }),
  };
  registerResponse(target, {
    code,
    status,
    headers: response.headers,
    body,
    cookies: response.cookies,
    ajv: () => libraries.get("ajv"),
  });
  return target;
}

/** Reads a Postman request definition as `pm.sendRequest` receives it. */
function toHttpRequest(arg: unknown, substitute: (text: string) => string): ScriptHttpRequest {
  if (typeof arg === "string" || arg instanceof ScriptUrl) {
    return { method: "GET", url: substitute(String(arg)), headers: [], body: null, formFields: null };
  }
  if (arg === null || typeof arg !== "object") throw new TypeError("pm.sendRequest needs a URL or a request");
  const spec = arg as {
    url?: unknown;
    method?: unknown;
    header?: unknown;
    headers?: unknown;
    body?: unknown;
    auth?: unknown;
  };
  const rawUrl =
    typeof spec.url === "object" && spec.url !== null && "raw" in spec.url && !(spec.url instanceof ScriptUrl)
      ? (spec.url as { raw: unknown }).raw
      : spec.url;
  const headers: ScriptHeader[] = [];
  const headerSpec = spec.header ?? spec.headers;
  if (Array.isArray(headerSpec)) {
    for (const h of headerSpec) if (!(h as { disabled?: unknown })?.disabled) headers.push(toHeader(h));
  } else if (typeof headerSpec === "string") {
    for (const line of headerSpec.split(/\r?\n/)) if (line.trim() !== "") headers.push(toHeader(line));
  } else if (headerSpec && typeof headerSpec === "object") {
    const list = headerSpec as { all?: () => ScriptHeader[] };
    if (typeof list.all === "function") headers.push(...list.all());
    else for (const [key, value] of Object.entries(headerSpec)) headers.push({ key, value: String(value) });
  }
  for (const h of headers) h.value = substitute(h.value);
  const hasHeader = (name: string) => headers.some((h) => sameName(h.key, name));

  let body: string | null = null;
  let formFields: ScriptHeader[] | null = null;
  const bodySpec = spec.body as
    | { mode?: string; raw?: unknown; urlencoded?: unknown; formdata?: unknown; graphql?: unknown; options?: unknown }
    | undefined;
  const rows = (list: unknown): ScriptHeader[] =>
    Array.isArray(list)
      ? list
          .filter((row) => !(row as { disabled?: unknown })?.disabled && (row as { type?: unknown })?.type !== "file")
          .map((row) => {
            const r = toHeader(row);
            return { key: substitute(r.key), value: substitute(r.value) };
          })
      : typeof list === "object" && list !== null
        ? Object.entries(list).map(([key, value]) => ({ key, value: substitute(String(value)) }))
        : [];
  if (bodySpec && typeof bodySpec === "object") {
    const mode = bodySpec.mode ?? (bodySpec.raw !== undefined ? "raw" : undefined);
    if (mode === "raw") {
      body = substitute(typeof bodySpec.raw === "string" ? bodySpec.raw : (JSON.stringify(bodySpec.raw) ?? ""));
      const language = (bodySpec.options as { raw?: { language?: string } } | undefined)?.raw?.language;
      if (!hasHeader("content-type") && (language === "json" || typeof bodySpec.raw === "object")) {
        headers.push({ key: "Content-Type", value: "application/json" });
      }
    } else if (mode === "urlencoded") {
      body = rows(bodySpec.urlencoded)
        .map((row) => `${encodeURIComponent(row.key)}=${encodeURIComponent(row.value)}`)
        .join("&");
      if (!hasHeader("content-type")) headers.push({ key: "Content-Type", value: "application/x-www-form-urlencoded" });
    } else if (mode === "formdata") {
      formFields = rows(bodySpec.formdata);
    } else if (mode === "graphql") {
      const graphql = (bodySpec.graphql ?? {}) as { query?: unknown; variables?: unknown };
      let variables: unknown = graphql.variables ?? {};
      if (typeof variables === "string") {
        try {
          variables = JSON.parse(variables || "{}");
        } catch {
          // Left as written, as the editor would send it.
        }
      }
      body = substitute(JSON.stringify({ query: String(graphql.query ?? ""), variables }));
      if (!hasHeader("content-type")) headers.push({ key: "Content-Type", value: "application/json" });
    }
  }

  const auth = spec.auth as { type?: string; [kind: string]: unknown } | undefined;
  if (auth && typeof auth === "object" && !hasHeader("authorization")) {
    const attribute = (name: string): string => {
      const entries = auth[auth.type ?? ""];
      if (Array.isArray(entries)) {
        const entry = entries.find((e) => (e as { key?: unknown })?.key === name) as { value?: unknown } | undefined;
        return substitute(String(entry?.value ?? ""));
      }
      if (entries && typeof entries === "object")
        return substitute(String((entries as Record<string, unknown>)[name] ?? ""));
      return "";
    };
    if (auth.type === "bearer") headers.push({ key: "Authorization", value: `Bearer ${attribute("token")}` });
    if (auth.type === "basic") {
      const credentials = `${attribute("username")}:${attribute("password")}`;
      headers.push({ key: "Authorization", value: `Basic ${btoa(unescape(encodeURIComponent(credentials)))}` });
    }
  }

  return {
    method: String(spec.method ?? "GET").toUpperCase(),
    url: substitute(String(rawUrl ?? "")),
    headers,
    body,
    formFields,
  };
}

/** A variable scope over a map, reporting changes to `changes` when given. */
function variableScope(
  values: Map<string, string>,
  changes: { set: Map<string, string>; unset: Set<string> } | null,
  replaceIn: (text: unknown) => unknown,
  name = "",
) {
  const scope = {
    name,
    get: (key: unknown) => values.get(String(key)),
    set(key: unknown, value: unknown): void {
      const k = String(key);
      const text = valueToText(value);
      values.set(k, text);
      changes?.set.set(k, text);
      changes?.unset.delete(k);
    },
    unset(key: unknown): void {
      const k = String(key);
      values.delete(k);
      changes?.set.delete(k);
      changes?.unset.add(k);
    },
    has: (key: unknown) => values.has(String(key)),
    toObject: () => Object.fromEntries(values),
    toJSON: () => [...values].map(([key, value]) => ({ key, value })),
    clear(): void {
      for (const key of [...values.keys()]) scope.unset(key);
    },
    replaceIn,
  };
  return scope;
}

interface Pending {
  /** Settles when the work is done, never rejects. */
  done: Promise<void>;
}

/** Runs one script over copies of its input; never throws. */
export async function executeScript(input: ScriptInput, services: ScriptServices = {}): Promise<ScriptOutput> {
  installResponseAssertions();
  const phase: ScriptPhase = input.phase === "tests" ? "tests" : "pre-request";
  const environment = toMap(input.environment);
  const variables = toMap(input.variables);
  const separateGlobals = input.globals !== undefined && input.globals !== null;
  const separateCollection = input.collectionVariables !== undefined && input.collectionVariables !== null;
  const globalValues = separateGlobals ? toMap(input.globals) : environment;
  const collectionValues = separateCollection ? toMap(input.collectionVariables) : new Map<string, string>();
  const iterationData: Record<string, unknown> =
    input.iterationData && typeof input.iterationData === "object" ? { ...input.iterationData } : {};
  const request = copyRequest(input.request);
  const response = input.response ? copyResponse(input.response) : null;
  const code = String(input.code ?? "");

  const logs: ScriptLog[] = [];
  const environmentChanges = { set: new Map<string, string>(), unset: new Set<string>() };
  const globalsChanges = { set: new Map<string, string>(), unset: new Set<string>() };
  const collectionChanges = { set: new Map<string, string>(), unset: new Set<string>() };
  let visualization: ScriptVisualization | null = null;
  let skipRequest = false;
  let nextRequest: string | null | undefined;
  // One slot per declared test, reserved up front so results keep declaration
  // order; a slot whose result is still null is pending.
  const slots: { result: TestResult | null }[] = [];
  // Tests, sent requests and timers still running; the script ends when none is left.
  const pending = new Set<Pending>();
  let lateFailure: { error: unknown } | null = null;
  const legacyTests: Record<string, unknown> = {};

  const track = (work: Promise<unknown>): void => {
    const entry: Pending = {
      done: work.then(
        () => undefined,
        (error: unknown) => {
          lateFailure ??= { error };
        },
      ),
    };
    pending.add(entry);
    void entry.done.finally(() => pending.delete(entry));
  };

  const folderValues = toMap(input.folderVariables ?? {});
  // Local → iteration data → folders → collection → environment → globals, as references resolve.
  const lookup = (name: string): string | undefined => {
    if (variables.has(name)) return variables.get(name);
    if (Object.prototype.hasOwnProperty.call(iterationData, name)) return valueToText(iterationData[name]);
    if (folderValues.has(name)) return folderValues.get(name);
    if (collectionValues.has(name)) return collectionValues.get(name);
    if (environment.has(name)) return environment.get(name);
    return globalValues.get(name);
  };
  const substitute = (text: string): string =>
    replaceDynamicVariables(text.replace(REFERENCE, (whole, name: string) => lookup(name) ?? whole));
  const replaceIn = (text: unknown): unknown => (typeof text === "string" ? substitute(text) : text);

  const environmentScope = variableScope(environment, environmentChanges, replaceIn, input.environmentName ?? "");
  const globalsScope = separateGlobals ? variableScope(globalValues, globalsChanges, replaceIn) : environmentScope;
  const collectionScope = separateCollection ? variableScope(collectionValues, collectionChanges, replaceIn) : null;

  const requestScope = {
    get: (name: unknown) => lookup(String(name)),
    set(name: unknown, value: unknown): void {
      variables.set(String(name), valueToText(value));
    },
    unset(name: unknown): void {
      variables.delete(String(name));
    },
    has: (name: unknown) => lookup(String(name)) !== undefined,
    toObject: () => ({
      ...Object.fromEntries(globalValues),
      ...Object.fromEntries(environment),
      ...Object.fromEntries(collectionValues),
      ...Object.fromEntries(folderValues),
      ...Object.fromEntries(Object.entries(iterationData).map(([k, v]) => [k, valueToText(v)])),
      ...Object.fromEntries(variables),
    }),
    clear(): void {
      variables.clear();
    },
    replaceIn,
  };

  const iterationScope = {
    get: (name: unknown) => iterationData[String(name)],
    has: (name: unknown) => Object.prototype.hasOwnProperty.call(iterationData, String(name)),
    unset(name: unknown): void {
      delete iterationData[String(name)];
    },
    toObject: () => ({ ...iterationData }),
    toJSON: () => Object.entries(iterationData).map(([key, value]) => ({ key, value })),
    replaceIn,
  };

  const libraries = new LibrarySet();
  const requestHeaders = headerList(request.headers);
  const url = new ScriptUrl(request.url);
  let bodyText = request.body;
  const pmRequest = {
    get id() {
      return input.requestId ?? "";
    },
    get name() {
      return String(input.requestName ?? "");
    },
    get method() {
      return request.method;
    },
    set method(value: unknown) {
      request.method = String(value).toUpperCase();
    },
    get url(): ScriptUrl {
      return url;
    },
    set url(value: unknown) {
      url.update(value);
    },
    get headers() {
      return requestHeaders;
    },
    get body() {
      let snapshot = bodyText;
      return {
        mode: "raw",
        get raw() {
          return snapshot;
        },
        set raw(text: unknown) {
          snapshot = bodyText = String(text);
        },
        toString: () => bodyText,
        update(text: unknown) {
          bodyText = typeof text === "object" && text !== null && "raw" in text ? String(text.raw) : String(text);
        },
        isEmpty: () => bodyText === "",
        toJSON: () => ({ mode: "raw", raw: bodyText }),
      };
    },
    set body(value: unknown) {
      bodyText =
        typeof value === "object" && value !== null && "raw" in value ? String(value.raw) : String(value ?? "");
    },
    addHeader: (header: unknown) => requestHeaders.add(header),
    upsertHeader: (header: unknown) => requestHeaders.upsert(header),
    removeHeader: (name: unknown) => requestHeaders.remove(name),
    getHeaders: () => requestHeaders.toObject(),
    addQueryParams: (params: unknown) => url.addQueryParams(params),
    removeQueryParams: (names: unknown) => url.removeQueryParams(names),
    toJSON: () => ({
      method: request.method,
      url: url.toString(),
      header: request.headers.map((h) => ({ ...h })),
      body: { mode: "raw", raw: bodyText },
    }),
  };

  const declareTest = (name: unknown, fn: unknown): void => {
    const slot: { result: TestResult | null } = { result: null };
    const testName = String(name);
    slots.push(slot);
    const pass = () => {
      slot.result = { name: testName, passed: true, error: null };
    };
    const fail = (reason: unknown) => {
      slot.result = { name: testName, passed: false, error: failureText(reason) };
    };
    if (typeof fn !== "function") {
      pass();
      return;
    }
    try {
      const returned: unknown = fn();
      if (
        returned !== null &&
        (typeof returned === "object" || typeof returned === "function") &&
        typeof (returned as { then?: unknown }).then === "function"
      ) {
        track(Promise.resolve(returned as PromiseLike<unknown>).then(pass, fail));
      } else {
        pass();
      }
    } catch (e) {
      fail(e);
    }
  };
  const test = Object.assign(declareTest, {
    skip(name: unknown): void {
      slots.push({ result: { name: `${String(name)} (skipped)`, passed: true, error: null } });
    },
  });

  const sendRequest = (spec: unknown, callback?: unknown): Promise<unknown> | undefined => {
    const sent = (async () => {
      if (!services.sendRequest) throw new Error("pm.sendRequest is not available here");
      const answer = await services.sendRequest(toHttpRequest(spec, substitute));
      return responseObject(copyResponse(answer), libraries);
    })();
    if (typeof callback === "function") {
      track(
        sent.then(
          (answer) => (callback as (error: unknown, response?: unknown) => unknown)(null, answer),
          (error: unknown) =>
            (callback as (error: unknown, response?: unknown) => unknown)(
              error instanceof Error ? error : new Error(failureText(error)),
            ),
        ),
      );
      return undefined;
    }
    // Awaited or not, the script waits for it; a rejection is the awaiting script's to handle.
    track(sent.catch(() => undefined));
    return sent;
  };

  const pmResponse = response ? responseObject(response, libraries) : null;
  const setNextRequest = (target: unknown): void => {
    nextRequest = target === null || target === undefined ? null : String(target);
  };
  const location = Object.assign([...(input.location ?? [])], {
    current: (input.location ?? [])[Math.max(0, (input.location ?? []).length - 1)] ?? String(input.requestName ?? ""),
  });

  const pm = {
    info: {
      eventName: phase === "tests" ? "test" : "prerequest",
      requestName: String(input.requestName ?? ""),
      requestId: input.requestId ?? "",
      iteration: input.iteration ?? 0,
      iterationCount: input.iterationCount ?? 1,
    },
    environment: environmentScope,
    globals: globalsScope,
    variables: requestScope,
    collectionVariables: collectionScope ?? requestScope,
    iterationData: iterationScope,
    request: pmRequest,
    response: pmResponse,
    cookies: pmResponse ? pmResponse.cookies : cookieList([]),
    test,
    expect: chai.expect,
    sendRequest,
    visualizer: {
      set(template: unknown, data?: unknown, options?: unknown): void {
        let cloned: unknown;
        try {
          cloned = JSON.parse(JSON.stringify(data ?? null)) as unknown;
        } catch {
          cloned = valueToText(data);
        }
        visualization = { template: String(template ?? ""), data: cloned, options: options ?? null };
      },
      clear(): void {
        visualization = null;
      },
    },
    execution: {
      skipRequest(): void {
        skipRequest = true;
      },
      setNextRequest,
      location,
    },
  };

  const write =
    (level: ScriptLogLevel) =>
    (...args: unknown[]): void => {
      logs.push({ level, phase, message: args.map(valueToText).join(" ") });
    };
  const scriptConsole = {
    log: write("log"),
    info: write("info"),
    warn: write("warn"),
    error: write("error"),
    debug: write("log"),
  };

  const responseHeaders = (): Record<string, string> => {
    const out: Record<string, string> = {};
    for (const h of response?.headers ?? []) out[h.key] = h.value;
    return out;
  };
  const postman = {
    setEnvironmentVariable: environmentScope.set,
    getEnvironmentVariable: environmentScope.get,
    clearEnvironmentVariable: environmentScope.unset,
    clearEnvironmentVariables: environmentScope.clear,
    setGlobalVariable: globalsScope.set,
    getGlobalVariable: globalsScope.get,
    clearGlobalVariable: globalsScope.unset,
    clearGlobalVariables: globalsScope.clear,
    getResponseHeader: (name: unknown) => response?.headers.find((h) => sameName(h.key, String(name)))?.value,
    getResponseCookie: (name: unknown) => {
      const cookie = response?.cookies.find((c) => c.name === String(name));
      return cookie ? { ...cookie } : undefined;
    },
    setNextRequest,
  };

  // Timers the script starts; it ends only once they have fired or been cleared.
  const timers = new Map<unknown, () => void>();
  const startTimer = (repeat: boolean, fn: unknown, ms: unknown, args: unknown[]): unknown => {
    let finish!: () => void;
    const done = new Promise<void>((resolve) => {
      finish = resolve;
    });
    const run = () => {
      try {
        if (typeof fn === "function") (fn as (...a: unknown[]) => void)(...args);
      } catch (error) {
        lateFailure ??= { error };
      }
      if (!repeat) {
        timers.delete(id);
        finish();
      }
    };
    const id: unknown = repeat ? setInterval(run, Number(ms) || 0) : setTimeout(run, Number(ms) || 0);
    timers.set(id, () => {
      (repeat ? clearInterval : clearTimeout)(id as ReturnType<typeof setTimeout>);
      timers.delete(id);
      finish();
    });
    track(done);
    return id;
  };
  const stopTimer = (id: unknown): void => timers.get(id)?.();

  const requireModule = (name: unknown): unknown => libraries.require(name);
  const legacyRequest = {
    get url() {
      return url.toString();
    },
    get method() {
      return request.method;
    },
    get headers() {
      return requestHeaders.toObject();
    },
    get data() {
      return bodyText;
    },
    name: String(input.requestName ?? ""),
    id: input.requestId ?? "",
  };

  let error: string | null = null;
  try {
    installStringHas();
    await libraries.load(librariesUsedBy(code));
    const xml2js = libraries.get("xml2js") as
      { parseString(text: string, options: object, done: (error: unknown, result: unknown) => void): void } | undefined;
    const globals: Record<GlobalName, unknown> = {
      pm,
      console: scriptConsole,
      chai,
      require: requireModule,
      postman,
      tests: legacyTests,
      responseBody: response ? response.body : undefined,
      responseCode: response ? { code: response.code, name: response.status } : undefined,
      responseTime: response ? response.responseTime : undefined,
      responseHeaders: response ? responseHeaders() : undefined,
      responseCookies: response ? response.cookies.map((c) => ({ ...c })) : undefined,
      request: legacyRequest,
      environment: Object.fromEntries(environment),
      globals: Object.fromEntries(globalValues),
      data: { ...iterationData },
      iteration: input.iteration ?? 0,
      _: libraries.get("lodash"),
      CryptoJS: libraries.get("crypto-js"),
      cheerio: libraries.get("cheerio"),
      tv4: libraries.get("tv4"),
      xml2Json: (text: unknown) => {
        if (!xml2js) throw new Error("xml2Json is not loaded");
        let result: unknown = {};
        // With async off the parser answers before parseString returns.
        xml2js.parseString(String(text), { explicitArray: false, async: false, trim: true }, (failure, parsed) => {
          if (failure) throw failure instanceof Error ? failure : new Error(String(failure));
          result = parsed;
        });
        return result;
      },
      setTimeout: (fn: unknown, ms?: unknown, ...args: unknown[]) => startTimer(false, fn, ms, args),
      setInterval: (fn: unknown, ms?: unknown, ...args: unknown[]) => startTimer(true, fn, ms, args),
      clearTimeout: stopTimer,
      clearInterval: stopTimer,
    };
    const body = compileScript(code);
    await body(...GLOBAL_NAMES.map((name) => globals[name]));
    // Tests, requests and timers may start more of their kind, so wait until none is left.
    while (pending.size > 0 && lateFailure === null) await Promise.race([...pending].map((p) => p.done));
    if (lateFailure !== null) throw (lateFailure as { error: unknown }).error;
  } catch (e) {
    error = failureText(e);
  } finally {
    for (const stop of [...timers.values()]) stop();
  }

  // Read the results now: tests still pending after a failure are dropped.
  const tests: TestResult[] = [];
  for (const slot of slots) if (slot.result) tests.push(slot.result);
  for (const key of Object.keys(legacyTests)) {
    let passed: boolean;
    try {
      passed = Boolean(legacyTests[key]);
    } catch {
      passed = false;
    }
    tests.push({ name: key, passed, error: passed ? null : "expected truthy value" });
  }

  const output: ScriptOutput = {
    error,
    tests,
    logs,
    environmentSet: Object.fromEntries(environmentChanges.set),
    environmentUnset: [...environmentChanges.unset],
    variables: Object.fromEntries(variables),
    request: {
      method: request.method,
      url: url.toString(),
      headers: request.headers.map((h) => ({ ...h })),
      body: bodyText,
    },
    visualization,
  };
  if (separateGlobals) {
    output.globalsSet = Object.fromEntries(globalsChanges.set);
    output.globalsUnset = [...globalsChanges.unset];
  }
  if (separateCollection) {
    output.collectionVariablesSet = Object.fromEntries(collectionChanges.set);
    output.collectionVariablesUnset = [...collectionChanges.unset];
  }
  if (skipRequest) output.skipRequest = true;
  if (nextRequest !== undefined) output.nextRequest = nextRequest;
  return output;
}

/** Older scripts test response text with `responseBody.has("…")`. */
function installStringHas(): void {
  const proto = String.prototype as unknown as Record<string, unknown>;
  if (typeof proto.has === "function") return;
  Object.defineProperty(String.prototype, "has", {
    value: function has(this: string, part: unknown) {
      return this.includes(String(part));
    },
    writable: true,
    configurable: true,
    enumerable: false,
  });
}
