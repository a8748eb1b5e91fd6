// Runs a collection or folder: every request in tree order, for each iteration,
// through the same preparation and sending as a single send (send/execute), with
// its pre-request and test scripts in the sandbox. Scripts may skip a request or
// pick the next one; the run may stop at the first failure (bail). Collaborators
// that reach outside (HTTP, scripts, timers) come in as `RunnerDeps`, so the
// window, the command line and the tests run the same code.

import type { HttpSender } from "../bridge/backend";
import type { RequestDraft } from "../request/model";
import { activeRows, prepareRequest, type VariableLike } from "../request/prepare";
import { replaceDynamicVariables } from "../script/dynamicVariables";
import type { ScriptInput, ScriptLog, ScriptOutput, ScriptVisualization, TestResult } from "../script/types";
import { executeRequest } from "../send/execute";
import { mergeScriptRequest, scriptRequestView, scriptResponseView } from "../send/records";
import type { ReceivedResponse } from "../store/types";
import type { ScopeLevel } from "../scopes/model";
import { folderValues, resolvedVariables, rowValues, scopedDraft, scriptChain } from "../scopes/resolve";
import { runScriptChain } from "../scopes/scripts";
import { rowFor } from "./data";
import { findNext, planRequests, type PlannedRequest, type RunTarget } from "./plan";
import type {
  DataRow,
  ExecutionResponse,
  RunEvent,
  RunExecution,
  RunResult,
  RunSettings,
  RunStop,
  RunTotals,
} from "./types";

export const PRE_REQUEST_ERROR_PREFIX = "Pre-request script error: ";
export const TEST_SCRIPT_ERROR = "Test script error";
/** Response bodies kept in a result are cut here; the full body is only the scripts'. */
export const RESPONSE_BODY_LIMIT = 64 * 1024;

export interface RunOptions {
  target: RunTarget;
  /** Names above the target when it is a folder (its collection and folders). */
  parents?: string[];
  /** The scopes above the target when it is a folder (its collection and folders), outermost first. */
  above?: ScopeLevel[];
  environment?: Record<string, string>;
  environmentName?: string;
  globals?: Record<string, string>;
  /** Collection variables over those the target's collection holds (a Postman file's `variable`). */
  collectionVariables?: Record<string, string>;
  /** Iterations to run; defaults to the number of data rows, else 1. */
  iterations?: number;
  data?: DataRow[];
  /** Pause between two requests, in milliseconds. */
  delayMs?: number;
  /** Stop at the first failed test or request error. */
  bail?: boolean;
  /** Whether the caller should keep the variables' final values; the run itself always carries them along. */
  persistVariables?: boolean;
  settings?: Partial<RunSettings>;
  signal?: AbortSignal;
}

export interface RunnerDeps {
  /** The backend's sender; null sends from the page (the UI in an ordinary browser). */
  sender: HttpSender | null;
  cancel: (id: string) => void;
  runScript: (input: ScriptInput, signal: AbortSignal) => Promise<ScriptOutput>;
  sleep?: (ms: number, signal: AbortSignal) => Promise<void>;
  now?: () => number;
  fetch?: typeof fetch;
}

const DEFAULT_SETTINGS: RunSettings = { requestTimeoutMs: 30_000, followRedirects: true, verifySsl: true };

const defaultSleep = (ms: number, signal: AbortSignal) =>
  new Promise<void>((resolve) => {
    if (signal.aborted || ms <= 0) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener("abort", done, { once: true });
  });

function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

function dataText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value === undefined || value === null) return "";
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

