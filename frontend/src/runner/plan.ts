// Which requests a run visits: every request under a collection or folder,
// depth first in tree order, and how a name given on the command line or by a
// script (setNextRequest) finds its node.

import type { Collection, FolderNode, RequestNode, TreeNode } from "../tree/tree";
import type { RunItem } from "./types";

export interface PlannedRequest extends RunItem {
  node: RequestNode;
}

export type RunTarget = Collection | FolderNode;

/** The requests under the target, in tree order, each with its folder path. */
export function planRequests(target: RunTarget, parents: readonly string[] = []): PlannedRequest[] {
  const planned: PlannedRequest[] = [];
  const walk = (nodes: readonly TreeNode[], path: string[]) => {
    for (const node of nodes) {
      if (node.kind === "folder") walk(node.children, [...path, node.name]);
      else planned.push({ id: node.id, name: node.name, path, node });
    }
  };
  walk(target.children, [...parents, target.name]);
  return planned;
}

/**
 * The collection or folder a name or id picks, with the names above it: a
 * collection first, else the first folder met depth first. Null when none.
 */
export function findRunTarget(
  collections: readonly Collection[],
  nameOrId: string,
): { target: RunTarget; parents: string[] } | null {
  for (const collection of collections) {
    if (collection.id === nameOrId || collection.name === nameOrId) return { target: collection, parents: [] };
  }
  const walk = (nodes: readonly TreeNode[], path: string[]): { target: RunTarget; parents: string[] } | null => {
    for (const node of nodes) {
      if (node.kind !== "folder") continue;
      if (node.id === nameOrId || node.name === nameOrId) return { target: node, parents: path };
      const inner = walk(node.children, [...path, node.name]);
      if (inner) return inner;
    }
    return null;
  };
  for (const collection of collections) {
    const found = walk(collection.children, [collection.name]);
    if (found) return found;
  }
  return null;
}

/** Where setNextRequest's argument points: a request id first, else the first request of that name. */
export function findNext(planned: readonly PlannedRequest[], nameOrId: string): number {
  const byId = planned.findIndex((p) => p.id === nameOrId);
  return byId >= 0 ? byId : planned.findIndex((p) => p.name === nameOrId);
}
