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

/** The response given to a test script; `body` is empty for a Base64 body. */
export interface ScriptResponse {
  code: number;
  status: string;
  headers: ScriptHeader[];
  body: string;
  responseTime: number;
  responseSize: number;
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
}

/** Worker → page: send this request for `pm.sendRequest` (a `ScriptRequest`). */
export const SCRIPT_SEND = "vantory:script-send";
/** Page → worker: the answer to one `SCRIPT_SEND`. */
export const SCRIPT_SENT = "vantory:script-sent";

export interface ScriptSendMessage {
  type: typeof SCRIPT_SEND;
  id: number;
  request: ScriptRequest;
}

export interface ScriptSentMessage {
  type: typeof SCRIPT_SENT;
  id: number;
  /** The response, or null with `error` when the request failed. */
  response: ScriptResponse | null;
  error?: string;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

export function isScriptSendMessage(value: unknown): value is ScriptSendMessage {
  return isRecord(value) && value.type === SCRIPT_SEND && typeof value.id === "number" && isRecord(value.request);
}

export function isScriptSentMessage(value: unknown): value is ScriptSentMessage {
  return isRecord(value) && value.type === SCRIPT_SENT && typeof value.id === "number";
}
