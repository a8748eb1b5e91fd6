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