/** The draft with every dynamic reference ({{$guid}}, …) replaced by a fresh value. */
function withDynamicValues(draft: RequestDraft): RequestDraft {
  const d = replaceDynamicVariables;
  const rows = (list: RequestDraft["params"]) => list.map((row) => ({ ...row, key: d(row.key), value: d(row.value) }));
  return {
    ...draft,
    url: d(draft.url),
    params: rows(draft.params),
    headers: rows(draft.headers),
    auth: {
      ...draft.auth,
      bearerToken: d(draft.auth.bearerToken),
      basicUsername: d(draft.auth.basicUsername),
      basicPassword: d(draft.auth.basicPassword),
      apiKeyValue: d(draft.auth.apiKeyValue),
    },
    body: {
      ...draft.body,
      json: d(draft.body.json),
      raw: d(draft.body.raw),
      formData: rows(draft.body.formData),
      urlencoded: rows(draft.body.urlencoded),
    },
  };
}

/** The URL as a script sees it: the draft's URL with its active parameters, unsubstituted. */
function scriptUrl(draft: RequestDraft): string {
  const query = activeRows(draft.params)
    .map((row) => `${row.key}=${row.value}`)
    .join("&");
  if (query === "") return draft.url;
  const hash = draft.url.indexOf("#");
  const base = hash < 0 ? draft.url : draft.url.slice(0, hash);
  const fragment = hash < 0 ? "" : draft.url.slice(hash);
  const separator = !base.includes("?") ? "?" : base.endsWith("?") || base.endsWith("&") ? "" : "&";
  return base + separator + query + fragment;
}

function applyChanges(target: Map<string, string>, set?: Record<string, string>, unset?: readonly string[]): void {
  for (const name of unset ?? []) target.delete(name);
  for (const [name, value] of Object.entries(set ?? {})) target.set(name, value);
}

function keptResponse(response: ReceivedResponse): ExecutionResponse {
  const text = response.bodyEncoding === "text" ? response.body : "";
  return {
    status: response.status,
    statusText: response.statusText,
    headers: response.headers,
    body: text.length > RESPONSE_BODY_LIMIT ? text.slice(0, RESPONSE_BODY_LIMIT) : text,
    bodyTruncated: text.length > RESPONSE_BODY_LIMIT || response.truncated,
    contentType: response.contentType,
    timeMs: response.timeMs,
    sizeBytes: response.sizeBytes,
  };
}

export function totalsOf(executions: readonly RunExecution[], iterations: number): RunTotals {
  let requests = 0;
  let failedRequests = 0;
  let skippedRequests = 0;
  let tests = 0;
  let failedTests = 0;
  let timeSum = 0;
  let timed = 0;
  for (const execution of executions) {
    if (execution.skipped) skippedRequests += 1;
    else requests += 1;
    if (execution.error !== null) failedRequests += 1;
    tests += execution.tests.length;
    failedTests += execution.tests.filter((t) => !t.passed).length;
    if (execution.response) {
      timeSum += execution.response.timeMs;
      timed += 1;
    }
  }
  return {
    iterations,
    requests,
    failedRequests,
    skippedRequests,
    tests,
    failedTests,
    averageResponseMs: timed === 0 ? 0 : Math.round(timeSum / timed),
  };
}

/** Whether a result should make a caller report failure: a failed test or a request error. */
export function runFailed(result: RunResult): boolean {
  return result.totals.failedRequests > 0 || result.totals.failedTests > 0;
}

