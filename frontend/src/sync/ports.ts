// What the sync engine needs from the rest of the UI, as small interfaces: the
// cloud calls, the workspace files and the store. The engine's parts depend on
// these only, so the desktop bridge, the store and the persistence controller
// can change shape behind their adapters (bridgePorts.ts), and the soak drives
// the same engine in Node with a backend of its own.

import type { AppState } from "../store/store";
import type { LiveEvents, WorkspaceVersions } from "../bridge/backend";
import type { AccountState, CloudWorkspace, Invitation, WorkspaceDocument, WorkspaceRole } from "../store/types";

/** What `PullWorkspace` answers. */
export interface WorkspaceData {
  version: number;
  data: unknown;
  updatedAt: string;
}

/** What `PushWorkspace` answers. */
export interface PushResult {
  version: number;
  updatedAt: string;
  conflict: boolean;
  remote: WorkspaceData | null;
}

/** One member of a workspace, as `WorkspaceMembers` lists it. */
export interface Member {
  userId: number;
  email: string;
  name: string;
  avatarUrl: string;
  role: WorkspaceRole;
}

/** What `WorkspaceMembers` answers; either list may arrive as null. */
export interface WorkspaceMembers {
  members: Member[] | null;
  invitations: Invitation[] | null;
}

/**
 * The cloud calls of the sync package, named as the bound methods are. Each
 * rejects with an Error whose message is the backend's.
 */
export interface CloudBackend {
  GetAccount(): Promise<AccountState>;
  SignInWithPassword(email: string, password: string): Promise<AccountState>;
  RegisterWithPassword(email: string, password: string, name: string): Promise<AccountState>;
  SignInWithGoogle(): Promise<AccountState>;
  CancelSignIn(): Promise<void>;
  SignOut(): Promise<void>;
  PullWorkspace(id: number): Promise<WorkspaceData>;
  PushWorkspace(id: number, baseVersion: number, data: string): Promise<PushResult>;
  CreateWorkspace(name: string): Promise<CloudWorkspace>;
  RenameWorkspace(id: number, name: string): Promise<void>;
  DeleteWorkspace(id: number): Promise<void>;
  WorkspaceMembers(id: number): Promise<WorkspaceMembers>;
  SetMemberRole(id: number, userId: number, role: WorkspaceRole): Promise<void>;
  RemoveMember(id: number, userId: number): Promise<void>;
  InviteMember(id: number, email: string, role: WorkspaceRole): Promise<Invitation>;
  CancelInvitation(id: number, invitationId: number): Promise<void>;
  AcceptInvitation(invitationId: number): Promise<CloudWorkspace>;
  DeclineInvitation(invitationId: number): Promise<void>;
  /** The document, or null when the service still holds `knownVersion` (nothing travels then). */
  PullWorkspaceIfChanged(id: number, knownVersion: number): Promise<WorkspaceData | null>;
  VerifyEmail(code: string): Promise<AccountState>;
  ResendVerification(): Promise<void>;
  WorkspaceVersions(id: number): Promise<WorkspaceVersions>;
  /** Saves a kept version as the newest; answers the document of the new version. */
  RestoreWorkspaceVersion(id: number, version: number): Promise<WorkspaceData>;
  /** Live updates numbered above `after`, answered at the first one or after a while with none. */
  WaitCloudEvents(after: number): Promise<LiveEvents>;
}

/** The workspace files the engine reads and writes besides the open document. */
export interface WorkspaceFiles {
  loadText(key: string): Promise<string>;
  saveText(key: string, text: string): Promise<void>;
  /** Best effort: a file that stays behind is never read again. */
  deleteFile(key: string): Promise<void>;
  /** Saves the open document under its key and loads the one under `key` into the store. */
  switchTo(key: string): Promise<void>;
  /** Whether the open document was read from its file (not missing, unreadable or failed). */
  openDocumentLoaded(): boolean;
}

/** The store keys the engine reads and writes, and the two actions it calls. */
export type SyncStoreState = Pick<
  AppState,
  | "collections"
  | "environments"
  | "globals"
  | "history"
  | "apis"
  | "activeEnvironmentId"
  | "expanded"
  | "tabs"
  | "activeTabId"
  | "renamingNodeId"
  | "revealNodeId"
  | "activeWorkspace"
  | "account"
  | "invitationsOpen"
  | "syncStatus"
  | "syncError"
  | "lastSyncedAt"
  | "notify"
  | "canEdit"
> & {
  hydrateWorkspace(document: WorkspaceDocument): void;
};

/** The store as the engine sees it; the UI's Zustand store fits as it is. */
export interface SyncStore {
  getState(): SyncStoreState;
  setState(partial: Partial<SyncStoreState>): void;
  subscribe(listener: (state: SyncStoreState, previous: SyncStoreState) => void): () => void;
}

export function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
