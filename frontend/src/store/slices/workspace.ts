// Loading the workspace document into the store, and starting the controller
// that saves it (persistence/controller) for this store.

import type { PersistenceController } from "../../persistence/controller";
import { hydratedState } from "../../persistence/document";
import { normalizeDraft } from "../../request/url";
import type { Slice } from "../store";
import type { WorkspaceDocument } from "../types";

export interface WorkspaceActions {
  /** Puts a loaded document into the store in one update, re-linking the open tabs. */
  hydrateWorkspace(document: WorkspaceDocument): void;
  /** Loads the personal workspace and begins saving; gives back a function that stops saving. */
  startPersistence(): Promise<() => void>;
}

/** The loading actions; `persistence` is the store's own controller. */
export function createWorkspaceSlice(persistence: PersistenceController): Slice<WorkspaceActions> {
  return (set, get) => ({
    hydrateWorkspace: (doc) => {
      const next = hydratedState(get(), doc);
      // Tabs that took a stored request's draft show its rows in its URL.
      let changed = false;
      const tabs = next.tabs.map((tab) => {
        const draft = normalizeDraft(tab.draft);
        if (draft === tab.draft) return tab;
        changed = true;
        return { ...tab, draft };
      });
      set(changed ? { ...next, tabs } : next);
    },
    startPersistence: persistence.startPersistence,
  });
}
