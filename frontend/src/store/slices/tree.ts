// The store actions of the collection tree: add, rename, delete, duplicate and
// reveal. Each is one update of the keys it changes; the pure tree operations
// do the work and keep untouched nodes identical.

import { makeRequestDraft, newId } from "../../request/model";
import {
  findRequest,
  insertAfter,
  insertChild,
  makeRequestNode,
  pathToNode,
  removeNode,
  requestIdsUnder,
  uniqueName,
  updateNode,
  type Collection,
  type FolderNode,
} from "../../tree/tree";
import { makeTab } from "../records";
import type { StoreData } from "../state";
import type { Slice } from "../store";
import type { Tab } from "../types";

export interface TreeActions {
  toggleExpanded(id: string, value?: boolean): void;
  revealNode(id: string): void;
  clearReveal(): void;
  setRenaming(id: string | null): void;
  addCollection(): void;
  addFolder(parentId: string): void;
  addRequest(parentId: string): void;
  renameNode(id: string, name: string): void;
  deleteNode(id: string): void;
  duplicateRequest(requestId: string): void;
}

export const NEW_COLLECTION = "New Collection";
export const NEW_FOLDER = "New Folder";
export const NEW_REQUEST = "New Request";
export const DELETED_MESSAGE = "Deleted from collection";

/** Whether the id names a collection or a folder, the nodes that take children. */
function isContainer(collections: readonly Collection[], id: string): boolean {
  if (collections.some((collection) => collection.id === id)) return true;
  let found = false;
  updateNode(collections as Collection[], id, (node) => {
    found = node.kind === "folder";
    return node;
  });
  return found;
}

export const createTreeSlice: Slice<TreeActions> = (set, get) => ({
  toggleExpanded: (id, value) => {
    const { expanded } = get();
    const next = value ?? !expanded[id];
    if (expanded[id] === next) return;
    set({ expanded: { ...expanded, [id]: next } });
  },

  revealNode: (id) => {
    const { collections, expanded } = get();
    const path = pathToNode(collections, id);
    if (path === undefined) return;
    const closed = path.filter((ancestor) => !expanded[ancestor]);
    const update: Partial<StoreData> = { sidebarView: "collections", revealNodeId: id };
    if (closed.length > 0) {
      const next = { ...expanded };
      for (const ancestor of closed) next[ancestor] = true;
      update.expanded = next;
    }
    set(update);
  },

  clearReveal: () => {
    if (get().revealNodeId !== null) set({ revealNodeId: null });
  },

  setRenaming: (id) => {
    if (get().renamingNodeId !== id) set({ renamingNodeId: id });
  },

  addCollection: () => {
    if (!get().canEdit()) return;
    const { collections, expanded } = get();
    const id = newId("col");
    const name = uniqueName(
      NEW_COLLECTION,
      collections.map((collection) => collection.name),
    );
    set({
      collections: [...collections, { id, name, children: [] }],
      sidebarView: "collections",
      expanded: { ...expanded, [id]: true },
      renamingNodeId: id,
      revealNodeId: id,
    });
  },

  addFolder: (parentId) => {
    const { collections } = get();
    if (!isContainer(collections, parentId) || !get().canEdit()) return;
    const folder: FolderNode = { kind: "folder", id: newId("fld"), name: NEW_FOLDER, children: [] };
    set({
      collections: insertChild(collections, parentId, folder),
      expanded: { ...get().expanded, [parentId]: true, [folder.id]: true },
      renamingNodeId: folder.id,
      revealNodeId: folder.id,
    });
  },

  addRequest: (parentId) => {
    const { collections } = get();
    if (!isContainer(collections, parentId) || !get().canEdit()) return;
    const node = makeRequestNode(newId("req"), NEW_REQUEST, makeRequestDraft());
    const tab = makeTab(node);
    set({
      collections: insertChild(collections, parentId, node),
      expanded: get().expanded[parentId] ? get().expanded : { ...get().expanded, [parentId]: true },
      tabs: [...get().tabs, tab],
      activeTabId: tab.id,
      renamingNodeId: node.id,
      revealNodeId: node.id,
    });
  },

  renameNode: (id, name) => {
    const trimmed = name.trim();
    const { collections, tabs } = get();
    const isCollection = collections.some((collection) => collection.id === id);
    const known = isCollection || pathToNode(collections, id) !== undefined;
    if (trimmed === "" || !known || !get().canEdit()) {
      if (get().renamingNodeId !== null) set({ renamingNodeId: null });
      return;
    }
    const nextCollections = isCollection
      ? collections.map((collection) => (collection.id === id ? { ...collection, name: trimmed } : collection))
      : updateNode(collections, id, (node) => ({ ...node, name: trimmed }));
    let tabsChanged = false;
    const nextTabs = tabs.map((tab): Tab => {
      if (tab.requestId !== id || tab.name === trimmed) return tab;
      tabsChanged = true;
      return { ...tab, name: trimmed };
    });
    set({ renamingNodeId: null, collections: nextCollections, ...(tabsChanged ? { tabs: nextTabs } : {}) });
  },

  deleteNode: (id) => {
    const { collections } = get();
    if (pathToNode(collections, id) === undefined || !get().canEdit()) return;
    const removed = new Set(requestIdsUnder(collections, id));
    const { apis, tabs } = get();
    const keptApis = apis.filter((api) => api.collectionId !== id);
    let tabsChanged = false;
    const nextTabs = tabs.map((tab): Tab => {
      if (tab.requestId === null || !removed.has(tab.requestId)) return tab;
      tabsChanged = true;
      return { ...tab, requestId: null, dirty: true };
    });
    set({
      collections: removeNode(collections, id),
      ...(keptApis.length !== apis.length ? { apis: keptApis } : {}),
      ...(tabsChanged ? { tabs: nextTabs } : {}),
    });
    get().notify(DELETED_MESSAGE, "info");
  },

  duplicateRequest: (requestId) => {
    const { collections } = get();
    const source = findRequest(collections, requestId);
    if (!source || !get().canEdit()) return;
    const copy = makeRequestNode(newId("req"), `${source.name} Copy`, source);
    set({ collections: insertAfter(collections, requestId, copy), revealNodeId: copy.id });
    get().openRequest(copy.id);
  },
});
