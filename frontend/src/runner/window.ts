// The collection runner in the window: one run at a time, its live progress,
// its result, "Run failed again", keeping the variables it changed, and saving
// its reports. The run itself is `runCollection`, the same as `vantory run`.

import { create } from "zustand";
import { backend, cancelBackendRequest, hasDesktopBackend, httpSender } from "../bridge/backend";
import { runScript } from "../script/runScript";
import { levelOf, rowValues } from "../scopes/resolve";
import { differences } from "../store/logic/scopes";
import { selectActiveEnvironment } from "../store/selectors";
import type { AppState } from "../store/store";
import { findNode, nodeKind, pathToNode, type Collection, type FolderNode } from "../tree/tree";
import { jsonReport } from "./reporters/json";
import { junitReport } from "./reporters/junit";
import { runCollection, type RunnerDeps } from "./run";
import type { RunTarget } from "./plan";
import type { DataRow, RunExecution, RunItem, RunResult } from "./types";

export interface WindowRunOptions {
  /** The collection or folder to run. */
  targetId: string;
  iterations: number;
  delayMs: number;
  data: DataRow[];
  persistVariables: boolean;
  /** Only these requests (by id), as "Run failed again" asks; absent runs them all. */
  only?: readonly string[];
}

export type RunStatus = "idle" | "running" | "done";

export interface RunSession {
  status: RunStatus;
  name: string;
  items: RunItem[];
  iterations: number;
  /** The request in flight, if any. */
  current: RunItem | null;
  executions: RunExecution[];
  result: RunResult | null;
  /** The options of the last run, for "Run failed again". */
  last: WindowRunOptions | null;
}

const IDLE: RunSession = {
  status: "idle",
  name: "",
  items: [],
  iterations: 0,
  current: null,
  executions: [],
  result: null,
  last: null,
};

export const useRunSession = create<RunSession>(() => IDLE);

let controller: AbortController | null = null;

/** The store's parts a run reads and writes. */
export type RunnerStore = Pick<
  AppState,
  | "collections"
  | "environments"
  | "activeEnvironmentId"
  | "globals"
  | "settings"
  | "applyEnvironmentChanges"
  | "applyGlobalsChanges"
  | "applyCollectionVariableChanges"
>;

export const windowDeps = (): RunnerDeps => ({
  sender: httpSender(),
  cancel: cancelBackendRequest,
  runScript: (input, signal) => runScript(input, signal),
});

/** The target with only the chosen requests left in it, folders kept for their scopes. */
function onlyRequests(target: RunTarget, ids: ReadonlySet<string>): RunTarget {
  const keep = (node: FolderNode["children"][number]): FolderNode["children"][number] | null => {
    if (node.kind === "request") return ids.has(node.id) ? node : null;
    const children = node.children.map(keep).filter((child) => child !== null);
    return children.length > 0 ? { ...node, children } : null;
  };
  return { ...target, children: target.children.map(keep).filter((child) => child !== null) };
}

/** Runs the collection or folder; settles with the result, or null when the target is gone. */
export async function startRun(
  store: () => RunnerStore,
  options: WindowRunOptions,
  deps: RunnerDeps = windowDeps(),
): Promise<RunResult | null> {
  const state = store();
  const node = findNode(state.collections, options.targetId);
  const trail = pathToNode(state.collections, options.targetId);
  if (!node || nodeKind(node) === "request" || trail === undefined) return null;
  controller?.abort();
  const own = new AbortController();
  controller = own;

  const above = trail.map((id) => levelOf(findNode(state.collections, id) as Collection | FolderNode));
  let target = node as RunTarget;
  if (options.only) target = onlyRequests(target, new Set(options.only));
  const environment = selectActiveEnvironment(state);
  const environmentValues = Object.fromEntries((environment?.variables ?? []).map((v) => [v.key, v.value]));
  const globalValues = Object.fromEntries(state.globals.map((v) => [v.key, v.value]));
  const collection = (trail.length > 0 ? findNode(state.collections, trail[0]) : node) as Collection;
  const collectionBefore = rowValues(collection.variables);

  useRunSession.setState({ ...IDLE, status: "running", name: node.name, last: options });
  const result = await runCollection(
    {
      target,
      parents: above.map((level) => level.name),
      above,
      environment: environmentValues,
      environmentName: environment?.name ?? "",
      globals: globalValues,
      iterations: options.iterations,
      data: options.data,
      delayMs: options.delayMs,
      persistVariables: options.persistVariables,
      settings: {
        requestTimeoutMs: state.settings.requestTimeoutMs,
        followRedirects: state.settings.followRedirects,
        verifySsl: state.settings.verifySsl,
      },
      signal: own.signal,
    },
    deps,
    (event) => {
      if (controller !== own) return;
      if (event.type === "start") useRunSession.setState({ items: event.items, iterations: event.iterations });
      else if (event.type === "request") useRunSession.setState({ current: event.item });
      else if (event.type === "execution")
        useRunSession.setState((session) => ({ executions: [...session.executions, event.execution], current: null }));
    },
  );
  if (controller === own) {
    controller = null;
    useRunSession.setState({ status: "done", current: null, result });
  }
  if (options.persistVariables) {
    const now = store();
    const env = differences(environmentValues, result.environment);
    if (environment) now.applyEnvironmentChanges(env.set, env.unset);
    const globals = differences(globalValues, result.globals);
    now.applyGlobalsChanges(globals.set, globals.unset);
    const changes = differences(collectionBefore, result.collectionVariablesById?.[collection.id] ?? collectionBefore);
    now.applyCollectionVariableChanges(collection.id, changes.set, changes.unset);
  }
  return result;
}

/** Stops the run in progress. */
export function stopRun(): void {
  controller?.abort();
}

/** Forgets the last run. */
export function clearRun(): void {
  if (controller === null) useRunSession.setState(IDLE);
}

/** The ids of the requests that failed (an error or a failed test) in a result. */
export function failedRequestIds(result: RunResult): string[] {
  const ids = new Set<string>();
  for (const execution of result.executions)
    if (execution.error !== null || execution.tests.some((test) => !test.passed)) ids.add(execution.item.id);
  return [...ids];
}

/** Percent of the run done, from 0 to 100. */
export function progressPercent(session: Pick<RunSession, "items" | "iterations" | "executions" | "status">): number {
  if (session.status === "done") return 100;
  const total = session.items.length * session.iterations;
  return total === 0 ? 0 : Math.min(100, Math.round((session.executions.length / total) * 100));
}

export const JSON_REPORT_NAME = "vantory-report.json";
export const JUNIT_REPORT_NAME = "vantory-junit.xml";

/** Saves a report through the save dialog (a download in an ordinary browser); the path, or null when cancelled. */
export async function saveReport(result: RunResult, format: "json" | "junit"): Promise<string | null> {
  const name = format === "json" ? JSON_REPORT_NAME : JUNIT_REPORT_NAME;
  const text = format === "json" ? jsonReport(result) : junitReport(result);
  if (hasDesktopBackend()) return backend.SaveResponseToFile(name, text, "text", "Save run report");
  const url = URL.createObjectURL(
    new Blob([text], { type: format === "json" ? "application/json" : "application/xml" }),
  );
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.click();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return name;
}
