// The collection runner's records: what a run is asked to do, what it reports
// while it runs, and the result it hands back. Plain, JSON-shaped data.

import type { ScriptLog, ScriptVisualization, TestResult } from "../script/types";

/** A request of the run, in run order, with the folders that hold it. */
export interface RunItem {
  id: string;
  name: string;
  /** Names of the collection and folders above the request, outermost first. */
  path: string[];
}

export interface RunSettings {
  requestTimeoutMs: number;
  followRedirects: boolean;
  verifySsl: boolean;
}

/** One data row of an iteration: column name to value as the data file holds it. */
export type DataRow = Record<string, unknown>;

export interface ExecutionResponse {
  status: number;
  statusText: string;
  headers: { key: string; value: string }[];
  /** The body as text, at most `RESPONSE_BODY_LIMIT` characters of it. */
  body: string;
  bodyTruncated: boolean;
  contentType: string;
  timeMs: number;
  sizeBytes: number;
}

/** One request as the run met it: sent, failed, or skipped by its pre-request script. */
export interface RunExecution {
  /** Position in the run, from 0. */
  sequence: number;
  /** Iteration, from 0. */
  iteration: number;
  item: RunItem;
  /** Method and URL as sent (variables substituted); the draft's when nothing was sent. */
  request: { method: string; url: string };
  response: ExecutionResponse | null;
  /** Why the request could not be sent or its pre-request script failed; null otherwise. */
  error: string | null;
  skipped: boolean;
  tests: TestResult[];
  logs: ScriptLog[];
  visualization: ScriptVisualization | null;
}

export type RunStop = "completed" | "bailed" | "cancelled";

export interface RunTotals {
  iterations: number;
  requests: number;
  failedRequests: number;
  skippedRequests: number;
  tests: number;
  failedTests: number;
  /** Mean response time of the requests that got a response; 0 when none did. */
  averageResponseMs: number;
}

export interface RunResult {
  /** The collection or folder run. */
  name: string;
  startedAt: number;
  finishedAt: number;
  stop: RunStop;
  totals: RunTotals;
  executions: RunExecution[];
  /** Variables at the end of the run; the caller keeps them only when `persistVariables` was asked. */
  environment: Record<string, string>;
  globals: Record<string, string>;
  collectionVariables: Record<string, string>;
  /** The final collection variables of every collection the run met, by collection id. */
  collectionVariablesById?: Record<string, Record<string, string>>;
  persistVariables: boolean;
}

export type RunEvent =
  | { type: "start"; name: string; items: RunItem[]; iterations: number }
  | { type: "iteration"; iteration: number }
  | { type: "request"; iteration: number; item: RunItem; sequence: number }
  | { type: "execution"; execution: RunExecution }
  | { type: "done"; result: RunResult };
