// The script worker's messages. Everything here is plain, cloneable data: the
// page posts one `ScriptInput` to a fresh worker and gets one `ScriptOutput` back.

export type ScriptPhase = "pre-request" | "tests";

export interface ScriptHeader {
  key: string;
  value: string;
}

/** The request as a script sees and changes it. */
export interface ScriptRequest {
  method: string;
  url: string;
  headers: ScriptHeader[];
  body: string;
}

/** A cookie as the backend reports it. */
export interface ScriptCookie {
  name: string;
  value: string;
  domain: string;
  path: string;
  expires: string;
  httpOnly: boolean;
  secure: boolean;
}

/** The response given to a test script; `body` is empty for a Base64 body. */
export interface ScriptResponse {
  code: number;
  status: string;
  headers: ScriptHeader[];
  body: string;
  responseTime: number;
  responseSize: number;
  /** The response's cookies; when absent they are read from its Set-Cookie headers. */
  cookies?: ScriptCookie[];
}

/** A request a script sends itself with `pm.sendRequest`, ready for the wire. */
export interface ScriptHttpRequest {
  method: string;
  url: string;
  headers: ScriptHeader[];
  /** Body text, or null when nothing is sent. */
  body: string | null;
  /** Multipart fields, or null when the body is not a form. */
  formFields: ScriptHeader[] | null;
}

/** What a script run may ask of its host while it runs. */
export interface ScriptServices {
  /** Sends a request through the app's HTTP engine; rejects with the engine's message. */
  sendRequest?(request: ScriptHttpRequest): Promise<ScriptResponse>;
}

/** The result of `pm.visualizer.set`, shown by the response viewer's Visualize mode. */
export interface ScriptVisualization {
  template: string;
  data: unknown;
  options: unknown;
}

export interface ScriptInput {
  phase: ScriptPhase;
  code: string;
  requestName: string;
  request: ScriptRequest;
  /** null in the pre-request phase. */
  response: ScriptResponse | null;
  environment: Record<string, string>;
  /** Request-scoped variables; empty for the pre-request phase. */
  variables: Record<string, string>;
  /** The collection runner's data row of this iteration; `pm.iterationData`. */
  iterationData?: Record<string, unknown>;
  /** Globals as a scope of their own; without them `pm.globals` is the environment. */
  globals?: Record<string, string>;
  /** Collection variables as a scope of their own; without them `pm.collectionVariables` is `pm.variables`. */
  collectionVariables?: Record<string, string>;
  /** Variables of the folders above the request, the innermost winning; read-only to scripts. */
  folderVariables?: Record<string, string>;
  /** The environment's name, `pm.environment.name`. */
  environmentName?: string;
  /** Where the runner is: the request's id, iteration (from 0) and iteration count. */
  requestId?: string;
  iteration?: number;
  iterationCount?: number;
  /** Names of the folders holding the request and the request's own name, outermost first. */
  location?: string[];
}

export interface TestResult {
  name: string;
  passed: boolean;
  /** null when passed. */
  error: string | null;
}

export type ScriptLogLevel = "log" | "info" | "warn" | "error";

export interface ScriptLog {
  level: ScriptLogLevel;
  phase: ScriptPhase;
  message: string;
}

export interface ScriptOutput {
  error: string | null;
  /** In declaration order, then one per property of the legacy `tests` object. */
  tests: TestResult[];
  logs: ScriptLog[];
  /** Final value per name; a name is never in both this and `environmentUnset`. */
  environmentSet: Record<string, string>;
  environmentUnset: string[];
  variables: Record<string, string>;
  request: ScriptRequest;
  /** Changes of the separate scopes, present only when the input had them. */
  globalsSet?: Record<string, string>;
  globalsUnset?: string[];
  collectionVariablesSet?: Record<string, string>;
  collectionVariablesUnset?: string[];
  /** The last `pm.visualizer.set`, or null after `clear` or when none was made. */
  visualization?: ScriptVisualization | null;
  /** `pm.execution.skipRequest()` was called in a pre-request script. */
  skipRequest?: boolean;
  /** `pm.execution.setNextRequest`: a request name or id, null to stop; absent when not called. */
  nextRequest?: string | null;
}

/** A worker's request to its page while a script runs (`pm.sendRequest`). */
export interface ScriptSendMessage {
  kind: "sendRequest";
  id: number;
  request: ScriptHttpRequest;
}

/** The page's answer to a `ScriptSendMessage`: the response, or the failure's message. */
export interface ScriptSendReply {
  kind: "sendResult";
  id: number;
  response: ScriptResponse | null;
  error: string | null;
}
