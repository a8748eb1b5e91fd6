// Loading the workspace document into the store, and starting the controller
// that saves it (persistence/controller) for this store.

import type { PersistenceController } from "../../persistence/controller";
import { hydratedState } from "../../persistence/document";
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
    hydrateWorkspace: (doc) => set(hydratedState(get(), doc)),
    startPersistence: persistence.startPersistence,
  });
}
