// The workspace document as it is saved on this device: reading any stored
// text (version 1 or 2) into a version 2 document, and building the document
// from the store's state and laying a loaded one into it. Pure: the
// controller that loads, saves and switches (controller.ts) calls these.

import type {
  ApiDefinition,
  Environment,
  EnvironmentVariable,
  HistoryEntry,
  Tab,
  WorkspaceDocument,
} from "../store/types";
import { rebasedTab } from "../sync/tabBase";
import { findRequest, type Collection } from "../tree/tree";

export type { WorkspaceDocument };

export const WORKSPACE_VERSION = 2;

/** Storage key of the personal workspace. */
export const LOCAL_KEY = "local";

/** Storage key of a team workspace's local document. */
export function teamWorkspaceKey(id: number | string): string {
  return `team-${id}`;
}

/** Storage key of the last document a cloud workspace was in step with. */
export function baseSnapshotKey(id: number | string): string {
  return `base-${id}`;
}

/**
 * Records that version 1 shipped as sample data; a migration drops them so the
 * user is left with only what they made themselves.
 */
export const VERSION1_SAMPLE_IDS: ReadonlySet<string> = new Set([
  "col_product",
  "col_external",
  "env_dev",
  "env_staging",
  "env_prod",
  "api_product",
  "api_github",
  "api_weather",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "h7",
  "h8",
]);

/**
 * The public placeholder REST service the version 1 samples called. History
 * entries sent to it are sample noise, not the user's work.
 */
export const VERSION1_SAMPLE_SERVICE_URLS: readonly string[] = [
  "https://jsonplaceholder.typicode.com",
  "http://jsonplaceholder.typicode.com",
];

/** The six state keys the document is made of; any other state is never saved. */
export const WORKSPACE_KEYS = [
  "collections",
  "environments",
  "activeEnvironmentId",
  "history",
  "apis",
  "expanded",
  "globals",
] as const;

export type WorkspaceState = Pick<WorkspaceDocument, (typeof WORKSPACE_KEYS)[number]>;

export function emptyWorkspace(): WorkspaceDocument {
  return {
    version: WORKSPACE_VERSION,
    collections: [],
    environments: [],
    activeEnvironmentId: null,
    history: [],
    apis: [],
    expanded: {},
  };
}

/** The document of the store's workspace, with its keys in the order they are written. */
export function workspaceFromState(state: WorkspaceState): WorkspaceDocument {
  return {
    version: WORKSPACE_VERSION,
    collections: state.collections,
    environments: state.environments,
    activeEnvironmentId: state.activeEnvironmentId ?? null,
    history: state.history,
    apis: state.apis,
    expanded: state.expanded,
    // Written only when there are any, so files without globals stay as they were.
    globals: state.globals && state.globals.length > 0 ? state.globals : undefined,
  };
}

/**
 * The state with a loaded document laid in. Open tabs follow their stored
 * requests: a clean tab takes the stored name and draft, a dirty one keeps the
 * user's edits laid over it, and a tab whose request is gone becomes an unsaved request.
 */
export function hydratedState(state: { tabs: Tab[] }, doc: WorkspaceDocument): WorkspaceState & { tabs: Tab[] } {
  let tabsChanged = false;
  const tabs = state.tabs.map((tab): Tab => {
    if (tab.requestId === null) return tab;
    const request = findRequest(doc.collections, tab.requestId);
    // A dirty tab keeps the user's edits over the request as it now stands; its save goes to the request it names.
    if (request) {
      const next = rebasedTab(tab, request);
      tabsChanged ||= next !== tab;
      return next;
    }
    tabsChanged = true;
    return { ...tab, requestId: null };
  });
  const activeEnvironmentId =
    doc.activeEnvironmentId !== null && doc.environments.some((env) => env.id === doc.activeEnvironmentId)
      ? doc.activeEnvironmentId
      : null;
  return {
    collections: doc.collections,
    environments: doc.environments,
    activeEnvironmentId,
    history: doc.history,
    apis: doc.apis,
    expanded: doc.expanded,
    globals: doc.globals ?? [],
    tabs: tabsChanged ? tabs : state.tabs,
  };
}

/** Compact JSON; absent (undefined) members such as a missing `operationKey` are not written. */
export function serializeWorkspace(doc: WorkspaceDocument): string {
  return JSON.stringify(workspaceFromState(doc));
}

