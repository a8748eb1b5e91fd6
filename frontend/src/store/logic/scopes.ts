// The decisions of the scope actions: a collection's or folder's own
// variables, authorization, headers and scripts, the globals, and how scripts'
// and runs' changes to collection variables and globals are stored.

import type { KeyValueRow } from "../../request/model";
import type { ScopeFields } from "../../scopes/model";
import { findNode, nodeKind, updateNode, type Collection } from "../../tree/tree";
import type { StoreData } from "../state";
import type { EnvironmentVariable } from "../types";
import { UNCHANGED, canEdit, changed, makeId, type IdMaker, type Outcome } from "./outcome";

type ScopeState = Pick<StoreData, "collections" | "activeWorkspace">;

/** Lays the fields over the collection's or folder's own scope; a request or a viewer changes nothing. */
export function updateScope(state: ScopeState, id: string, fields: Partial<ScopeFields>): Outcome {
  const node = findNode(state.collections, id);
  if (node === undefined || nodeKind(node) === "request" || !canEdit(state)) return UNCHANGED;
  const index = state.collections.findIndex((collection) => collection.id === id);
  if (index >= 0) {
    const collections = state.collections.slice();
    collections[index] = { ...collections[index], ...fields };
    return changed({ collections });
  }
  return changed({
    collections: updateNode(state.collections, id, (folder) => ({ ...folder, ...fields }) as typeof folder),
  });
}

/** Rows with the changes: unset names removed, set names given their value, new names appended. */
export function changedRows<T extends { key: string; value: string }>(
  rows: readonly T[],
  values: Record<string, string>,
  unset: readonly string[],
  make: (key: string, value: string) => T,
): T[] | null {
  const removed = new Set(unset);
  let differs = false;
  const next: T[] = [];
  for (const row of rows) {
    if (removed.has(row.key) && !(row.key in values)) {
      differs = true;
      continue;
    }
    if (row.key in values && values[row.key] !== row.value) {
      next.push({ ...row, value: values[row.key] });
      differs = true;
    } else next.push(row);
  }
  const present = new Set(next.map((row) => row.key));
  for (const [key, value] of Object.entries(values)) {
    if (present.has(key)) continue;
    next.push(make(key, value));
    differs = true;
  }
  return differs ? next : null;
}

/** A script's or a run's changes to a collection's variables, kept in the collection. */
export function applyCollectionVariableChanges(
  state: Pick<StoreData, "collections">,
  collectionId: string,
  values: Record<string, string>,
  unset: readonly string[],
  ids: IdMaker = makeId,
): Outcome {
  const index = state.collections.findIndex((collection) => collection.id === collectionId);
  if (index === -1) return UNCHANGED;
  const collection: Collection = state.collections[index];
  const rows = changedRows<KeyValueRow>(collection.variables ?? [], values, unset, (key, value) => ({
    id: ids("kv"),
    key,
    value,
    description: "",
    enabled: true,
  }));
  if (rows === null) return UNCHANGED;
  const collections = state.collections.slice();
  collections[index] = { ...collection, variables: rows };
  return changed({ collections });
}

/** A script's or a run's changes to the globals. */
export function applyGlobalsChanges(
  state: Pick<StoreData, "globals">,
  values: Record<string, string>,
  unset: readonly string[],
  ids: IdMaker = makeId,
): Outcome {
  const rows = changedRows<EnvironmentVariable>(state.globals, values, unset, (key, value) => ({
    id: ids("var"),
    key,
    value,
    secret: false,
  }));
  return rows === null ? UNCHANGED : changed({ globals: rows });
}

/** The globals replaced by the editor's list; a viewer changes nothing. */
export function updateGlobals(state: Pick<StoreData, "activeWorkspace">, globals: EnvironmentVariable[]): Outcome {
  return canEdit(state) ? changed({ globals }) : UNCHANGED;
}

/** A run's final values of a map made from rows: what was set, what went away. */
export function differences(
  before: Record<string, string>,
  after: Record<string, string>,
): { set: Record<string, string>; unset: string[] } {
  const set: Record<string, string> = {};
  for (const [key, value] of Object.entries(after)) if (before[key] !== value) set[key] = value;
  return { set, unset: Object.keys(before).filter((key) => !(key in after)) };
}
