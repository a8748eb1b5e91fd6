// The collection tree and its pure operations. Every operation returns new
// lists without touching its input, and copies only the lists on the way to a
// change: untouched nodes — and the whole list when nothing changed — keep
// their identity, which is how persistence and the views detect changes.

import type { SavedExample } from "../examples/examples";
import { copyRequestDraft, type HttpMethod, type RequestDraft, type RequestDraftLike } from "../request/model";
import type { ScopeFields } from "../scopes/model";

export interface RequestNode extends RequestDraft {
  kind: "request";
  id: string;
  name: string;
  /** Key of the OpenAPI operation the request was generated from; absent for the user's own. */
  operationKey?: string;
  /** Documentation brought in by an import (Markdown or plain text); absent when there is none. */
  description?: string;
  /** Named example responses; absent when there are none. */
  examples?: SavedExample[];
}

/** A folder; its scope fields (variables, authorization, headers, scripts) apply to everything inside. */
export interface FolderNode extends ScopeFields {
  kind: "folder";
  id: string;
  name: string;
  children: TreeNode[];
  description?: string;
}

export type TreeNode = FolderNode | RequestNode;

/** Top-level container; it has no `kind` field of its own. Its scope fields apply to everything inside. */
export interface Collection extends ScopeFields {
  id: string;
  name: string;
  children: TreeNode[];
  description?: string;
}

export type NodeKind = "collection" | "folder" | "request";

/** The kind of any node, a collection counting as "collection". */
export function nodeKind(node: Collection | TreeNode): NodeKind {
  return "kind" in node && (node.kind === "folder" || node.kind === "request") ? node.kind : "collection";
}

export function findRequest(collections: readonly Collection[], id: string): RequestNode | undefined {
  const walk = (nodes: readonly TreeNode[]): RequestNode | undefined => {
    for (const node of nodes) {
      if (node.kind === "request") {
        if (node.id === id) return node;
      } else {
        const found = walk(node.children);
        if (found) return found;
      }
    }
    return undefined;
  };
  for (const collection of collections) {
    const found = walk(collection.children);
    if (found) return found;
  }
  return undefined;
}

/** The collection, folder or request with that id, at any depth. */
export function findNode(collections: readonly Collection[], id: string): Collection | TreeNode | undefined {
  const walk = (nodes: readonly TreeNode[]): TreeNode | undefined => {
    for (const node of nodes) {
      if (node.id === id) return node;
      if (node.kind === "folder") {
        const found = walk(node.children);
        if (found) return found;
      }
    }
    return undefined;
  };
  for (const collection of collections) {
    if (collection.id === id) return collection;
    const found = walk(collection.children);
    if (found) return found;
  }
  return undefined;
}

/** Whether the id names a collection or a folder, the nodes that take children. */
export function isContainer(collections: readonly Collection[], id: string): boolean {
  const node = findNode(collections, id);
  return node !== undefined && nodeKind(node) !== "request";
}

/**
 * Ids of the node's ancestors, outermost first. A collection gives the empty
 * list; an id that names nothing gives undefined.
 */
export function pathToNode(collections: readonly Collection[], id: string): string[] | undefined {
  const trail: string[] = [];
  const walk = (nodes: readonly TreeNode[]): boolean => {
    for (const node of nodes) {
      if (node.id === id) return true;
      if (node.kind === "folder") {
        trail.push(node.id);
        if (walk(node.children)) return true;
        trail.pop();
      }
    }
    return false;
  };
  for (const collection of collections) {
    if (collection.id === id) return [];
    trail.length = 0;
    trail.push(collection.id);
    if (walk(collection.children)) return trail.slice();
  }
  return undefined;
}

/**
 * Calls `fn` on each node in order: undefined drops the node, and a folder it
 * returns has its children mapped again. Gives back the same list when no
 * node changed.
 */
export function mapNodes(nodes: TreeNode[], fn: (node: TreeNode) => TreeNode | undefined): TreeNode[] {
  let result: TreeNode[] | undefined;
  for (let i = 0; i < nodes.length; i++) {
    const node = nodes[i];
    let next = fn(node);
    if (next !== undefined && next.kind === "folder") {
      const children = mapNodes(next.children, fn);
      if (children !== next.children) next = { ...next, children };
    }
    if (next !== node && result === undefined) result = nodes.slice(0, i);
    if (result !== undefined && next !== undefined) result.push(next);
  }
  return result ?? nodes;
}

