// The engine's ports in the desktop app: cloud calls through the typed bound
// object, workspace files through the persistence controller.

import { backend } from "../bridge/backend";
import type { PersistenceController } from "../persistence/controller";
import type { CloudBackend, WorkspaceFiles } from "./ports";

/** The cloud calls of the bound object; each rejects with the backend's message, or says it needs the desktop app. */
export function bridgeCloudBackend(): CloudBackend {
  return backend;
}

/** The workspace files of the persistence controller, which keeps each file's writes in order. */
export function persistenceFiles(controller: PersistenceController): WorkspaceFiles {
  return {
    loadText: (key) => controller.loadWorkspaceText(key),
    saveText: (key, text) => controller.saveWorkspaceText(key, text),
    deleteFile: async (key) => {
      try {
        await controller.deleteWorkspaceText(key);
      } catch {
        // The file stays behind; a later take-over deletes it again.
      }
    },
    switchTo: (key) => controller.switchWorkspace(key),
    openDocumentLoaded: () => controller.openDocumentLoaded(),
  };
}
