// The decisions of the tree actions (add, rename, delete, duplicate, reveal)
// over the store's state: the pure tree operations (tree/) do the edit, and
// these add what else changes with it — open folders, tabs, API definitions,
// rename and reveal marks.

import { makeRequestDraft } from "../../request/model";
import {
  findRequest,
  insertAfter,
  insertChild,
  isContainer,
  makeRequestNode,
  pathToNode,
  removeNode,
  renameNode as renameTreeNode,
  requestIdsUnder,
  uniqueName,
  type FolderNode,
} from "../../tree/tree";
import { makeTab } from "../records";
import type { StoreData } from "../state";
import type { Tab } from "../types";
import { UNCHANGED, canEdit, changed, makeId, viewOnlyRefusal, type IdMaker, type Outcome } from "./outcome";
import { openRequest } from "./tabs";

export const NEW_COLLECTION = "New Collection";
export const NEW_FOLDER = "New Folder";
export const NEW_REQUEST = "New Request";
export const DELETED_MESSAGE = "Deleted from collection";

type TreeState = Pick<StoreData, "collections" | "expanded" | "activeWorkspace">;

/** Sets `expanded[id]` to the value, or flips it without one. */
export function toggleExpanded(state: Pick<StoreData, "expanded">, id: string, value?: boolean): Outcome {
  const { expanded } = state;
  const next = value ?? !expanded[id];
  return expanded[id] === next ? UNCHANGED : changed({ expanded: { ...expanded, [id]: next } });
}

/** Shows the Collections view with every ancestor of the node open, and marks the node to scroll to. */
export function revealNode(state: Pick<StoreData, "collections" | "expanded">, id: string): Outcome {
  const { collections, expanded } = state;
  const path = pathToNode(collections, id);
  if (path === undefined) return UNCHANGED;
  const closed = path.filter((ancestor) => !expanded[ancestor]);
  const patch: Partial<StoreData> = { sidebarView: "collections", revealNodeId: id };
  if (closed.length > 0) {
    const next = { ...expanded };
    for (const ancestor of closed) next[ancestor] = true;
    patch.expanded = next;
  }
  return changed(patch);
}

export function clearReveal(state: Pick<StoreData, "revealNodeId">): Outcome {
  return state.revealNodeId === null ? UNCHANGED : changed({ revealNodeId: null });
}

export function setRenaming(state: Pick<StoreData, "renamingNodeId">, id: string | null): Outcome {
  return state.renamingNodeId === id ? UNCHANGED : changed({ renamingNodeId: id });
}

/** A new collection with a unique name, open, revealed and in rename mode. */
export function addCollection(state: TreeState, ids: IdMaker = makeId): Outcome {
  if (!canEdit(state)) return viewOnlyRefusal(state);
  const { collections, expanded } = state;
  const id = ids("col");
  const name = uniqueName(
    NEW_COLLECTION,
    collections.map((collection) => collection.name),
  );
  return changed({
    collections: [...collections, { id, name, children: [] }],
    sidebarView: "collections",
    expanded: { ...expanded, [id]: true },
    renamingNodeId: id,
    revealNodeId: id,
  });
}

/** A folder "New Folder" under a collection or folder; both open, the folder revealed and in rename mode. */
export function addFolder(state: TreeState, parentId: string, ids: IdMaker = makeId): Outcome {
  if (!isContainer(state.collections, parentId)) return UNCHANGED;
  if (!canEdit(state)) return viewOnlyRefusal(state);
  const folder: FolderNode = { kind: "folder", id: ids("fld"), name: NEW_FOLDER, children: [] };
  return changed({
    collections: insertChild(state.collections, parentId, folder),
    expanded: { ...state.expanded, [parentId]: true, [folder.id]: true },
    renamingNodeId: folder.id,
    revealNodeId: folder.id,
  });
}

