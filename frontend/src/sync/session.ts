// The account life cycle: refreshing the account (at start, every minute while
// a session runs, on window focus at most every ten seconds, after a refused
// cycle), starting and ending the session in the UI, resuming the remembered
// workspace at start, and noticing lost access.

import { baseSnapshotKey, teamWorkspaceKey } from "../persistence/document";
import { defaultActiveWorkspace } from "../store/records";
import type { KeyValueStorage } from "../store/preferences";
import type { AccountState, ToastTone } from "../store/types";
import type { SyncActivity } from "./activity";
import type { InvitationAnnouncer } from "./invitations";
import { messageOf, type CloudBackend, type SyncStore, type WorkspaceFiles } from "./ports";
import type { SyncScheduler } from "./scheduler";
import {
  ACCOUNT_KEY,
  ACCOUNT_POLL_MS,
  ACTIVE_WORKSPACE_KEY,
  FOCUS_REFRESH_MS,
  SESSION_EXPIRED_NOTICE,
  signedOutAccount,
  workspaceRecord,
} from "./state";
import { createLiveUpdates } from "./live";
import type { StoredSyncState } from "./storedState";
import type { WorkspaceSwitcher } from "./switcher";

export interface SessionDeps {
  store: SyncStore;
  backend: CloudBackend;
  files: WorkspaceFiles;
  storage: KeyValueStorage;
  stored: StoredSyncState;
  activity: SyncActivity;
  invitations: InvitationAnnouncer;
  switcher: WorkspaceSwitcher;
  scheduler: SyncScheduler;
}

export interface Session {
  /** Fetches `GetAccount` and applies it; starts the session when none runs yet. */
  refreshAccount(): Promise<void>;
  applyAccount(state: AccountState): Promise<void>;
  /** Applies the account, reopens the remembered team workspace, polls every minute and syncs. */
  startSession(state: AccountState): Promise<void>;
  /** Forgets the session on this device; local documents stay. */
  endSession(message?: string | null, tone?: ToastTone): Promise<void>;
  /** A cycle met an expired session. */
  expire(): Promise<void>;
  /**
   * At start, before the service answers: with a sync state from an earlier
   * run, names the open workspace from the cached account and reopens the
   * remembered team workspace, so changes are tracked from the first moment.
   */
  resume(): Promise<void>;
  /** Window focus: a cycle, or an account refresh (which brings one) when the last is 10 s old. */
  onFocus(): void;
  /** A cycle was refused: the account says whether access is gone (at most every 10 s). */
  checkAccess(): Promise<void>;
  /** Stops the timers. */
  stop(): void;
}

type Timer = ReturnType<typeof setTimeout> | undefined;

