// Builds the `pm` interface and the other script globals over copies of a
// `ScriptInput`, runs the script and collects a `ScriptOutput`. Plain module:
// the worker wraps it, and tests run it directly in Node.

import * as chai from "chai";
import type {
  ScriptHeader,
  ScriptInput,
  ScriptLog,
  ScriptLogLevel,
  ScriptOutput,
  ScriptPhase,
  ScriptRequest,
  ScriptResponse,
  TestResult,
} from "./types";

/** The same `{{name}}` reference the request preparation substitutes. */
const REFERENCE = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;

type ScriptBody = (...args: unknown[]) => Promise<unknown>;
const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor as new (
  ...parts: string[]
) => ScriptBody;

/** Parameter names of the script body; they shadow the worker's own globals. */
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
] as const;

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
function headerList(headers: ScriptHeader[]) {
  const find = (name: unknown) => {
    const wanted = String(name);
    return headers.findIndex((h) => sameName(h.key, wanted));
  };
  return {
    get(name: unknown): string | undefined {
      const index = find(name);
      return index < 0 ? undefined : headers[index].value;
    },
    has(name: unknown): boolean {
      return find(name) >= 0;
    },
    add(header: unknown): void {
      headers.push(toHeader(header));
    },
    upsert(header: unknown): void {
      const next = toHeader(header);
      const index = find(next.key);
      if (index < 0) headers.push(next);
      else headers[index] = next;
    },
    remove(name: unknown): void {
      const wanted = String(name);
      for (let i = headers.length - 1; i >= 0; i--) {
        if (sameName(headers[i].key, wanted)) headers.splice(i, 1);
      }
    },
    toObject(): Record<string, string> {
      const out: Record<string, string> = {};
      for (const h of headers) out[h.key] = h.value;
      return out;
    },
    each(fn: (header: ScriptHeader) => void): void {
      for (const h of [...headers]) fn({ ...h });
    },
    all(): ScriptHeader[] {
      return headers.map((h) => ({ ...h }));
    },
  };
}

