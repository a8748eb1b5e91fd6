// Declarations of the script interface for completion and hover in the script
// editors. The editor set-up hands this text to the JavaScript language service
// once, as an extra library under PM_DECLARATIONS_FILE_NAME. It declares only
// what scripts are meant to discover; keep it in step with sandbox.ts.

export const PM_DECLARATIONS_FILE_NAME = "ts:vantory-pm.d.ts";

export const PM_DECLARATIONS = `/** A request or response header. */
interface VantoryHeader {
  key: string;
  value: string;
}

/** Headers of a request or response; names compare without regard to letter case. */
interface VantoryHeaderList {
  /** Value of the first header of that name, or undefined. */
  get(name: string): string | undefined;
  /** Whether a header of that name exists. */
  has(name: string): boolean;
  /** Appends a header, given as { key, value } or as "Name: value". */
  add(header: VantoryHeader | string): void;
  /** Replaces the first header of that name, or appends it. */
  upsert(header: VantoryHeader | string): void;
  /** Removes every header of that name. */
  remove(name: string): void;
  /** Name to value; for repeated names the last wins. */
  toObject(): Record<string, string>;
  /** Calls fn with each header in order. */
  each(fn: (header: VantoryHeader) => void): void;
  /** Copies of all headers. */
  all(): VantoryHeader[];
  /** How many headers there are. */
  count(): number;
}

/** A URL query parameter; value is null for a parameter written without "=". */
interface VantoryQueryParam {
  key: string;
  value: string | null;
}

/** The URL's query parameters, in order; keys compare exactly. */
interface VantoryQueryList {
  /** Value of the first parameter of that key, or undefined. */
  get(key: string): string | null | undefined;
  has(key: string): boolean;
  /** Appends a parameter, given as { key, value } or as "key=value". */
  add(param: VantoryQueryParam | string): void;
  /** Replaces the first parameter of that key, or appends it. */
  upsert(param: VantoryQueryParam | string): void;
  /** Removes every parameter of that key. */
  remove(key: string): void;
  toObject(): Record<string, string | null>;
  each(fn: (param: VantoryQueryParam) => void): void;
  all(): VantoryQueryParam[];
  count(): number;
}

/** A cookie of the response. */
interface VantoryCookie {
  name: string;
  value: string;
  domain: string;
  path: string;
  expires: string;
  httpOnly: boolean;
  secure: boolean;
}

/** Cookies found by name. */
interface VantoryCookieList {
  /** Value of the cookie of that name, or undefined. */
  get(name: string): string | undefined;
  has(name: string): boolean;
  /** The cookie of that name, or undefined. */
  one(name: string): VantoryCookie | undefined;
  toObject(): Record<string, string>;
  each(fn: (cookie: VantoryCookie) => void): void;
  all(): VantoryCookie[];
  count(): number;
}

/** A variable scope. Values are stored as text: objects as JSON. */
interface VantoryVariableScope {
  /** The current value, or undefined. */
  get(name: string): string | undefined;
  /** Stores the value turned into text. */
  set(name: string, value: any): void;
  /** Removes the variable. */
  unset(name: string): void;
  /** Whether the variable exists. */
  has(name: string): boolean;
  /** A copy of all names and values. */
  toObject(): Record<string, string>;
  /** Replaces every {{name}} reference by its value; unknown names stay as written. */
  replaceIn(text: string): string;
  /** Removes every variable of the scope. */
  clear(): void;
}

/** The collection runner's data row of this iteration; read-only. */
interface VantoryIterationData {
  /** The column's value, as the data file holds it. */
  get(name: string): any;
  has(name: string): boolean;
  /** Removes the column for the rest of this request. */
  unset(name: string): void;
  toObject(): Record<string, any>;
  /** Replaces every {{name}} reference by its value; unknown names stay as written. */
  replaceIn(text: string): string;
}

/** Checks on the response; a failed check throws an assertion error. */
interface VantoryResponseAssertions {
  /** Negates the checks that follow. */
  not: VantoryResponseAssertions;
  have: {
    /** A number is compared with the status code, a text with the status reason. */
    status(expected: number | string): void;
    /** The header exists and, when value is given, its first occurrence has exactly that value. */
    header(name: string, value?: string): void;
    /** Without an argument the body is not empty; with one it equals expected exactly. */
    body(expected?: string): void;
    /**
     * Without arguments the body parses as JSON; with a path ("user.tags[0]") the JSON has
     * a value there, equal (deeply) to value when given; with an object the JSON equals it.
     */
    jsonBody(pathOrValue?: string | object, value?: any): void;
    /** The body's JSON is valid against the JSON schema. */
    jsonSchema(schema: object, options?: object): void;
    /** The status code equals code. */
    statusCode(code: number): void;
    /** The status reason equals reason. */
    statusReason(reason: string): void;
    /** The response sets a cookie of that name and, when given, that value. */
    cookie(name: string, value?: string): void;
  };
  be: {
    /** The status code is 2XX. */
    readonly ok: true;
    /** The status code is 2XX. */
    readonly success: true;
    /** The status code is 4XX or 5XX. */
    readonly error: true;
    /** The status code is 4XX. */
    readonly clientError: true;
    /** The status code is 5XX. */
    readonly serverError: true;
    /** The status code is 404. */
    readonly notFound: true;
    /** The status code is 1XX, 3XX, 202, 400, 401, 403 or 429. */
    readonly info: true;
    readonly redirection: true;
    readonly accepted: true;
    readonly badRequest: true;
    readonly unauthorized: true;
    readonly forbidden: true;
    readonly rateLimited: true;
    /** The content type names JSON and the body parses. */
    readonly json: true;
    readonly html: true;
    readonly xml: true;
    /** The body is not empty. */
    readonly withBody: true;
  };
}

/** The request URL. */
interface VantoryUrl {
  /** The current URL. */
  toString(): string;
  /** The current URL. */
  readonly raw: string;
  /** Replaces the URL. */
  update(url: string): void;
  /** "http", "https", or null when the URL names none. */
  protocol: string | null;
  /** Host name labels, such as ["api", "example", "com"]. */
  host: string[];
  port: string | null;
  /** Path segments without the slashes. */
  path: string[];
  /** The query parameters; changes go into the URL. */
  query: VantoryQueryList;
  hash: string | null;
  getHost(): string;
  /** The path with a leading "/". */
  getPath(): string;
  getQueryString(): string;
  getPathWithQuery(): string;
  addQueryParams(params: VantoryQueryParam[] | string): void;
  removeQueryParams(keys: string[] | string): void;
}

/** A response: pm.response, or what pm.sendRequest hands back. */
interface VantoryResponse {
  /** The status code. */
  code: number;
  /** The status reason. */
  status: string;
  /** Milliseconds from sending to the end of the body. */
  responseTime: number;
  /** Body size in bytes. */
  responseSize: number;
  headers: VantoryHeaderList;
  cookies: VantoryCookieList;
  /** The body as text. */
  text(): string;
  /** The body parsed as JSON; throws when it is not JSON. */
  json(): any;
  /** The status reason. */
  reason(): string;
  to: VantoryResponseAssertions;
}

/** A request for pm.sendRequest: a URL, or the parts of a request. */
type VantoryRequestDefinition =
  | string
  | {
      url: string;
      method?: string;
      /** Headers as { key, value } records or as a name-to-value object. */
      header?: VantoryHeader[] | Record<string, string>;
      body?:
        | { mode: "raw"; raw: string | object; options?: { raw?: { language?: string } } }
        | { mode: "urlencoded"; urlencoded: { key: string; value: string }[] }
        | { mode: "formdata"; formdata: { key: string; value: string }[] }
        | { mode: "graphql"; graphql: { query: string; variables?: object | string } };
    };

/** A chai expect assertion. */
interface VantoryAssertion {
  to: VantoryAssertion;
  be: VantoryAssertion;
  been: VantoryAssertion;
  is: VantoryAssertion;
  that: VantoryAssertion;
  which: VantoryAssertion;
  and: VantoryAssertion;
  has: VantoryAssertion;
  have: VantoryAssertion;
  with: VantoryAssertion;
  at: VantoryAssertion;
  of: VantoryAssertion;
  same: VantoryAssertion;
  but: VantoryAssertion;
  does: VantoryAssertion;
  still: VantoryAssertion;
  also: VantoryAssertion;
  not: VantoryAssertion;
  deep: VantoryAssertion;
  nested: VantoryAssertion;
  own: VantoryAssertion;
  ordered: VantoryAssertion;
  any: VantoryAssertion;
  all: VantoryAssertion;
  ok: VantoryAssertion;
  true: VantoryAssertion;
  false: VantoryAssertion;
  null: VantoryAssertion;
  undefined: VantoryAssertion;
  NaN: VantoryAssertion;
  exist: VantoryAssertion;
  empty: VantoryAssertion;
  a(type: string, message?: string): VantoryAssertion;
  an(type: string, message?: string): VantoryAssertion;
  include(value: any, message?: string): VantoryAssertion;
  includes(value: any, message?: string): VantoryAssertion;
  contain(value: any, message?: string): VantoryAssertion;
  contains(value: any, message?: string): VantoryAssertion;
  equal(value: any, message?: string): VantoryAssertion;
  equals(value: any, message?: string): VantoryAssertion;
  eq(value: any, message?: string): VantoryAssertion;
  eql(value: any, message?: string): VantoryAssertion;
  above(value: number, message?: string): VantoryAssertion;
  gt(value: number, message?: string): VantoryAssertion;
  greaterThan(value: number, message?: string): VantoryAssertion;
  least(value: number, message?: string): VantoryAssertion;
  gte(value: number, message?: string): VantoryAssertion;
  below(value: number, message?: string): VantoryAssertion;
  lt(value: number, message?: string): VantoryAssertion;
  lessThan(value: number, message?: string): VantoryAssertion;
  most(value: number, message?: string): VantoryAssertion;
  lte(value: number, message?: string): VantoryAssertion;
  within(start: number, finish: number, message?: string): VantoryAssertion;
  closeTo(expected: number, delta: number, message?: string): VantoryAssertion;
  instanceof(constructor: any, message?: string): VantoryAssertion;
  property(name: string, value?: any, message?: string): VantoryAssertion;
  lengthOf(length: number, message?: string): VantoryAssertion;
  length(length: number, message?: string): VantoryAssertion;
  match(pattern: RegExp, message?: string): VantoryAssertion;
  string(text: string, message?: string): VantoryAssertion;
  keys(...keys: any[]): VantoryAssertion;
  key(...keys: any[]): VantoryAssertion;
  throw(expected?: any, message?: string): VantoryAssertion;
  respondTo(method: string, message?: string): VantoryAssertion;
  satisfy(matcher: (value: any) => boolean, message?: string): VantoryAssertion;
  members(set: any[], message?: string): VantoryAssertion;
  oneOf(list: any[], message?: string): VantoryAssertion;
  change(target: any, property?: string, message?: string): VantoryAssertion;
  increase(target: any, property?: string, message?: string): VantoryAssertion;
  decrease(target: any, property?: string, message?: string): VantoryAssertion;
}

/** The Postman-compatible script interface. */
declare const pm: {
  /** About this run. */
  info: {
    /** "prerequest" in a pre-request script, "test" in a test script. */
    eventName: "prerequest" | "test";
    /** The name of the request's tab. */
    requestName: string;
    /** The collection runner's iteration, from 0; 0 outside the runner. */
    iteration: number;
    /** How many iterations the run has; 1 outside the runner. */
    iterationCount: number;
  };
  /** Variables of the active environment; changes are saved to it. */
  environment: VantoryVariableScope;
  /** Global variables; outside the runner, the same scope as pm.environment. */
  globals: VantoryVariableScope;
  /** Variables of this send only; reading falls back to the data row, the environment and the globals. */
  variables: VantoryVariableScope;
  /** Collection variables; outside the runner, the same scope as pm.variables. */
  collectionVariables: VantoryVariableScope;
  /** The collection runner's data row for this iteration. */
  iterationData: VantoryIterationData;
  /** Cookies of the response (test scripts). */
  cookies: VantoryCookieList;
  /** Sends another request through the app; answers the callback, or the promise when none is given. */
  sendRequest(request: VantoryRequestDefinition, callback: (error: Error | null, response: VantoryResponse) => void): void;
  sendRequest(request: VantoryRequestDefinition): Promise<VantoryResponse>;
  /** Shows data through an HTML template (Handlebars syntax) in the response's Visualize mode. */
  visualizer: {
    set(template: string, data?: object, options?: object): void;
    clear(): void;
  };
  /** Controls of the collection runner. */
  execution: {
    /** In a pre-request script: this request is not sent. */
    skipRequest(): void;
    /** Runs the request of that name or id next; null ends the iteration. */
    setNextRequest(request: string | null): void;
  };
  /** The request; changes apply to this send only. */
  request: {
    /** The method; assigned values are upper-cased. */
    method: string;
    /** The URL; assign a text or call update to change it. */
    get url(): VantoryUrl;
    set url(value: VantoryUrl | string);
    headers: VantoryHeaderList;
    /** Appends a query parameter, given as { key, value } or as "key=value". */
    addQueryParams(params: VantoryQueryParam[] | string): void;
    removeQueryParams(keys: string[] | string): void;
    readonly body: {
      /** The body text when it was read. */
      readonly raw: string;
      /** The current body text. */
      toString(): string;
      /** Replaces the body text. */
      update(text: string): void;
    };
  };
  /** The response. Available in test scripts only; null in pre-request scripts. */
  response: VantoryResponse;
  /** Declares a test; a thrown error or a rejected promise fails it. */
  test(name: string, fn: () => void | Promise<void>): void;
  /** chai's expect; pm.expect(pm.response) takes the response checks too. */
  expect: {
    (value: any, message?: string): VantoryAssertion;
    /** Fails the test with the message. */
    fail(message?: string): never;
  };
};
`;
