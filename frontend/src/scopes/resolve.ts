// How the scopes above a request shape what it sends. Variables resolve
// nearest first: the script's own (`pm.variables`), the data row, the
// request's folders (innermost first), the collection, the environment, then
// the globals. Headers and scripts of the levels above come first; "inherit"
// takes the nearest own authorization. Pure: the send pipeline, the runner in
// the window and `vantory run` all call these.

import { defaultAuth, type KeyValueRow, type RequestAuth, type RequestDraft } from "../request/model";
import type { VariableLike } from "../request/prepare";
import { pathToNode, findNode, nodeKind, type Collection, type FolderNode } from "../tree/tree";
import { scopeAuth, scopeFieldsOf, scopeScript, type ScopeLevel } from "./model";

/** The level a collection or folder record makes. */
export function levelOf(node: Collection | FolderNode): ScopeLevel {
  return {
    id: node.id,
    name: node.name,
    kind: nodeKind(node) === "folder" ? "folder" : "collection",
    fields: scopeFieldsOf(node),
  };
}

/**
 * The collection and folders above a node, outermost first; a collection or
 * folder id includes the node itself. Empty for an id that names nothing
 * (an unsaved request).
 */
export function scopeChain(collections: readonly Collection[], id: string | null): ScopeLevel[] {
  if (id === null) return [];
  const trail = pathToNode(collections, id);
  if (trail === undefined) return [];
  const node = findNode(collections, id);
  const ids = node !== undefined && nodeKind(node) !== "request" ? [...trail, id] : trail;
  const levels: ScopeLevel[] = [];
  for (const levelId of ids) {
    const level = findNode(collections, levelId);
    if (level && nodeKind(level) !== "request") levels.push(levelOf(level as Collection | FolderNode));
  }
  return levels;
}

/** The enabled, named rows of a level as name → value, later rows winning. */
export function rowValues(rows: readonly KeyValueRow[] | undefined): Record<string, string> {
  const values: Record<string, string> = {};
  for (const row of rows ?? []) if (row.enabled !== false && row.key !== "") values[row.key] = row.value;
  return values;
}

/** The folder variables of a chain as one map, the innermost folder winning. */
export function folderValues(chain: readonly ScopeLevel[]): Record<string, string> {
  const values: Record<string, string> = {};
  for (const level of chain) if (level.kind === "folder") Object.assign(values, rowValues(level.fields.variables));
  return values;
}

/** The collection variables of a chain's collection; empty when the chain has none. */
export function collectionValues(chain: readonly ScopeLevel[]): Record<string, string> {
  const collection = chain.findLast((level) => level.kind === "collection");
  return collection ? rowValues(collection.fields.variables) : {};
}

export interface ScopeValues {
  globals?: Record<string, string>;
  environment?: Record<string, string>;
  collection?: Record<string, string>;
  folders?: Record<string, string>;
  data?: Record<string, string>;
  local?: Record<string, string>;
}

/** Every scope's variables as one list for preparation, where the last of a name wins. */
export function resolvedVariables(values: ScopeValues): VariableLike[] {
  const order = [values.globals, values.environment, values.collection, values.folders, values.data, values.local];
  const list: VariableLike[] = [];
  for (const scope of order) for (const [key, value] of Object.entries(scope ?? {})) list.push({ key, value });
  return list;
}

/** The same scopes as one map, nearest first. */
export function resolvedMap(values: ScopeValues): Record<string, string> {
  const map: Record<string, string> = {};
  for (const { key, value } of resolvedVariables(values)) map[key] = value;
  return map;
}

/**
 * The authorization a request sends: its own, or for "inherit" the nearest
 * folder's or collection's own one. Nothing to inherit from sends none.
 */
export function effectiveAuth(auth: RequestAuth, chain: readonly ScopeLevel[]): RequestAuth {
  if (auth.type !== "inherit") return auth;
  for (let i = chain.length - 1; i >= 0; i--) {
    const own = scopeAuth(chain[i]);
    if (own.type !== "inherit") return { ...defaultAuth(), ...own };
  }
  return { ...defaultAuth(), ...auth, type: "none" };
}

/** Where an "inherit" authorization comes from: the nearest level with its own, or null. */
export function authSource(chain: readonly ScopeLevel[]): ScopeLevel | null {
  for (let i = chain.length - 1; i >= 0; i--) if (scopeAuth(chain[i]).type !== "inherit") return chain[i];
  return null;
}

/**
 * The headers a request sends: the collection's, then each folder's, then its
 * own. An enabled header of a nearer level replaces those of the same name
 * (any case) above it.
 */
export function effectiveHeaders(own: readonly KeyValueRow[], chain: readonly ScopeLevel[]): KeyValueRow[] {
  const levels: (readonly KeyValueRow[])[] = [...chain.map((level) => level.fields.headers ?? []), own];
  let result: KeyValueRow[] = [];
  for (const rows of levels) {
    const names = new Set(rows.filter((row) => row.enabled && row.key.trim() !== "").map((r) => r.key.toLowerCase()));
    result = [...result.filter((row) => !names.has(row.key.toLowerCase())), ...rows];
  }
  return result;
}