/** A request "New Request" under a collection or folder, opened in a new active tab, revealed and in rename mode. */
export function addRequest(
  state: TreeState & Pick<StoreData, "tabs">,
  parentId: string,
  ids: IdMaker = makeId,
): Outcome {
  if (!isContainer(state.collections, parentId)) return UNCHANGED;
  if (!canEdit(state)) return viewOnlyRefusal(state);
  // Inside a collection a new request takes its folder's or collection's authorization.
  const draft = makeRequestDraft();
  const node = makeRequestNode(ids("req"), NEW_REQUEST, { ...draft, auth: { ...draft.auth, type: "inherit" } });
  const tab = makeTab(node, { id: ids("tab") });
  return changed({
    collections: insertChild(state.collections, parentId, node),
    expanded: state.expanded[parentId] ? state.expanded : { ...state.expanded, [parentId]: true },
    tabs: [...state.tabs, tab],
    activeTabId: tab.id,
    renamingNodeId: node.id,
    revealNodeId: node.id,
  });
}

/**
 * Renames a node to the trimmed name, and every tab of that request with it
 * (their `dirty` flag unchanged). Rename mode ends whatever happens; a blank
 * name, an unknown id or a refusal changes nothing else.
 */
export function renameNode(
  state: TreeState & Pick<StoreData, "tabs" | "renamingNodeId">,
  id: string,
  name: string,
): Outcome {
  const trimmed = name.trim();
  const { collections, tabs } = state;
  const leave: Partial<StoreData> = state.renamingNodeId === null ? {} : { renamingNodeId: null };
  if (trimmed === "" || pathToNode(collections, id) === undefined) {
    return state.renamingNodeId === null ? UNCHANGED : changed(leave);
  }
  if (!canEdit(state)) {
    return state.renamingNodeId === null ? viewOnlyRefusal(state) : { ...viewOnlyRefusal(state), patch: leave };
  }
  let tabsChanged = false;
  const nextTabs = tabs.map((tab): Tab => {
    if (tab.requestId !== id || tab.name === trimmed) return tab;
    tabsChanged = true;
    return { ...tab, name: trimmed };
  });
  return changed({
    renamingNodeId: null,
    collections: renameTreeNode(collections, id, trimmed),
    ...(tabsChanged ? { tabs: nextTabs } : {}),
  });
}

/**
 * Removes the node with everything beneath it, and the API definitions made
 * into it. Open tabs of removed requests stay, unlinked and marked unsaved.
 */
export function deleteNode(state: TreeState & Pick<StoreData, "tabs" | "apis">, id: string): Outcome {
  const { collections, apis, tabs } = state;
  if (pathToNode(collections, id) === undefined) return UNCHANGED;
  if (!canEdit(state)) return viewOnlyRefusal(state);
  const removed = new Set(requestIdsUnder(collections, id));
  const keptApis = apis.filter((api) => api.collectionId !== id);
  let tabsChanged = false;
  const nextTabs = tabs.map((tab): Tab => {
    if (tab.requestId === null || !removed.has(tab.requestId)) return tab;
    tabsChanged = true;
    return { ...tab, requestId: null, dirty: true };
  });
  return changed(
    {
      collections: removeNode(collections, id),
      ...(keptApis.length !== apis.length ? { apis: keptApis } : {}),
      ...(tabsChanged ? { tabs: nextTabs } : {}),
    },
    { message: DELETED_MESSAGE, tone: "info" },
  );
}

/**
 * "${name} Copy" right after the request (without its `operationKey`),
 * revealed and opened in a new active tab, all in one update.
 */
export function duplicateRequest(
  state: TreeState & Pick<StoreData, "tabs" | "activeTabId">,
  requestId: string,
  ids: IdMaker = makeId,
): Outcome {
  const source = findRequest(state.collections, requestId);
  if (!source) return UNCHANGED;
  if (!canEdit(state)) return viewOnlyRefusal(state);
  const copy = makeRequestNode(ids("req"), `${source.name} Copy`, source);
  const collections = insertAfter(state.collections, requestId, copy);
  const opened = openRequest({ ...state, collections }, copy.id, ids);
  return changed({ collections, revealNodeId: copy.id, ...opened.patch });
}