/** Applies `change` to each collection's children; the same list back when nothing changed. */
function mapCollections(collections: Collection[], change: (children: TreeNode[]) => TreeNode[]): Collection[] {
  let result: Collection[] | undefined;
  for (let i = 0; i < collections.length; i++) {
    const collection = collections[i];
    const children = change(collection.children);
    if (children !== collection.children) {
      result ??= collections.slice();
      result[i] = { ...collection, children };
    }
  }
  return result ?? collections;
}

/** Replaces the folder or request with that id, at any depth; collections are not matched. */
export function updateNode(collections: Collection[], id: string, fn: (node: TreeNode) => TreeNode): Collection[] {
  const update = (nodes: TreeNode[]): TreeNode[] => {
    let result: TreeNode[] | undefined;
    for (let i = 0; i < nodes.length; i++) {
      const node = nodes[i];
      let next: TreeNode = node;
      if (node.id === id) next = fn(node);
      else if (node.kind === "folder") {
        const children = update(node.children);
        if (children !== node.children) next = { ...node, children };
      }
      if (next !== node) {
        result ??= nodes.slice();
        result[i] = next;
      }
    }
    return result ?? nodes;
  };
  return mapCollections(collections, update);
}

/** Gives the collection, folder or request with that id a new name; the same list when it names nothing. */
export function renameNode(collections: Collection[], id: string, name: string): Collection[] {
  const index = collections.findIndex((collection) => collection.id === id);
  if (index === -1) return updateNode(collections, id, (node) => ({ ...node, name }));
  const result = collections.slice();
  result[index] = { ...collections[index], name };
  return result;
}

/** Drops the collection with that id and every folder or request with that id at any depth. */
export function removeNode(collections: Collection[], id: string): Collection[] {
  const remove = (nodes: TreeNode[]): TreeNode[] => {
    let result: TreeNode[] | undefined;
    for (let i = 0; i < nodes.length; i++) {
      const node = nodes[i];
      let next: TreeNode | undefined = node;
      if (node.id === id) next = undefined;
      else if (node.kind === "folder") {
        const children = remove(node.children);
        if (children !== node.children) next = { ...node, children };
      }
      if (next !== node && result === undefined) result = nodes.slice(0, i);
      if (result !== undefined && next !== undefined) result.push(next);
    }
    return result ?? nodes;
  };
  const kept = collections.some((collection) => collection.id === id)
    ? collections.filter((collection) => collection.id !== id)
    : collections;
  return mapCollections(kept, remove);
}

/**
 * Appends the node to the children of the collection or folder with that id.
 * A parent id that names a request, or nothing, leaves the tree as it is.
 */
export function insertChild(collections: Collection[], parentId: string, node: TreeNode): Collection[] {
  const index = collections.findIndex((collection) => collection.id === parentId);
  if (index !== -1) {
    const result = collections.slice();
    const parent = collections[index];
    result[index] = { ...parent, children: [...parent.children, node] };
    return result;
  }
  return updateNode(collections, parentId, (parent) =>
    parent.kind === "folder" ? { ...parent, children: [...parent.children, node] } : parent,
  );
}

/** Inserts the node directly after the folder or request with that id, in the list holding it. */
export function insertAfter(collections: Collection[], siblingId: string, node: TreeNode): Collection[] {
  const insert = (nodes: TreeNode[]): TreeNode[] => {
    const at = nodes.findIndex((candidate) => candidate.id === siblingId);
    if (at !== -1) return [...nodes.slice(0, at + 1), node, ...nodes.slice(at + 1)];
    let result: TreeNode[] | undefined;
    for (let i = 0; i < nodes.length; i++) {
      const candidate = nodes[i];
      if (candidate.kind !== "folder") continue;
      const children = insert(candidate.children);
      if (children !== candidate.children) {
        result = nodes.slice();
        result[i] = { ...candidate, children };
        break; // ids are unique: one insertion is all there is
      }
    }
    return result ?? nodes;
  };
  for (let i = 0; i < collections.length; i++) {
    const collection = collections[i];
    const children = insert(collection.children);
    if (children !== collection.children) {
      const result = collections.slice();
      result[i] = { ...collection, children };
      return result;
    }
  }
  return collections;
}

function collectRequestIds(nodes: readonly TreeNode[], into: string[]): string[] {
  for (const node of nodes) {
    if (node.kind === "request") into.push(node.id);
    else collectRequestIds(node.children, into);
  }
  return into;
}

