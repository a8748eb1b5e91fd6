// Which requests a run visits: every request under a collection or folder,
// depth first in tree order, and how a name given on the command line or by a
// script (setNextRequest) finds its node.

import type { ScopeLevel } from "../scopes/model";
import { levelOf } from "../scopes/resolve";
import type { Collection, FolderNode, RequestNode, TreeNode } from "../tree/tree";
import type { RunItem } from "./types";

export interface PlannedRequest extends RunItem {
  node: RequestNode;
  /** The collection and folders above the request, outermost first. */
  scopes: ScopeLevel[];
}

/** A collection, or a folder; a folder that stands for a whole collection says so with `runAsCollection`. */
export type RunTarget = Collection | (FolderNode & { runAsCollection?: boolean });

function runLevel(node: RunTarget): ScopeLevel {
  const level = levelOf(node);
  return "runAsCollection" in node && node.runAsCollection ? { ...level, kind: "collection" } : level;
}

/**
 * The requests under the target, in tree order, each with its folder path and
 * its scopes (`above`: the levels above the target).
 */
export function planRequests(
  target: RunTarget,
  parents: readonly string[] = [],
  above: readonly ScopeLevel[] = [],
): PlannedRequest[] {
  const planned: PlannedRequest[] = [];
  const walk = (nodes: readonly TreeNode[], path: string[], scopes: ScopeLevel[]) => {
    for (const node of nodes) {
      if (node.kind === "folder") walk(node.children, [...path, node.name], [...scopes, runLevel(node)]);
      else planned.push({ id: node.id, name: node.name, path, node, scopes });
    }
  };
  walk(target.children, [...parents, target.name], [...above, runLevel(target)]);
  return planned;
}

/**
 * The collection or folder a name or id picks, with the names above it: a
 * collection first, else the first folder met depth first. Null when none.
 */
export function findRunTarget(collections: readonly Collection[], nameOrId: string): FoundTarget | null {
  for (const collection of collections) {
    if (collection.id === nameOrId || collection.name === nameOrId)
      return { target: collection, parents: [], above: [] };
  }
  const walk = (nodes: readonly TreeNode[], path: string[], above: ScopeLevel[]): FoundTarget | null => {
    for (const node of nodes) {
      if (node.kind !== "folder") continue;
      if (node.id === nameOrId || node.name === nameOrId) return { target: node, parents: path, above };
      const inner = walk(node.children, [...path, node.name], [...above, levelOf(node)]);
      if (inner) return inner;
    }
    return null;
  };
  for (const collection of collections) {
    const found = walk(collection.children, [collection.name], [levelOf(collection)]);
    if (found) return found;
  }
  return null;
}

export interface FoundTarget {
  target: RunTarget;
  /** Names of the collection and folders above the target. */
  parents: string[];
  /** Their scopes, outermost first. */
  above: ScopeLevel[];
}

/** Where setNextRequest's argument points: a request id first, else the first request of that name. */
export function findNext(planned: readonly PlannedRequest[], nameOrId: string): number {
  const byId = planned.findIndex((p) => p.id === nameOrId);
  return byId >= 0 ? byId : planned.findIndex((p) => p.name === nameOrId);
}