/** Runs the target; never throws: failures end up in the executions. */
export async function runCollection(
  options: RunOptions,
  deps: RunnerDeps,
  onEvent: (event: RunEvent) => void = () => {},
): Promise<RunResult> {
  const now = deps.now ?? (() => Date.now());
  const sleep = deps.sleep ?? defaultSleep;
  const settings: RunSettings = { ...DEFAULT_SETTINGS, ...options.settings };
  const signal = options.signal ?? new AbortController().signal;
  const data = options.data ?? [];
  const iterations = Math.max(1, Math.floor(options.iterations ?? 0) || (data.length > 0 ? data.length : 1));
  const planned = planRequests(options.target, options.parents ?? [], options.above ?? []);
  const items = planned.map(({ id, name, path }) => ({ id, name, path }));

  const environment = new Map(Object.entries(options.environment ?? {}));
  const globals = new Map(Object.entries(options.globals ?? {}));
  // Each collection's variables, by its id, seeded from its rows when a request of it first runs.
  const collections = new Map<string, Map<string, string>>();
  const firstCollection = [...(options.above ?? []), ...(planned[0]?.scopes ?? [])].findLast(
    (l) => l.kind === "collection",
  );
  const seedCollection = (level: ScopeLevel | undefined): Map<string, string> => {
    const key = level?.id ?? "";
    let values = collections.get(key);
    if (values === undefined) {
      values = new Map(Object.entries(rowValues(level?.fields.variables)));
      if (level === firstCollection || level === undefined)
        for (const [name, value] of Object.entries(options.collectionVariables ?? {})) values.set(name, value);
      collections.set(key, values);
    }
    return values;
  };
  const targetCollection = seedCollection(firstCollection);
  const executions: RunExecution[] = [];
  const startedAt = now();
  let stop: RunStop = "completed";
  let sequence = 0;

  onEvent({ type: "start", name: options.target.name, items, iterations });

  const baseInput = (planned: PlannedRequest, iteration: number, row: DataRow) => ({
    requestName: planned.name,
    requestId: planned.id,
    iteration,
    iterationCount: iterations,
    iterationData: row,
    location: [...planned.path, planned.name],
    environmentName: options.environmentName,
  });

  /** Runs a script and folds its changes into the run's variables. */
  const script = async (input: ScriptInput, collection: Map<string, string>): Promise<ScriptOutput> => {
    const output = await deps.runScript(
      {
        ...input,
        environment: Object.fromEntries(environment),
        globals: Object.fromEntries(globals),
        collectionVariables: Object.fromEntries(collection),
      },
      signal,
    );
    applyChanges(environment, output.environmentSet, output.environmentUnset);
    applyChanges(globals, output.globalsSet, output.globalsUnset);
    applyChanges(collection, output.collectionVariablesSet, output.collectionVariablesUnset);
    return output;
  };

  /** Runs one request; answers the execution and where to go next (undefined: the next in order). */
  const runOne = async (
    item: PlannedRequest,
    iteration: number,
    row: DataRow,
  ): Promise<{ execution: RunExecution; next: string | null | undefined }> => {
    let draft: RequestDraft = item.node;
    const collection = seedCollection(item.scopes.findLast((level) => level.kind === "collection"));
    const folders = folderValues(item.scopes);
    const logs: ScriptLog[] = [];
    const tests: TestResult[] = [];
    let scoped: Record<string, string> = {};
    let next: string | null | undefined;
    let visualization: ScriptVisualization | null = null;
    const execution = (fields: Partial<RunExecution>): RunExecution => ({
      sequence,
      iteration,
      item: { id: item.id, name: item.name, path: item.path },
      request: { method: draft.method, url: draft.url },
      response: null,
      error: null,
      skipped: false,
      tests,
      logs,
      visualization,
      ...fields,
    });

    const preRequest = scriptChain(item.scopes, draft, "pre-request");
    if (preRequest.length > 0) {
      const view = { ...scriptRequestView(draft), url: scriptUrl(draft) };
      const output = await runScriptChain(preRequest, { request: view, variables: {} }, (code, state) =>
        script(
          {
            ...baseInput(item, iteration, row),
            phase: "pre-request",
            code,
            request: state.request,
            response: null,
            environment: {},
            variables: state.variables,
            folderVariables: folders,
          },
          collection,
        ),
      );
      logs.push(...output.logs);
      scoped = output.variables;
      if (output.nextRequest !== undefined) next = output.nextRequest;
      if (output.visualization) visualization = output.visualization;
      if (output.error !== null)
        return { execution: execution({ error: PRE_REQUEST_ERROR_PREFIX + output.error }), next };
      if (output.skipRequest) return { execution: execution({ skipped: true }), next };
      // A script that changed the URL owns the query it shows; otherwise the rows stay as they are.
      const urlChanged = output.request.url !== view.url;
      draft = mergeScriptRequest(draft, { ...output.request, url: urlChanged ? output.request.url : draft.url });
      if (urlChanged) draft = { ...draft, params: [] };
    }

    const variables: VariableLike[] = resolvedVariables({
      globals: Object.fromEntries(globals),
      environment: Object.fromEntries(environment),
      collection: Object.fromEntries(collection),
      folders,
      data: Object.fromEntries(Object.entries(row).map(([key, value]) => [key, dataText(value)])),
      local: scoped,
    });
    const sent = withDynamicValues(scopedDraft(draft, item.scopes));
    const request = { method: sent.method, url: prepareRequest(sent, variables).url };
    let response: ReceivedResponse;
    try {
      response = await executeRequest(sent, variables, signal, settings, {
        sender: deps.sender,
        cancel: deps.cancel,
        fetch: deps.fetch,
      });
    } catch (error) {
      return { execution: execution({ request, error: failureMessage(error) }), next };
    }

    const testScripts = scriptChain(item.scopes, draft, "tests");
    if (testScripts.length > 0) {
      const view = { ...scriptRequestView(draft), url: scriptUrl(draft) };
      const output = await runScriptChain(testScripts, { request: view, variables: scoped }, (code, state) =>
        script(
          {
            ...baseInput(item, iteration, row),
            phase: "tests",
            code,
            request: state.request,
            response: { ...scriptResponseView(response), cookies: response.cookies },
            environment: {},
            variables: state.variables,
            folderVariables: folders,
          },
          collection,
        ),
      );
      logs.push(...output.logs);
      tests.push(...output.tests);
      if (output.error !== null) tests.push({ name: TEST_SCRIPT_ERROR, passed: false, error: output.error });
      if (output.nextRequest !== undefined) next = output.nextRequest;
      if (output.visualization) visualization = output.visualization;
    }
    return { execution: execution({ request, response: keptResponse(response), visualization }), next };
  };

  outer: for (let iteration = 0; iteration < iterations; iteration++) {
    onEvent({ type: "iteration", iteration });
    const row = rowFor(data, iteration);
    let index = 0;
    while (index < planned.length) {
      if (signal.aborted) {
        stop = "cancelled";
        break outer;
      }
      if (sequence > 0 && (options.delayMs ?? 0) > 0) await sleep(options.delayMs ?? 0, signal);
      if (signal.aborted) {
        stop = "cancelled";
        break outer;
      }
      const item = planned[index];
      onEvent({ type: "request", iteration, item: { id: item.id, name: item.name, path: item.path }, sequence });
      const { execution, next } = await runOne(item, iteration, row);
      if (signal.aborted && execution.response === null) {
        stop = "cancelled";
        break outer;
      }
      executions.push(execution);
      sequence += 1;
      onEvent({ type: "execution", execution });
      if (options.bail && (execution.error !== null || execution.tests.some((t) => !t.passed))) {
        stop = "bailed";
        break outer;
      }
      if (next === null) break;
      if (next === undefined) {
        index += 1;
        continue;
      }
      const target = findNext(planned, next);
      if (target < 0) {
        // The name matches nothing: like a stop, but say why.
        execution.logs.push({ level: "warn", phase: "tests", message: `setNextRequest: no request named "${next}"` });
        break;
      }
      index = target;
    }
  }

  const result: RunResult = {
    name: options.target.name,
    startedAt,
    finishedAt: now(),
    stop,
    totals: totalsOf(executions, iterations),
    executions,
    environment: Object.fromEntries(environment),
    globals: Object.fromEntries(globals),
    collectionVariables: Object.fromEntries(targetCollection),
    collectionVariablesById: Object.fromEntries(
      [...collections].filter(([id]) => id !== "").map(([id, values]) => [id, Object.fromEntries(values)]),
    ),
    persistVariables: options.persistVariables ?? false,
  };
  onEvent({ type: "done", result });
  return result;
}
