// The engine's ports in the desktop app: cloud calls through the bound object,
// workspace files through the persistence controller.

import { callBackend, cloudMethod, getBackend, type Backend } from "../bridge/backend";
import type { PersistenceController } from "../persistence/controller";
import type { CloudBackend, WorkspaceFiles } from "./ports";

/** Calls a cloud method of the backend; its absence shows as a rejected call. */
export function callCloud<T>(name: string, ...args: unknown[]): Promise<T> {
  return callBackend(() => cloudMethod(name)(...args) as Promise<T>);
}

const CLOUD_METHODS = [
  "GetAccount",
  "SignInWithPassword",
  "RegisterWithPassword",
  "SignInWithGoogle",
  "CancelSignIn",
  "SignOut",
  "PullWorkspace",
  "PushWorkspace",
  "CreateWorkspace",
  "RenameWorkspace",
  "DeleteWorkspace",
  "WorkspaceMembers",
  "SetMemberRole",
  "RemoveMember",
  "InviteMember",
  "CancelInvitation",
  "AcceptInvitation",
  "DeclineInvitation",
] as const satisfies readonly (keyof CloudBackend)[];

/** The cloud calls of the bound object, looked up on each call. */
export function bridgeCloudBackend(): CloudBackend {
  const backend = {} as Record<string, (...args: unknown[]) => Promise<unknown>>;
  for (const name of CLOUD_METHODS) backend[name] = (...args) => callCloud(name, ...args);
  return backend as unknown as CloudBackend;
}

/** The workspace files of the persistence controller; deleting goes straight to the backend. */
export function persistenceFiles(
  controller: PersistenceController,
  backend: () => Backend | undefined = getBackend,
): WorkspaceFiles {
  return {
    loadText: (key) => controller.loadWorkspaceText(key),
    saveText: (key, text) => controller.saveWorkspaceText(key, text),
    deleteFile: async (key) => {
      const fn = backend()?.DeleteWorkspaceFile;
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