export interface ParsedWorkspace {
  workspace: WorkspaceDocument;
  fromVersion: 1 | 2;
}

type Item = Record<string, unknown>;

function isObject(value: unknown): value is Item {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The list with anything that cannot be a record left out. A null inside a
 * hand-edited or damaged file would otherwise break every view that walks the
 * list; when nothing is wrong the same list comes back.
 */
function records<T>(
  list: unknown[],
  fix: (item: Item) => Item = (item) => item,
  keep: (item: Item) => boolean = () => true,
): T[] {
  let changed = false;
  const out: Item[] = [];
  for (const item of list) {
    if (!isObject(item) || !keep(item)) {
      changed = true;
      continue;
    }
    const fixed = fix(item);
    if (fixed !== item) changed = true;
    out.push(fixed);
  }
  return (changed ? out : list) as T[];
}

/** A collection or folder with a `children` list of well-formed nodes. */
function container(item: Item): Item {
  const children = Array.isArray(item.children) ? item.children : [];
  // A node of neither kind cannot be shown or walked; it is left out.
  const fixed = records<Item>(
    children,
    (child) => (child.kind === "folder" ? container(child) : child),
    (child) => child.kind === "folder" || child.kind === "request",
  );
  return fixed === item.children ? item : { ...item, children: fixed };
}

function environment(item: Item): Item {
  const variables = Array.isArray(item.variables) ? item.variables : [];
  const fixed = records<Item>(variables);
  return fixed === item.variables ? item : { ...item, variables: fixed };
}

/** Collections with every damaged node left out; the same list when all is well. */
export function cleanCollections(list: unknown[]): Collection[] {
  return records<Collection>(list, container);
}

/** Environments with damaged variables left out; the same list when all is well. */
export function cleanEnvironments(list: unknown[]): Environment[] {
  return records<Environment>(list, environment);
}

/** The records of a list (history entries, API definition entries), without anything else. */
export function cleanRecords<T>(list: unknown[]): T[] {
  return records<T>(list);
}

function withoutSamples<T>(list: T[]): T[] {
  return list.filter((item) => {
    const id = (item as Item).id;
    return !(typeof id === "string" && VERSION1_SAMPLE_IDS.has(id));
  });
}

function isSampleCall(entry: HistoryEntry): boolean {
  const url = (entry as unknown as Item).url;
  return typeof url === "string" && VERSION1_SAMPLE_SERVICE_URLS.some((base) => url.startsWith(base));
}

/**
 * Reads a stored document. Version 1 and 2 are accepted; version 1 loses the
 * sample data it shipped with. Anything unreadable gives null, and the caller
 * starts an empty workspace.
 */
export function parseWorkspace(text: string): ParsedWorkspace | null {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(raw)) return null;
  const version = raw.version;
  if (version !== 1 && version !== 2) return null;
  if (!Array.isArray(raw.collections) || !Array.isArray(raw.environments)) return null;

  let collections = cleanCollections(raw.collections);
  let environments = cleanEnvironments(raw.environments);
  let history = cleanRecords<HistoryEntry>(Array.isArray(raw.history) ? raw.history : []);
  let apis = cleanRecords<ApiDefinition>(Array.isArray(raw.apis) ? raw.apis : []);
  let activeEnvironmentId = typeof raw.activeEnvironmentId === "string" ? raw.activeEnvironmentId : null;
  const expanded = isObject(raw.expanded) ? (raw.expanded as Record<string, boolean>) : {};
  const globals = Array.isArray(raw.globals) ? cleanRecords<EnvironmentVariable>(raw.globals) : undefined;

  if (version === 1) {
    collections = withoutSamples(collections);
    environments = withoutSamples(environments);
    history = withoutSamples(history).filter((entry) => !isSampleCall(entry));
    apis = withoutSamples(apis);
    if (activeEnvironmentId !== null && VERSION1_SAMPLE_IDS.has(activeEnvironmentId)) activeEnvironmentId = null;
  }

  return {
    workspace: {
      version: WORKSPACE_VERSION,
      collections,
      environments,
      activeEnvironmentId,
      history,
      apis,
      expanded,
      ...(globals ? { globals } : {}),
    },
    fromVersion: version,
  };
}