/**
 * The requests a node holds: everything in a collection or beneath a folder,
 * a request's own id, nothing for an unknown id.
 */
export function requestIdsUnder(collections: readonly Collection[], id: string): string[] {
  const find = (nodes: readonly TreeNode[]): string[] | undefined => {
    for (const node of nodes) {
      if (node.id === id) return node.kind === "request" ? [node.id] : collectRequestIds(node.children, []);
      if (node.kind === "folder") {
        const found = find(node.children);
        if (found) return found;
      }
    }
    return undefined;
  };
  for (const collection of collections) {
    if (collection.id === id) return collectRequestIds(collection.children, []);
    const found = find(collection.children);
    if (found) return found;
  }
  return [];
}

export interface ContainerOption {
  id: string;
  label: string;
  depth: number;
}

/** Collections and their folders in pre-order, for the "Save to" picker. */
export function containerOptions(collections: readonly Collection[]): ContainerOption[] {
  const options: ContainerOption[] = [];
  const walk = (nodes: readonly TreeNode[], depth: number) => {
    for (const node of nodes) {
      if (node.kind !== "folder") continue;
      options.push({ id: node.id, label: node.name, depth });
      walk(node.children, depth + 1);
    }
  };
  for (const collection of collections) {
    options.push({ id: collection.id, label: collection.name, depth: 0 });
    walk(collection.children, 1);
  }
  return options;
}

export type SearchResult =
  | { kind: "collection"; id: string; name: string; path: string }
  | { kind: "folder"; id: string; name: string; path: string }
  | { kind: "request"; id: string; name: string; method: HttpMethod; url: string; path: string };

// Nodes are immutable, so a node's lower-cased text can be remembered by
// identity: a search over a large tree then costs no case folding after the
// first keystroke, and an edited node (a new identity) is folded afresh. A
// request keeps its name and URL in one text, parted by a character no query
// holds, so one lookup and one scan test both.
const foldedText = new WeakMap<object, string>();
const SEPARATOR = "\u0000";

function folded(node: Collection | TreeNode): string {
  let text = foldedText.get(node);
  if (text === undefined) {
    // Files from elsewhere may lack a name or URL; search must not fail on them.
    const name = String(node.name ?? "").toLowerCase();
    text =
      "kind" in node && node.kind === "request" ? `${name}${SEPARATOR}${String(node.url ?? "").toLowerCase()}` : name;
    foldedText.set(node, text);
  }
  return text;
}

/**
 * Collections, folders and requests whose name (or a request's URL) contains
 * the query, ignoring case, in pre-order, at most `limit` of them.
 */
export function searchTree(collections: readonly Collection[], query: string, limit = 12): SearchResult[] {
  const needle = query.trim().toLowerCase().replaceAll(SEPARATOR, "");
  const results: SearchResult[] = [];
  if (needle === "" || limit <= 0) return results;
  const trail: string[] = [];
  const walk = (nodes: readonly TreeNode[]): boolean => {
    const path = trail.join(" / ");
    for (const node of nodes) {
      if (node.kind === "request") {
        if (folded(node).includes(needle)) {
          results.push({ kind: "request", id: node.id, name: node.name, method: node.method, url: node.url, path });
        }
      } else {
        if (folded(node).includes(needle)) {
          results.push({ kind: "folder", id: node.id, name: node.name, path });
        }
      }
      if (results.length >= limit) return true;
      if (node.kind === "folder") {
        trail.push(node.name);
        const done = walk(node.children);
        trail.pop();
        if (done) return true;
      }
    }
    return false;
  };
  for (const collection of collections) {
    if (folded(collection).includes(needle)) {
      results.push({ kind: "collection", id: collection.id, name: collection.name, path: "Collection" });
      if (results.length >= limit) break;
    }
    trail.length = 0;
    trail.push(collection.name);
    if (walk(collection.children)) break;
  }
  return results;
}

/**
 * A request node holding a copy of the request's draft fields only: an
 * `operationKey` or any other extra field of the source is left behind.
 */
export function makeRequestNode(id: string, name: string, request: RequestDraftLike): RequestNode {
  return { kind: "request", id, name, ...copyRequestDraft(request) };
}

/** The base name if free, else "base 2", "base 3", … the first not taken. */
export function uniqueName(base: string, names: readonly string[]): string {
  const taken = new Set(names);
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base} ${n}`;
    if (!taken.has(candidate)) return candidate;
  }
}