/** The draft as it is sent under its scopes: inherited authorization and headers applied. */
export function scopedDraft<T extends RequestDraft>(draft: T, chain: readonly ScopeLevel[]): T {
  const auth = effectiveAuth(draft.auth, chain);
  const inherited = chain.some((level) => (level.fields.headers?.length ?? 0) > 0);
  if (auth === draft.auth && !inherited) return draft;
  return { ...draft, auth, headers: inherited ? effectiveHeaders(draft.headers, chain) : draft.headers };
}

export interface ChainScript {
  code: string;
  /** "Collection", "Folder" or "Request", with the level's name. */
  source: string;
}

/** A phase's scripts in the order they run: collection, folders outermost first, the request. */
export function scriptChain(
  chain: readonly ScopeLevel[],
  draft: Pick<RequestDraft, "preRequestScript" | "tests">,
  phase: "pre-request" | "tests",
): ChainScript[] {
  const scripts: ChainScript[] = [];
  for (const level of chain) {
    const code = scopeScript(level.fields, phase);
    if (code.trim() !== "")
      scripts.push({ code, source: `${level.kind === "folder" ? "Folder" : "Collection"} ${level.name}` });
  }
  const own = phase === "pre-request" ? draft.preRequestScript : draft.tests;
  if (own.trim() !== "") scripts.push({ code: own, source: "Request" });
  return scripts;
}

/** Where a variable comes from: the globals, the active environment, or a collection or folder. */
export type VariableSource =
  { kind: "globals" } | { kind: "environment" | "collection" | "folder"; id: string; name: string };

/** One scope's variables as a request sees them. */
export interface VariableLayer {
  source: VariableSource;
  rows: readonly { key: string; value: string; secret?: boolean }[];
}

/**
 * The scopes a request's variables come from, widest first as a send resolves
 * them (a later layer wins): the globals, the active environment, the
 * collection, then its folders outermost first. Disabled and unnamed rows of a
 * collection or folder do not count, as at send time.
 */
export function variableLayers(
  globals: readonly { key: string; value: string; secret?: boolean }[],
  environment:
    { id: string; name: string; variables: readonly { key: string; value: string; secret?: boolean }[] } | undefined,
  chain: readonly ScopeLevel[],
): VariableLayer[] {
  const layers: VariableLayer[] = [{ source: { kind: "globals" }, rows: globals }];
  if (environment)
    layers.push({
      source: { kind: "environment", id: environment.id, name: environment.name },
      rows: environment.variables,
    });
  for (const level of chain) {
    const rows = (level.fields.variables ?? []).filter((row) => row.enabled !== false && row.key !== "");
    layers.push({ source: { kind: level.kind, id: level.id, name: level.name }, rows });
  }
  return layers;
}

/** The layers as the scope values of a send. */
export function layerValues(layers: readonly VariableLayer[]): ScopeValues {
  const values: Required<Pick<ScopeValues, "globals" | "environment" | "collection" | "folders">> = {
    globals: {},
    environment: {},
    collection: {},
    folders: {},
  };
  const slot = { globals: "globals", environment: "environment", collection: "collection", folder: "folders" } as const;
  for (const layer of layers) {
    const target = values[slot[layer.source.kind]];
    for (const row of layer.rows) target[row.key] = row.value;
  }
  return values;
}

/** What a workspace holds that variables resolve from. */
export interface VariableScopes {
  globals: readonly { key: string; value: string; secret?: boolean }[];
  environments: readonly {
    id: string;
    name: string;
    variables: readonly { key: string; value: string; secret?: boolean }[];
  }[];
  activeEnvironmentId: string | null;
}

/**
 * The layers a request under `chain` resolves its variables from. Sending and
 * the editors' marks both read them here, so they agree on the order.
 */
export function workspaceLayers(scopes: VariableScopes, chain: readonly ScopeLevel[]): VariableLayer[] {
  const environment = scopes.environments.find((env) => env.id === scopes.activeEnvironmentId);
  return variableLayers(scopes.globals, environment, chain);
}

export interface SendScopes {
  collections: readonly Collection[];
  globals: readonly VariableLike[];
  /** The active environment's variables. */
  environment: readonly VariableLike[];
}

function mapOf(variables: readonly VariableLike[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const variable of variables) map[variable.key] = variable.value;
  return map;
}

/**
 * A request as it goes out under its scopes, before any script runs: the
 * inherited authorization and headers applied, with every scope's variables.
 * What code snippets show and what OAuth 2.0 tokens are fetched for.
 */
export function requestAsSent<T extends RequestDraft>(
  draft: T,
  requestId: string | null,
  scopes: SendScopes,
): { draft: T; variables: VariableLike[] } {
  const levels = scopeChain(scopes.collections, requestId);
  return {
    draft: scopedDraft(draft, levels),
    variables: resolvedVariables({
      globals: mapOf(scopes.globals),
      environment: mapOf(scopes.environment),
      collection: collectionValues(levels),
      folders: folderValues(levels),
    }),
  };
}
