// Small pure pieces of the sync engine: the stored sync state, workspace
// records made from the account and what a failure means. The engine's parts
// keep the timers and talk to the backend.

import type { AccountState, ActiveWorkspace, CloudWorkspace } from "../store/types";

/** Local storage keys of the engine. */
export const SYNC_STATE_KEY = "vantory-sync";
export const ACCOUNT_KEY = "vantory-account";
export const ACTIVE_WORKSPACE_KEY = "vantory-active-workspace";
export const SEEN_INVITATIONS_KEY = "vantory-seen-invitations";

export const SYNC_DEBOUNCE_MS = 1500;
export const ACCOUNT_POLL_MS = 60000;
/** Window focus refreshes the account at most this often. */
export const FOCUS_REFRESH_MS = 10000;
/** Conflicting pushes retried before giving up: the fourth in a row fails. */
export const CONFLICT_RETRIES = 3;
export const SEEN_INVITATIONS_LIMIT = 200;

export const CONFLICT_LIMIT_MESSAGE = "The workspace keeps changing on the server; try syncing again";
export const SESSION_EXPIRED_NOTICE = "Your session expired. Sign in again to keep syncing.";

/** Where a cloud workspace's local document stands against the service. */
export interface SyncRecord {
  /** The cloud version last in step with; 0 = never. */
  version: number;
  /** Local changes not yet pushed. */
  dirty: boolean;
}

export interface SyncState {
  userId: number | null;
  /** By cloud workspace id as text. */
  workspaces: Record<string, SyncRecord>;
}

type Item = Record<string, unknown>;

function isObject(value: unknown): value is Item {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function syncRecord(value: Item): SyncRecord {
  return {
    version: typeof value.version === "number" && Number.isFinite(value.version) ? value.version : 0,
    dirty: value.dirty === true,
  };
}

/**
 * Reads the stored sync state. The older single-workspace form
 * ({userId, workspaceId, version, dirty}) becomes a state with one record;
 * anything with neither form, or not JSON, is absent.
 */
export function parseSyncState(text: string | null | undefined): SyncState | null {
  if (typeof text !== "string" || text === "") return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(raw)) return null;
  const userId = typeof raw.userId === "number" ? raw.userId : null;
  if ("workspaces" in raw) {
    const workspaces: Record<string, SyncRecord> = {};
    if (isObject(raw.workspaces)) {
      for (const [id, record] of Object.entries(raw.workspaces)) {
        if (isObject(record)) workspaces[id] = syncRecord(record);
      }
    }
    return { userId, workspaces };
  }
  if ("workspaceId" in raw && raw.workspaceId !== null && raw.workspaceId !== undefined) {
    return { userId, workspaces: { [String(raw.workspaceId)]: syncRecord(raw) } };
  }
  return null;
}

/** The record of a workspace, a fresh one (version 0, clean) when there is none yet. */
export function recordOf(state: SyncState, id: number): SyncRecord {
  return state.workspaces[String(id)] ?? { version: 0, dirty: false };
}

/** The state with one record replaced. */
export function withRecord(state: SyncState, id: number, record: SyncRecord): SyncState {
  return { ...state, workspaces: { ...state.workspaces, [String(id)]: record } };
}

/** The state without a workspace's record. */
export function withoutRecord(state: SyncState, id: number): SyncState {
  const workspaces = { ...state.workspaces };
  delete workspaces[String(id)];
  return { ...state, workspaces };
}

/** The active workspace record of an account's workspace. */
export function workspaceRecord(workspace: CloudWorkspace): ActiveWorkspace {
  return {
    key: workspace.personal ? "local" : `team-${workspace.id}`,
    id: workspace.id,
    name: workspace.name,
    role: workspace.role,
    personal: workspace.personal,
  };
}

export function isWritable(workspace: ActiveWorkspace): boolean {
  return workspace.role !== "viewer";
}

export type FailureKind = "session-expired" | "offline" | "error";

/** What a failed cycle's message means: the words are the backend's. */
export function classifySyncFailure(message: string): FailureKind {
  const lower = message.toLowerCase();
  if (lower.includes("session expired") || lower.includes("sign in again")) return "session-expired";
  if (lower.includes("not reachable")) return "offline";
  return "error";
}

/** The signed-out form of an account, keeping what the backend is configured with. */
export function signedOutAccount(account: AccountState | null): AccountState {
  return {
    configured: account?.configured ?? false,
    googleConfigured: account?.googleConfigured ?? false,
    apiUrl: account?.apiUrl ?? "",
    signedIn: false,
    user: null,
    workspaces: null,
    invitations: null,
  };
}
