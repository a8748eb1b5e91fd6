// "Restore theirs": puts a service value that a merge did not take back into
// the workspace's lists. Pure: the engine applies the result to the store, and
// the next sync cycle sends it.

import type { ApiDefinition, Environment, EnvironmentVariable } from "../store/types";
import { updateNode, type Collection, type TreeNode } from "../tree/tree";
import { GLOBALS_SCOPE_ID, type MergeConflict } from "./merge";

export interface RestoreSource {
  collections: Collection[];
  environments: Environment[];
  apis: ApiDefinition[];
  globals?: EnvironmentVariable[];
}

/** The item with one field set to the service's value (removed when the service had none). */
function withField<T extends object>(item: T, field: string, theirs: unknown): T {
  const next = { ...item } as Record<string, unknown>;
  if (theirs === undefined) delete next[field];
  else next[field] = theirs;
  return next as T;
}

function replaceById<T extends { id: string }>(list: T[], id: string, change: (item: T) => T): T[] | null {
  const index = list.findIndex((item) => item.id === id);
  if (index === -1) return null;
  const next = list.slice();
  next[index] = change(list[index]);
  return next;
}

/**
 * The lists changed so that the conflict's item holds the service's value again;
 * null when the item is no longer in the workspace.
 */
export function restoreTheirs(source: RestoreSource, conflict: MergeConflict): Partial<RestoreSource> | null {
  const { kind, id, field, theirs } = conflict;
  switch (kind) {
    case "collection": {
      if (field === null) return null;
      const collections = replaceById(source.collections, id, (collection) => withField(collection, field, theirs));
      return collections && { collections };
    }
    case "folder":
    case "request": {
      let found = false;
      const collections = updateNode(source.collections, id, (node) => {
        found = true;
        if (field === null) return theirs as TreeNode;
        return withField(node, field, theirs);
      });
      return found ? { collections } : null;
    }
    case "environment": {
      if (field === null) return null;
      const environments = replaceById(source.environments, id, (env) => withField(env, field, theirs));
      return environments && { environments };
    }
    case "variable": {
      const envId = conflict.parentId;
      if (envId === GLOBALS_SCOPE_ID && field === null) {
        const globals = replaceById(source.globals ?? [], id, () => theirs as EnvironmentVariable);
        return globals && { globals };
      }
      if (envId === undefined || field !== null) return null;
      let found = false;
      const environments = replaceById(source.environments, envId, (env) => {
        const variables = replaceById(env.variables, id, () => theirs as EnvironmentVariable);
        if (variables === null) return env;
        found = true;
        return { ...env, variables };
      });
      return environments && found ? { environments } : null;
    }
    case "api": {
      if (field !== null) return null;
      const apis = replaceById(source.apis, id, () => theirs as ApiDefinition);
      return apis && { apis };
    }
  }
}

/** The display names of a cycle's conflicts, each once, in the order met. */
export function conflictNames(conflicts: readonly MergeConflict[]): string[] {
  const names: string[] = [];
  for (const conflict of conflicts) {
    const name = conflict.name || "Untitled";
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

/** The one toast of a cycle that kept local values over the service's. */
export function conflictToast(conflicts: readonly MergeConflict[]): string | null {
  const names = conflictNames(conflicts);
  if (names.length === 0) return null;
  const quoted = names.slice(0, 2).map((name) => `"${name}"`);
  const more = names.length - quoted.length;
  if (names.length === 1) {
    return `${quoted[0]} was changed here and on the server; your version was kept (see Sync activity)`;
  }
  const list = more > 0 ? `${quoted.join(", ")} and ${more} more` : quoted.join(" and ");
  return `${list} were changed here and on the server; your versions were kept (see Sync activity)`;
}
