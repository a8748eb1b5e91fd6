// The engine's ports in the desktop app: cloud calls through the typed bound
// object, workspace files through the persistence controller.

import { backend, getBackend, type Backend } from "../bridge/backend";
import type { PersistenceController } from "../persistence/controller";
import type { CloudBackend, WorkspaceFiles } from "./ports";

/** The cloud calls of the bound object; each rejects with the backend's message, or says it needs the desktop app. */
export function bridgeCloudBackend(): CloudBackend {
  return backend;
}

/** The workspace files of the persistence controller; deleting goes straight to the backend. */
export function persistenceFiles(
  controller: PersistenceController,
  findBackend: () => Backend | undefined = getBackend,
): WorkspaceFiles {
  return {
    loadText: (key) => controller.loadWorkspaceText(key),
    saveText: (key, text) => controller.saveWorkspaceText(key, text),
    deleteFile: async (key) => {
      const fn = findBackend()?.DeleteWorkspaceFile;
      if (typeof fn !== "function") return;
      try {
        await fn(key);
      } catch {
        // The file stays behind; nothing reads it any more.
      }
    },
    switchTo: (key) => controller.switchWorkspace(key),
    openDocumentLoaded: () => controller.openDocumentLoaded(),
  };
}