export function createSession(deps: SessionDeps): Session {
  const { store, backend, files, storage, stored, activity, invitations, switcher, scheduler } = deps;
  const get = store.getState;
  const set = store.setState;

  let pollTimer: ReturnType<typeof setInterval> | undefined;
  // The service's events while the session runs; the poll is the fallback.
  const live = createLiveUpdates({
    backend,
    openWorkspace: () => {
      const id = get().activeWorkspace.id;
      return { id, version: id === null ? 0 : stored.record(id).version };
    },
    requestSync: () => void scheduler.requestSync(),
    refreshAccount: () => void refreshAccount(),
  });
  let retryTimer: Timer;
  let lastRefreshAt = Number.NEGATIVE_INFINITY;
  let lastAccessCheckAt = Number.NEGATIVE_INFINITY;
  // Whether the document persistence loaded at start has been checked against its sync record.
  let startDocumentChecked = false;

  const stopRetryTimer = () => {
    clearTimeout(retryTimer);
    retryTimer = undefined;
  };
  const stopPollTimer = () => {
    clearInterval(pollTimer);
    pollTimer = undefined;
  };

  const cachedAccount = (): AccountState | null => {
    try {
      const text = storage.getItem(ACCOUNT_KEY);
      const parsed: unknown = text ? JSON.parse(text) : null;
      return parsed && typeof parsed === "object" ? (parsed as AccountState) : null;
    } catch {
      return null;
    }
  };

  /** The personal document loaded at start, when it could not be read, is taken over like a team's. */
  const checkStartDocument = async (personalId: number) => {
    if (startDocumentChecked || !get().activeWorkspace.personal) return;
    startDocumentChecked = true;
    if (!files.openDocumentLoaded()) await scheduler.takeOverNext(personalId, true);
  };

  const applyAccount = async (account: AccountState): Promise<void> => {
    set({ account });
    storage.setItem(ACCOUNT_KEY, JSON.stringify(account));
    invitations.announce(account);
    const user = account.user;
    const workspaces = account.workspaces ?? [];
    const personal = workspaces.find((workspace) => workspace.personal);
    if (!user || !personal) return;
    const state = stored.current();
    if (!state || state.userId !== user.id) {
      // A first sign-in on this device offers the local personal data for
      // merging; what another user's session left behind does not.
      stored.replace({ userId: user.id, workspaces: { [String(personal.id)]: { version: 0, dirty: state === null } } });
    }
    await checkStartDocument(personal.id);
    const active = get().activeWorkspace;
    if (!active.personal && active.id !== null && !workspaces.some((workspace) => workspace.id === active.id)) {
      const lostId = active.id;
      await switcher.switchToWorkspace(workspaceRecord(personal), { flush: false });
      stored.dropRecord(lostId);
      scheduler.forget(lostId);
      activity.forget(lostId);
      await files.deleteFile(teamWorkspaceKey(lostId));
      await files.deleteFile(baseSnapshotKey(lostId));
      get().notify(`You no longer have access to "${active.name}"`, "info");
      return;
    }
    const entry = active.personal ? personal : workspaces.find((workspace) => workspace.id === active.id);
    if (!entry) return;
    const record = workspaceRecord(entry);
    const current = get().activeWorkspace;
    const same =
      current.key === record.key &&
      current.id === record.id &&
      current.name === record.name &&
      current.role === record.role &&
      current.personal === record.personal;
    if (!same) set({ activeWorkspace: record });
  };

  const startSession = async (account: AccountState): Promise<void> => {
    await applyAccount(account);
    const remembered = switcher.rememberedWorkspaceId();
    if (
      remembered !== null &&
      get().activeWorkspace.personal &&
      (account.workspaces ?? []).some((workspace) => workspace.id === remembered)
    ) {
      await switcher.openWorkspace(remembered);
    }
    stopPollTimer();
    pollTimer = setInterval(() => void refreshAccount(), ACCOUNT_POLL_MS);
    live.start();
    await scheduler.requestSync();
  };

  const endSession = async (message?: string | null, tone: ToastTone = "info"): Promise<void> => {
    scheduler.reset();
    stopPollTimer();
    stopRetryTimer();
    live.stop();
    if (!get().activeWorkspace.personal) {
      try {
        await switcher.switchToWorkspace(defaultActiveWorkspace(), { flush: false });
      } catch {
        // The store is reset to the personal record below whatever happened.
      }
    }
    stored.replace(null);
    activity.clear();
    storage.removeItem(ACCOUNT_KEY);
    storage.removeItem(ACTIVE_WORKSPACE_KEY);
    set({
      account: signedOutAccount(get().account),
      activeWorkspace: defaultActiveWorkspace(),
      syncStatus: "off",
      syncError: null,
      lastSyncedAt: null,
    });
    if (message) get().notify(message, tone);
  };

  const refreshAccount = async (): Promise<void> => {
    stopRetryTimer();
    lastRefreshAt = Date.now();
    let account: AccountState;
    try {
      account = await backend.GetAccount();
    } catch (err) {
      if (!get().account) {
        const cached = cachedAccount();
        if (cached) set({ account: cached });
      }
      set({ syncStatus: "offline", syncError: messageOf(err) });
      retryTimer = setTimeout(() => void refreshAccount(), ACCOUNT_POLL_MS);
      return;
    }
    if (account?.signedIn) {
      // A start with a stored session does what a sign-in does, once.
      if (stored.current() && pollTimer !== undefined) {
        await applyAccount(account);
        await scheduler.requestSync();
      } else {
        await startSession(account);
      }
      return;
    }
    set({ account });
    if (stored.current()) await endSession(null);
  };

  const resume = async (): Promise<void> => {
    const state = stored.current();
    const cached = cachedAccount();
    if (!state || !cached?.user || cached.user.id !== state.userId) return;
    const workspaces = cached.workspaces ?? [];
    const personal = workspaces.find((workspace) => workspace.personal);
    const active = get().activeWorkspace;
    if (!personal || !active.personal || active.id !== null) return;
    set({ activeWorkspace: workspaceRecord(personal) });
    await checkStartDocument(personal.id);
    const remembered = switcher.rememberedWorkspaceId();
    const team = workspaces.find((workspace) => !workspace.personal && workspace.id === remembered);
    if (!team) return;
    try {
      await switcher.switchToWorkspace(workspaceRecord(team), { flush: false });
    } catch (err) {
      get().notify(`Could not open workspace: ${messageOf(err)}`, "error");
    }
  };

  return {
    refreshAccount,
    applyAccount,
    startSession,
    endSession,
    resume,
    async expire() {
      // Not awaited: the token is forgotten on this device either way.
      void backend.SignOut().catch(() => undefined);
      await endSession(SESSION_EXPIRED_NOTICE, "error");
    },
    onFocus() {
      if (stored.current() && Date.now() - lastRefreshAt >= FOCUS_REFRESH_MS) void refreshAccount();
      else void scheduler.requestSync();
    },
    async checkAccess() {
      if (Date.now() - lastAccessCheckAt < FOCUS_REFRESH_MS) return;
      lastAccessCheckAt = Date.now();
      await refreshAccount();
    },
    stop() {
      stopPollTimer();
      stopRetryTimer();
      live.stop();
      scheduler.stopChangeTimer();
    },
  };
}
