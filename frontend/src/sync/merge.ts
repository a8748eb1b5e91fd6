// Merges of the cloud form of a workspace document. Pure: no store, no bridge.
//
// Everything here works on JSON-shaped data matched by `id`. The three-way merge
// keeps every change made on either side; where both sides changed the same
// thing the local side wins. Without a base snapshot nothing can be known to be
// deleted, so the two-way merge only ever adds.

/** A value as it comes out of JSON.parse (plus undefined, which means "absent"). */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue | undefined };

type Item = Record<string, unknown>;
type Resolve<T> = (base: T, remote: T, local: T) => T;

/** Most history entries a merge keeps. */
export const HISTORY_LIMIT = 100;

function isObject(value: unknown): value is Item {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The list itself, or the empty list for anything that is not one. */
export function asList<T = unknown>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

// ---------------------------------------------------------------------------
// Canonical comparison

/**
 * The canonical text of a value: objects with their keys sorted and undefined
 * members left out, undefined written as null. Two values are the same exactly
 * when their canonical texts are equal. `sameJson` answers that without
 * building the texts; this is the definition it is tested against.
 */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (isObject(value)) {
    const keys = Object.keys(value)
      .filter((key) => value[key] !== undefined)
      .sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`).join(",")}}`;
  }
  return JSON.stringify(value) ?? "null";
}

/** Reduces a non-container to the JSON text it would be written as. */
function scalarText(value: unknown): string {
  switch (typeof value) {
    case "string":
      return JSON.stringify(value);
    case "number":
      return Number.isFinite(value) ? String(value) : "null";
    case "boolean":
      return value ? "true" : "false";
    default:
      return JSON.stringify(value) ?? "null";
  }
}

