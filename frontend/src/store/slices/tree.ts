// The store actions of the collection tree: add, rename, delete, duplicate and
// reveal. The rules are in store/logic/tree.ts; the pure tree operations
// (tree/) do the edits and keep untouched nodes identical.

import * as decide from "../logic/tree";
import type { Slice } from "../store";
import { runner } from "./apply";

export { DELETED_MESSAGE, NEW_COLLECTION, NEW_FOLDER, NEW_REQUEST } from "../logic/tree";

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

export const createTreeSlice: Slice<TreeActions> = (set, get) => {
  const run = runner(set, get);
  return {
    toggleExpanded: (id, value) => run((state) => decide.toggleExpanded(state, id, value)),
    revealNode: (id) => run((state) => decide.revealNode(state, id)),
    clearReveal: () => run((state) => decide.clearReveal(state)),
    setRenaming: (id) => run((state) => decide.setRenaming(state, id)),
    addCollection: () => run((state) => decide.addCollection(state)),
    addFolder: (parentId) => run((state) => decide.addFolder(state, parentId)),
    addRequest: (parentId) => run((state) => decide.addRequest(state, parentId)),
    renameNode: (id, name) => run((state) => decide.renameNode(state, id, name)),
    deleteNode: (id) => run((state) => decide.deleteNode(state, id)),
    duplicateRequest: (requestId) => run((state) => decide.duplicateRequest(state, requestId)),
  };
};