function toMap(record: Record<string, string> | null | undefined): Map<string, string> {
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

function copyResponse(response: ScriptResponse): ScriptResponse {
  return {
    code: Number(response.code),
    status: String(response.status ?? ""),
    headers: copyHeaders(response.headers),
    body: String(response.body ?? ""),
    responseTime: Number(response.responseTime),
    responseSize: Number(response.responseSize),
  };
}

function parsesAsJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

/** `pm.response`: the response fields, its header list, and the `to.have` / `to.be` checks. */
function responseObject(response: ScriptResponse) {
  const { code, status, body } = response;
  const headers = headerList(response.headers);
  const codeCheck = (message: string, assert: (a: Chai.Assertion) => void) => () => {
    assert(chai.expect(code, `${message} but got ${code}`));
    return true;
  };
  const be = {};
  const checks: Record<string, () => boolean> = {
    ok: codeCheck("expected response code to be 2XX", (a) => a.to.be.within(200, 299)),
    success: codeCheck("expected response code to be 2XX", (a) => a.to.be.within(200, 299)),
    error: codeCheck("expected response code to be 4XX or 5XX", (a) => a.to.be.at.least(400)),
    clientError: codeCheck("expected response code to be 4XX", (a) => a.to.be.within(400, 499)),
    serverError: codeCheck("expected response code to be 5XX", (a) => a.to.be.at.least(500)),
    notFound: codeCheck("expected response code to be 404", (a) => a.to.equal(404)),
  };
  for (const [name, check] of Object.entries(checks)) {
    Object.defineProperty(be, name, { get: check, enumerable: true });
  }
  const have = {
    status(expected: unknown): void {
      if (typeof expected === "number") {
        chai
          .expect(code, `expected response to have status code ${expected} but got ${code}`)
          .to.equal(expected);
      } else {
        chai
          .expect(status, `expected response to have status reason '${plainString(expected)}' but got '${status}'`)
          .to.equal(expected);
      }
    },
    header(name: unknown, value?: unknown): void {
      const wanted = String(name);
      chai.expect(headers.has(wanted), `expected response to have header ${wanted}`).to.be.true;
      if (value !== undefined) {
        const expected = String(value);
        const actual = headers.get(wanted);
        chai.expect(actual, `expected header ${wanted} to be '${expected}' but got '${actual}'`).to.equal(expected);
      }
    },
    body(expected?: unknown): void {
      if (expected === undefined) {
        chai.expect(body, "expected response to have a body").to.not.be.empty;
      } else {
        chai.expect(body, "expected response body to match").to.equal(expected);
      }
    },
    jsonBody(): void {
      chai.expect(parsesAsJson(body), "expected response body to be valid JSON").to.be.true;
    },
  };
  return {
    code,
    status,
    responseTime: response.responseTime,
    responseSize: response.responseSize,
    headers,
    text: () => body,
    json: (): unknown => JSON.parse(body),
    to: { have, be },
  };
}

/** What a script may ask of the app outside its worker. */
export interface ScriptServices {
  /**
   * Sends a request through the app's own engine (the worker itself has no
   * network). Without it, `pm.sendRequest` throws "pm.sendRequest is not supported yet".
   */
  sendRequest?: (request: ScriptRequest) => Promise<ScriptResponse>;
}

export const SEND_REQUEST_UNSUPPORTED = "pm.sendRequest is not supported yet";

/** `pm.sendRequest`'s first argument as a request: a URL, or `{ url, method, header, body }`. */
export function sendRequestOf(spec: unknown): ScriptRequest {
  if (typeof spec === "string") return { method: "GET", url: spec, headers: [], body: "" };
  if (spec === null || typeof spec !== "object") throw new TypeError("pm.sendRequest needs a URL or a request object");
  const record = spec as { url?: unknown; method?: unknown; header?: unknown; headers?: unknown; body?: unknown };
  const headers: ScriptHeader[] = [];
  const given = record.header ?? record.headers;
  if (Array.isArray(given)) for (const header of given) headers.push(toHeader(header));
  else if (given !== null && typeof given === "object") {
    for (const [key, value] of Object.entries(given as Record<string, unknown>)) headers.push({ key, value: String(value) });
  }
  let body = "";
  const rawBody = record.body;
  if (typeof rawBody === "string") {
    body = rawBody;
  } else if (rawBody !== null && typeof rawBody === "object") {
    const b = rawBody as { mode?: unknown; raw?: unknown; urlencoded?: unknown };
    if (b.mode === "urlencoded" && Array.isArray(b.urlencoded)) {
      body = b.urlencoded
        .map((row) => toHeader(row))
        .map((row) => `${encodeURIComponent(row.key)}=${encodeURIComponent(row.value)}`)
        .join("&");
      if (!headers.some((h) => sameName(h.key, "Content-Type"))) {
        headers.push({ key: "Content-Type", value: "application/x-www-form-urlencoded" });
      }
    } else if (b.mode === undefined || b.mode === "raw") {
      body = b.raw == null ? "" : String(b.raw);
    } else {
      throw new TypeError(`pm.sendRequest cannot send a ${plainString(b.mode)} body`);
    }
  }
  return {
    method: record.method == null ? "GET" : String(record.method).toUpperCase(),
    url: String(record.url ?? ""),
    headers,
    body,
  };
}

/** Runs one script over copies of its input; never throws. */
export async function executeScript(input: ScriptInput, services: ScriptServices = {}): Promise<ScriptOutput> {
  const phase: ScriptPhase = input.phase === "tests" ? "tests" : "pre-request";
  const environment = toMap(input.environment);
  const variables = toMap(input.variables);
  const request = copyRequest(input.request);
  const response = input.response ? copyResponse(input.response) : null;

  const logs: ScriptLog[] = [];
  const environmentSet = new Map<string, string>();
  const environmentUnset = new Set<string>();
  // One slot per declared test, reserved up front so results keep declaration
  // order; a slot whose result is still null is pending.
  const slots: { result: TestResult | null }[] = [];
  const pending = new Set<Promise<void>>();
  const legacyTests: Record<string, unknown> = {};
  let callbackFailure: unknown;

  const lookup = (name: string) => variables.get(name) ?? environment.get(name);
  const replaceIn = (text: unknown): unknown =>
    typeof text === "string" ? text.replace(REFERENCE, (whole, name: string) => lookup(name) ?? whole) : text;

  const environmentScope = {
    get: (name: unknown) => environment.get(String(name)),
    set(name: unknown, value: unknown): void {
      const key = String(name);
      const text = valueToText(value);
      environment.set(key, text);
      environmentSet.set(key, text);
      environmentUnset.delete(key);
    },
    unset(name: unknown): void {
      const key = String(name);
      environment.delete(key);
      environmentSet.delete(key);
      environmentUnset.add(key);
    },
    has: (name: unknown) => environment.has(String(name)),
    toObject: () => Object.fromEntries(environment),
    replaceIn,
  };

  const requestScope = {
    get: (name: unknown) => lookup(String(name)),
    set(name: unknown, value: unknown): void {
      variables.set(String(name), valueToText(value));
    },
    unset(name: unknown): void {
      variables.delete(String(name));
    },
    has: (name: unknown) => variables.has(String(name)) || environment.has(String(name)),
    toObject: () => ({ ...Object.fromEntries(environment), ...Object.fromEntries(variables) }),
    replaceIn,
  };

  const requestHeaders = headerList(request.headers);
  const pmRequest = {
    get method() {
      return request.method;
    },
    set method(value: unknown) {
      request.method = String(value).toUpperCase();
    },
    get url(): unknown {
      return {
        toString: () => request.url,
        get raw() {
          return request.url;
        },
        update(url: unknown) {
          request.url = String(url);
        },
      };
    },
    set url(value: unknown) {
      request.url = String(value);
    },
    get headers() {
      return requestHeaders;
    },
    get body() {
      return {
        raw: request.body,
        toString: () => request.body,
        update(text: unknown) {
          request.body = String(text);
        },
      };
    },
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
        const settled: Promise<void> = Promise.resolve(returned as PromiseLike<unknown>)
          .then(pass, fail)
          .finally(() => pending.delete(settled));
        pending.add(settled);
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

  const pm = {
    info: {
      eventName: phase === "tests" ? "test" : "prerequest",
      requestName: String(input.requestName ?? ""),
    },
    environment: environmentScope,
    globals: environmentScope,
    variables: requestScope,
    collectionVariables: requestScope,
    request: pmRequest,
    response: response ? responseObject(response) : null,
    test,
    expect: (value: unknown, message?: string) => chai.expect(value, message),
    /**
     * Sends through the app's engine; answers the response as `pm.response`
     * reads it, to the callback `(error, response)` if given, else as a promise.
     * The script's run waits for every request it sent.
     */
    sendRequest(spec: unknown, callback?: unknown): Promise<ReturnType<typeof responseObject>> | undefined {
      const send = services.sendRequest;
      if (!send) throw new Error(SEND_REQUEST_UNSUPPORTED);
      const sent = Promise.resolve()
        .then(() => send(sendRequestOf(spec)))
        .then((answer) => responseObject(copyResponse(answer)));
      const waitFor = (work: Promise<unknown>) => {
        const settled: Promise<void> = work.then(
          () => undefined,
          () => undefined,
        );
        pending.add(settled);
        void settled.finally(() => pending.delete(settled));
      };
      if (typeof callback !== "function") {
        waitFor(sent);
        return sent;
      }
      const done = callback as (error: Error | null, response: unknown) => unknown;
      waitFor(
        sent.then(
          (answer) => done(null, answer),
          (reason: unknown) => done(isErrorObject(reason) ? reason : new Error(failureText(reason)), undefined),
        ).catch((reason: unknown) => {
          // A failure inside the callback is the script's failure.
          callbackFailure ??= reason;
        }),
      );
      return undefined;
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

  const postman = {
    setEnvironmentVariable: environmentScope.set,
    getEnvironmentVariable: environmentScope.get,
    clearEnvironmentVariable: environmentScope.unset,
    setGlobalVariable: environmentScope.set,
    getGlobalVariable: environmentScope.get,
  };

  const requireModule = (name: unknown): unknown => {
    if (name === "chai") return chai;
    throw new Error(`require('${plainString(name)}') is not supported`);
  };

  const globals: Record<(typeof GLOBAL_NAMES)[number], unknown> = {
    pm,
    console: scriptConsole,
    chai,
    require: requireModule,
    postman,
    tests: legacyTests,
    responseBody: response ? response.body : undefined,
    responseCode: response ? { code: response.code, name: response.status } : undefined,
    responseTime: response ? response.responseTime : undefined,
  };

  let error: string | null = null;
  try {
    const body = new AsyncFunction(...GLOBAL_NAMES, String(input.code ?? ""));
    await body(...GLOBAL_NAMES.map((name) => globals[name]));
    // Tests may declare further tests while they run, so wait until none is left.
    while (pending.size > 0) await Promise.all(pending);
    if (callbackFailure !== undefined) throw callbackFailure;
  } catch (e) {
    error = failureText(e);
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

  return {
    error,
    tests,
    logs,
    environmentSet: Object.fromEntries(environmentSet),
    environmentUnset: [...environmentUnset],
    variables: Object.fromEntries(variables),
    request: { ...request, headers: request.headers.map((h) => ({ ...h })) },
  };
}