/**
 * Structural equality with the meaning of `canonicalJson`: key order never
 * matters, undefined equals null, and a member holding null differs from an
 * absent member. Stops at the first difference and skips shared subtrees, so
 * comparing two nearly equal documents costs one walk at most.
 */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  const aList = Array.isArray(a);
  const bList = Array.isArray(b);
  if (aList || bList) {
    if (!aList || !bList || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  const aObject = isObject(a);
  const bObject = isObject(b);
  if (aObject || bObject) {
    if (!aObject || !bObject) return false;
    // for…in is markedly faster than Object.keys here; records are plain
    // objects, so it sees exactly their own keys.
    let count = 0;
    for (const key in a) {
      const value = a[key];
      if (value === undefined) continue;
      count++;
      const other = Object.hasOwn(b, key) ? b[key] : undefined;
      if (other === undefined || !sameJson(value, other)) return false;
    }
    for (const key in b) if (b[key] !== undefined) count--;
    return count === 0;
  }
  return scalarText(a) === scalarText(b);
}

// ---------------------------------------------------------------------------
// Lists matched by id

/** The id that matches an item across the sides; items without a text id have none. */
function idOf(item: unknown): string | undefined {
  if (!isObject(item)) return undefined;
  const id = item.id;
  return typeof id === "string" ? id : undefined;
}

/**
 * All items of `first` in order, then the items of `second` whose id is not in
 * `first`. Items without an id cannot be matched; one from `second` is added
 * unless `first` already holds an identical one.
 */
export function unionById<T>(first: readonly T[], second: readonly T[]): T[] {
  const ids = new Set<string>();
  const anonymous: T[] = [];
  for (const item of first) {
    const id = idOf(item);
    if (id === undefined) anonymous.push(item);
    else ids.add(id);
  }
  const result = first.slice();
  for (const item of second) {
    const id = idOf(item);
    if (id === undefined ? anonymous.some((other) => sameJson(other, item)) : ids.has(id)) continue;
    if (id !== undefined) ids.add(id);
    result.push(item);
  }
  return result;
}

function timestampOf(entry: unknown): number {
  const time = isObject(entry) ? entry.timestamp : undefined;
  return typeof time === "number" && Number.isFinite(time) ? time : 0;
}

/** Both histories, newest first, the local copy where an entry is on both sides, cut to 100. */
export function mergeHistory<T>(remote: readonly T[], local: readonly T[]): T[] {
  const union = unionById(local, remote);
  // Array.prototype.sort is stable, so entries of equal time keep the union's order.
  return union.sort((a, b) => timestampOf(b) - timestampOf(a)).slice(0, HISTORY_LIMIT);
}

/** Indexes a list by id; the first item of an id counts, as ids are unique in a sound document. */
function indexById<T>(list: readonly T[]): Map<string, T> {
  const index = new Map<string, T>();
  for (const item of list) {
    const id = idOf(item);
    if (id !== undefined && !index.has(id)) index.set(id, item);
  }
  return index;
}

const keepLocal = <T>(_base: T, _remote: T, local: T): T => local;

/**
 * Three-way merge of two lists against their common base, matching items by id.
 * The local ids come first in local order, then the remote-only ids in remote
 * order. An item changed on one side only takes that side; an item changed on
 * both goes to `resolve` (the local item by default). An item removed on one
 * side stays removed unless the other side changed it.
 */
export function mergeById<T>(
  base: readonly T[],
  remote: readonly T[],
  local: readonly T[],
  resolve: Resolve<T> = keepLocal,
): T[] {
  const baseIndex = indexById(base);
  const remoteIndex = indexById(remote);
  const localIndex = indexById(local);
  const result: T[] = [];
  const seen = new Set<string>();

  const pick = (id: string): T | undefined => {
    const b = baseIndex.get(id);
    const r = remoteIndex.get(id);
    const l = localIndex.get(id);
    if (l !== undefined && r !== undefined) {
      if (b === undefined || sameJson(r, b)) return l;
      if (sameJson(l, b)) return r;
      return resolve(b, r, l);
    }
    if (l !== undefined) return b === undefined || !sameJson(l, b) ? l : undefined;
    if (r !== undefined) return b === undefined || !sameJson(r, b) ? r : undefined;
    return undefined;
  };

  for (const item of local) {
    const id = idOf(item);
    if (id === undefined) {
      // Nothing can match an item without an id; keeping it loses nothing.
      result.push(item);
      continue;
    }
    if (seen.has(id)) continue;
    seen.add(id);
    const merged = pick(id);
    if (merged !== undefined) result.push(merged);
  }
  for (const item of remote) {
    const id = idOf(item);
    if (id === undefined) {
      if (!local.some((other) => idOf(other) === undefined && sameJson(other, item))) result.push(item);
      continue;
    }
    if (seen.has(id)) continue;
    seen.add(id);
    const merged = pick(id);
    if (merged !== undefined) result.push(merged);
  }
  return result;
}

/** Told of each key both sides changed to different values, where the local value was kept. */
export type FieldConflict = (key: string, theirs: unknown, ours: unknown) => void;

/**
 * Merges one item field by field: a copy of the local item in which every key
 * the local side left as it was in the base takes the remote value (added,
 * changed or removed). Keys changed locally keep the local value. Skipped keys
 * keep the local value; the caller merges them itself.
 */
export function mergeFields<T extends object>(
  base: T | null | undefined,
  remote: T,
  local: T,
  skipped: readonly string[] = [],
  onConflict?: FieldConflict,
): T {
  const b = (isObject(base) ? base : {}) as Item;
  const r = remote as unknown as Item;
  const l = local as unknown as Item;
  const result: Item = { ...l };
  const consider = (key: string) => {
    if (skipped.includes(key)) return;
    if (!sameJson(l[key], b[key])) {
      if (onConflict && !sameJson(r[key], b[key]) && !sameJson(r[key], l[key])) onConflict(key, r[key], l[key]);
      return;
    }
    if (r[key] === undefined) delete result[key];
    else result[key] = r[key];
  };
  for (const key of Object.keys(l)) consider(key);
  for (const key of Object.keys(r)) if (!Object.prototype.hasOwnProperty.call(l, key)) consider(key);
  return result as T;
}

/** A node of a collection's tree: a folder with children, or a request. */
type TreeNode = { kind?: unknown; children?: unknown };

/** What kind of record a conflict is about. */
export type ConflictKind = "collection" | "folder" | "request" | "environment" | "variable" | "api";

/**
 * A change of the service's side that the merge did not take because the local
 * side changed the same thing: a field of an item, or (field null) the whole item.
 */
export interface MergeConflict {
  kind: ConflictKind;
  /** The item's id. */
  id: string;
  /** The item's name as the local side has it (a variable's key). */
  name: string;
  /** The environment of a variable. */
  parentId?: string;
  field: string | null;
  /** The service's value; undefined when its side has no such field. */
  theirs: unknown;
  ours: unknown;
}

/** Collects the conflicts of a merge. */
export type ConflictSink = (conflict: MergeConflict) => void;

function nameOf(item: unknown, key = "name"): string {
  const value = isObject(item) ? item[key] : undefined;
  return typeof value === "string" ? value : "";
}

function fieldConflicts(
  sink: ConflictSink | undefined,
  kind: ConflictKind,
  local: unknown,
  parentId?: string,
): FieldConflict | undefined {
  if (!sink) return undefined;
  const id = idOf(local) ?? "";
  const name = nameOf(local);
  return (field, theirs, ours) => sink({ kind, id, name, ...(parentId ? { parentId } : {}), field, theirs, ours });
}

/** A resolve that keeps the local item whole and reports the remote one it replaced. */
function keepLocalReporting<T>(sink: ConflictSink | undefined, kind: ConflictKind, parentId?: string): Resolve<T> {
  if (!sink) return keepLocal;
  return (_base, remote, local) => {
    if (!sameJson(remote, local)) {
      const name = kind === "variable" ? nameOf(local, "key") : nameOf(local);
      const where = parentId ? { parentId } : {};
      sink({ kind, id: idOf(local) ?? "", name, ...where, field: null, theirs: remote, ours: local });
    }
    return local;
  };
}

function nodeResolver(sink: ConflictSink | undefined): Resolve<unknown> {
  const resolve = (base: unknown, remote: unknown, local: unknown): unknown => {
    const kinds = [base, remote, local].map((node) => (isObject(node) ? node.kind : undefined));
    if (kinds.every((kind) => kind === "folder")) return mergeContainer(base, remote, local, "folder", sink);
    if (kinds.every((kind) => kind === "request")) {
      return mergeFields(base as object, remote as object, local as object, [], fieldConflicts(sink, "request", local));
    }
    // A folder on one side and a request on the other: the local node stands.
    const kind = isObject(local) && local.kind === "folder" ? "folder" : "request";
    return keepLocalReporting(sink, kind)(base, remote, local);
  };
  return resolve;
}

/** Merges a collection or folder: its own fields, then its children as a tree. */
function mergeContainer<T>(base: T, remote: T, local: T, kind: ConflictKind, sink?: ConflictSink): T {
  const merged = mergeFields(
    base as object,
    remote as object,
    local as object,
    ["children"],
    fieldConflicts(sink, kind, local),
  ) as TreeNode;
  merged.children = mergeNodes(
    asList((base as TreeNode).children),
    asList((remote as TreeNode).children),
    asList((local as TreeNode).children),
    sink,
  );
  return merged as T;
}

/**
 * Three-way merge of a list of tree nodes. Folders changed on both sides merge
 * their fields and their children; requests changed on both sides merge field
 * by field, so edits of different fields both survive.
 */
export function mergeNodes<T>(base: readonly T[], remote: readonly T[], local: readonly T[], sink?: ConflictSink): T[] {
  return mergeById(base, remote, local, nodeResolver(sink) as Resolve<T>);
}

// ---------------------------------------------------------------------------
// Documents

/**
 * The cloud form of a workspace document (schema 1). It carries no active
 * environment and no open/closed tree state; those stay on the device.
 * `globals` is absent in documents written before globals were shared: such a
 * writer changed none, so the merge and the device keep what they have.
 */
export interface CloudDocument<C = unknown, E = unknown, H = unknown, A = unknown, G = unknown> {
  schema: 1;
  collections: C[];
  environments: E[];
  history: H[];
  apis: A[];
  globals?: G[];
}

/** The `parentId` a conflict on a global variable names, beside the environments' ids. */
export const GLOBALS_SCOPE_ID = "globals";

/** Turns whatever the service sent into a document: missing or broken lists become empty. */
export function normalizeCloudDocument(value: unknown): CloudDocument {
  if (!isObject(value)) return { schema: 1, collections: [], environments: [], history: [], apis: [] };
  return {
    schema: 1,
    collections: asList(value.collections),
    environments: asList(value.environments),
    history: asList(value.history),
    apis: asList(value.apis),
    ...(Array.isArray(value.globals) ? { globals: value.globals as unknown[] } : {}),
  };
}

/** Whether two documents hold the same records; a document without globals has none. */
export function sameDocuments(a: CloudDocument, b: CloudDocument): boolean {
  return (
    sameJson(a.collections, b.collections) &&
    sameJson(a.environments, b.environments) &&
    sameJson(a.apis, b.apis) &&
    sameJson(a.history, b.history) &&
    sameJson(a.globals ?? [], b.globals ?? [])
  );
}

export function isEmptyDocument(doc: CloudDocument): boolean {
  return (
    doc.collections.length === 0 &&
    doc.environments.length === 0 &&
    doc.history.length === 0 &&
    doc.apis.length === 0 &&
    (doc.globals?.length ?? 0) === 0
  );
}

function environmentResolver(sink: ConflictSink | undefined): Resolve<unknown> {
  return (base, remote, local) => {
    const merged = mergeFields(
      base as object,
      remote as object,
      local as object,
      ["variables"],
      fieldConflicts(sink, "environment", local),
    ) as Item;
    merged.variables = mergeById(
      asList((base as Item).variables),
      asList((remote as Item).variables),
      asList((local as Item).variables),
      keepLocalReporting(sink, "variable", idOf(local)),
    );
    return merged;
  };
}

/**
 * Three-way merge of the globals' variables, like an environment's. A side
 * without globals (an older writer, an older base) is taken as unchanged.
 */
function mergeGlobals<G>(
  base: readonly G[] | undefined,
  remote: readonly G[] | undefined,
  local: readonly G[] | undefined,
  sink: ConflictSink | undefined,
): { globals?: G[] } {
  if (remote === undefined && local === undefined) return {};
  const before = base ?? [];
  const resolve = keepLocalReporting<G>(sink, "variable", GLOBALS_SCOPE_ID);
  return { globals: mergeById(before, remote ?? before, local ?? before, resolve) };
}

/**
 * Three-way merge of whole documents against the base snapshot. Where both
 * sides changed the same thing the local side wins; `sink` hears of each such
 * case with the service's value.
 */
export function mergeDocuments<C, E, H, A, G>(
  base: CloudDocument<C, E, H, A, G>,
  remote: CloudDocument<C, E, H, A, G>,
  local: CloudDocument<C, E, H, A, G>,
  sink?: ConflictSink,
): CloudDocument<C, E, H, A, G> {
  const collection = (b: C, r: C, l: C): C => mergeContainer(b, r, l, "collection", sink);
  return {
    schema: 1,
    collections: mergeById(base.collections, remote.collections, local.collections, collection),
    environments: mergeById(
      base.environments,
      remote.environments,
      local.environments,
      environmentResolver(sink) as Resolve<E>,
    ),
    history: mergeHistory(remote.history, local.history),
    apis: mergeById(base.apis, remote.apis, local.apis, keepLocalReporting<A>(sink, "api")),
    ...mergeGlobals(base.globals, remote.globals, local.globals, sink),
  };
}

/**
 * The remote list with, for each item the merge kept although the remote side
 * had removed it, the base's own version of that item; `children` names the
 * member of nested lists (a folder's nodes, an environment's variables) that
 * get the same treatment inside items both sides hold.
 */
function keptAgainstRemoval<T>(
  base: readonly T[],
  remote: readonly T[],
  merged: readonly T[],
  children: (item: T) => string | null,
): T[] {
  const remoteIndex = indexById(remote);
  const mergedIndex = indexById(merged);
  const baseIndex = indexById(base);
  const result = remote.map((item) => {
    const id = idOf(item);
    const inMerged = id === undefined ? undefined : mergedIndex.get(id);
    const inBase = id === undefined ? undefined : baseIndex.get(id);
    const key = children(item);
    if (inMerged === undefined || inBase === undefined || key === null) return item;
    const nested = keptAgainstRemoval(
      asList<T>((inBase as Item)[key]),
      asList<T>((item as Item)[key]),
      asList<T>((inMerged as Item)[key]),
      children,
    );
    const own = asList<T>((item as Item)[key]);
    const same = nested.length === own.length && nested.every((child, index) => child === own[index]);
    return same ? item : ({ ...item, [key]: nested } as T);
  });
  for (const item of merged) {
    const id = idOf(item);
    if (id === undefined || remoteIndex.has(id)) continue;
    const inBase = baseIndex.get(id);
    if (inBase !== undefined) result.push(inBase);
  }
  return result;
}

/**
 * The base snapshot once `merged` (the local document merged with `remote`
 * against `base`) is in the store: the remote document, except that an item
 * the merge kept against the remote side's removal (because this side had
 * changed it) keeps its base version. Without it the next merge would see that
 * item as added on both sides and keep this side's copy whole, undoing every
 * change the others made to it since (it was restored elsewhere too).
 */
export function baseAfterMerge<C, E, H, A, G>(
  base: CloudDocument<C, E, H, A, G>,
  remote: CloudDocument<C, E, H, A, G>,
  merged: CloudDocument<C, E, H, A, G>,
): CloudDocument<C, E, H, A, G> {
  const nodeChildren = (item: unknown) => (isObject(item) && Array.isArray(item.children) ? "children" : null);
  const variables = (item: unknown) => (isObject(item) && Array.isArray(item.variables) ? "variables" : null);
  const none = () => null;
  const next: CloudDocument<C, E, H, A, G> = {
    ...remote,
    collections: keptAgainstRemoval(base.collections, remote.collections, merged.collections, nodeChildren),
    environments: keptAgainstRemoval(base.environments, remote.environments, merged.environments, variables),
    apis: keptAgainstRemoval(base.apis, remote.apis, merged.apis, none),
  };
  if (remote.globals !== undefined && merged.globals !== undefined)
    next.globals = keptAgainstRemoval(base.globals ?? [], remote.globals, merged.globals, none);
  return next;
}

/** Two-way merge for when no base snapshot exists: local items, then remote ones; nothing removed. */
export function unionDocuments<C, E, H, A, G>(
  remote: CloudDocument<C, E, H, A, G>,
  local: CloudDocument<C, E, H, A, G>,
): CloudDocument<C, E, H, A, G> {
  return {
    schema: 1,
    collections: unionById(local.collections, remote.collections),
    environments: unionById(local.environments, remote.environments),
    history: mergeHistory(remote.history, local.history),
    apis: unionById(local.apis, remote.apis),
    ...(remote.globals || local.globals ? { globals: unionById(local.globals ?? [], remote.globals ?? []) } : {}),
  };
}

/**
 * Reads a stored base snapshot. Missing, empty, unreadable or non-JSON text
 * gives none, which makes `reconcile` fall back to the two-way merge.
 */
export function parseBaseSnapshot(text: string | null | undefined): CloudDocument | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  try {
    return normalizeCloudDocument(JSON.parse(text));
  } catch {
    return null;
  }
}

/**
 * Settles a push conflict: the three-way merge against the base snapshot
 * (the text of the keyed file "base-${id}", or none when it could not be read),
 * else the two-way merge.
 */
export function reconcile<C, E, H, A, G>(
  baseSnapshot: string | null | undefined,
  remote: CloudDocument<C, E, H, A, G>,
  local: CloudDocument<C, E, H, A, G>,
  sink?: ConflictSink,
): CloudDocument<C, E, H, A, G> {
  const base = parseBaseSnapshot(baseSnapshot) as CloudDocument<C, E, H, A, G> | null;
  return base ? mergeDocuments(base, remote, local, sink) : unionDocuments(remote, local);
}
