// The sync engine: keeps each cloud-backed workspace in step with the service,
// runs the account life cycle around it (refresh, session start and end, lost
// access, new invitations) and switches between workspaces, keeping each
// one's open tabs apart. Everything runs on the UI thread; the awaits of
// backend calls and file operations are the only interleaving points.

import { backend, fireAndForget, getBackend, hasDesktopBackend } from "../bridge/backend";
import type { PersistenceController } from "../persistence/controller";
import { baseSnapshotKey, teamWorkspaceKey } from "../persistence/document";
import {
  browserStorage,
  defaultActiveWorkspace,
  makeTab,
  type AccountState,
  type ActiveWorkspace,
  type AppStore,
  type Invitation,
  type KeyValueStorage,
  type Tab,
  type ToastTone,
  type WorkspaceRole,
} from "../store";
import {
  cloudDocumentFromState,
  localDocumentFromCloud,
  workspaceCloudDocument,
  type WorkspaceCloudDocument,
} from "./document";
import { isEmptyDocument, reconcile } from "./merge";
import {
  ACCOUNT_KEY,
  ACCOUNT_POLL_MS,
  ACTIVE_WORKSPACE_KEY,
  CONFLICT_LIMIT_MESSAGE,
  CONFLICT_RETRIES,
  SEEN_INVITATIONS_KEY,
  SEEN_INVITATIONS_LIMIT,
  SESSION_EXPIRED_NOTICE,
  SYNC_DEBOUNCE_MS,
  SYNC_STATE_KEY,
  announceInvitations,
  classifySyncFailure,
  isWritable,
  parseSyncState,
  recordOf,
  signedOutAccount,
  withRecord,
  withoutRecord,
  workspaceRecord,
  type SyncRecord,
  type SyncState,
} from "./state";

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

export interface CloudEngineOptions {
  store: AppStore;
  persistence: PersistenceController;
  /** Local storage or a stand-in. */
  storage?: KeyValueStorage;
  /** The window whose focus triggers a sync. */
  focusTarget?: Pick<Window, "addEventListener" | "removeEventListener">;
}

export interface SwitchOptions {
  /** Push the leaving workspace's pending changes first (not when access is gone or the session ends). */
  flush?: boolean;
}

export interface CloudEngine {
  startCloud(): () => void;
  refreshAccount(): Promise<void>;
  applyAccount(state: AccountState): Promise<void>;
  startSession(state: AccountState): Promise<void>;
  endSession(message?: string | null, tone?: ToastTone): Promise<void>;
  requestSync(): Promise<void>;
  syncCycle(): Promise<void>;
  openWorkspace(id: number): Promise<void>;
  switchToWorkspace(record: ActiveWorkspace, options?: SwitchOptions): Promise<void>;
  /** Gives a workspace a fresh sync record (version 0, clean) when a sync state exists. */
  trackWorkspace(id: number): void;
  /** The current sync state; for the views and tests. */
  syncState(): SyncState | null;
}

export function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

type Timer = ReturnType<typeof setTimeout> | undefined;

export function createCloudEngine(options: CloudEngineOptions): CloudEngine {
  const { store, persistence: files } = options;
  const storage = options.storage ?? browserStorage();
  const get = store.getState;
  const set = store.setState;

  let state: SyncState | null = parseSyncState(storage.getItem(SYNC_STATE_KEY));
  let hydrating = false;
  let changeTimer: Timer;
  let pollTimer: ReturnType<typeof setInterval> | undefined;
  let retryTimer: Timer;
  let inFlight: Promise<void> | null = null;
  let runAgain = false;
  // Counts local changes, so a push knows whether edits arrived while it was on its way.
  let changeCount = 0;
  const rememberedTabs = new Map<string, { tabs: Tab[]; activeTabId: string | null }>();

  const storeState = (next: SyncState | null) => {
    state = next;
    if (next) storage.setItem(SYNC_STATE_KEY, JSON.stringify(next));
    else storage.removeItem(SYNC_STATE_KEY);
  };

  const setRecord = (id: number, record: SyncRecord) => {
    if (state) storeState(withRecord(state, id, record));
  };

  const trackWorkspace = (id: number) => setRecord(id, { version: 0, dirty: false });

  const stopChangeTimer = () => {
    clearTimeout(changeTimer);
    changeTimer = undefined;
  };
  const stopRetryTimer = () => {
    clearTimeout(retryTimer);
    retryTimer = undefined;
  };
  const stopPollTimer = () => {
    clearInterval(pollTimer);
    pollTimer = undefined;
  };

  const documentFromStore = (workspace: ActiveWorkspace): WorkspaceCloudDocument =>
    cloudDocumentFromState(get(), workspace.personal);

  const applyDocument = (workspace: ActiveWorkspace, doc: WorkspaceCloudDocument) => {
    hydrating = true;
    try {
      const current = get();
      get().hydrateWorkspace(localDocumentFromCloud(doc, current, workspace.personal));
    } finally {
      hydrating = false;
    }
  };

  const loadBase = async (id: number): Promise<string | null> => {
    try {
      return await files.loadWorkspaceText(baseSnapshotKey(id));
    } catch {
      return null;
    }
  };

  // Not awaited: a snapshot that failed to save only makes a later merge fall back.
  const saveBase = (id: number, doc: WorkspaceCloudDocument) => {
    void files.saveWorkspaceText(baseSnapshotKey(id), JSON.stringify(doc)).catch(() => undefined);
  };

  const deleteFile = async (key: string) => {
    const fn = getBackend()?.DeleteWorkspaceFile;
    if (typeof fn !== "function") return;
    try {
      await fn(key);
    } catch {
      // The file stays behind; nothing reads it any more.
    }
  };

  const reconcileWith = async (id: number, remote: WorkspaceCloudDocument, local: WorkspaceCloudDocument) =>
    reconcile(await loadBase(id), remote, local);

  const pushDocument = async (workspace: ActiveWorkspace, baseVersion: number, attempt = 0): Promise<void> => {
    const id = workspace.id;
    if (!state || id === null) return;
    const changesBefore = changeCount;
    const doc = documentFromStore(workspace);
    const result = await backend.PushWorkspace(id, baseVersion, JSON.stringify(doc));
    if (!state) return;
    if (result?.conflict && result.remote) {
      if (attempt >= CONFLICT_RETRIES) throw new Error(CONFLICT_LIMIT_MESSAGE);
      const merged = await reconcileWith(id, workspaceCloudDocument(result.remote.data), documentFromStore(workspace));
      if (get().activeWorkspace.key !== workspace.key) return;
      applyDocument(workspace, merged);
      await pushDocument(workspace, result.remote.version, attempt + 1);
      return;
    }
    // Edits made while the push was on its way are not in it: they stay dirty.
    setRecord(id, { version: result.version, dirty: changeCount !== changesBefore });
    saveBase(id, doc);
  };

  const syncCycle = async (): Promise<void> => {
    const active = get().activeWorkspace;
    if (!state || active.id === null) return;
    const id = active.id;
    if (!state.workspaces[String(id)]) trackWorkspace(id);
    set({ syncStatus: "syncing", syncError: null });
    try {
      const pulled = await backend.PullWorkspace(id);
      // The user switched meanwhile (or the session ended): that switch brings its own cycle.
      if (!state || get().activeWorkspace.key !== active.key) return;
      const workspace = get().activeWorkspace;
      const remote = workspaceCloudDocument(pulled?.data);
      const version = typeof pulled?.version === "number" ? pulled.version : 0;
      const record = recordOf(state, id);
      if (version !== record.version) {
        const local = documentFromStore(workspace);
        if (record.dirty && isWritable(workspace) && !isEmptyDocument(local)) {
          const merged = await reconcileWith(id, remote, local);
          if (!state || get().activeWorkspace.key !== active.key) return;
          applyDocument(workspace, merged);
          await pushDocument(workspace, version);
        } else {
          applyDocument(workspace, remote);
          setRecord(id, { version, dirty: false });
          saveBase(id, remote);
        }
      } else if (record.dirty) {
        if (isWritable(workspace)) await pushDocument(workspace, record.version);
        else setRecord(id, { ...record, dirty: false });
      }
      if (!state) return;
      set({ syncStatus: "synced", lastSyncedAt: Date.now(), syncError: null });
    } catch (err) {
      if (!state) return;
      const message = messageOf(err);
      switch (classifySyncFailure(message)) {
        case "session-expired":
          // Without the method there is no token to forget either.
          fireAndForget(() => backend.SignOut());
          await endSession(SESSION_EXPIRED_NOTICE, "error");
          return;
        case "offline":
          set({ syncStatus: "offline", syncError: message });
          return;
        case "error":
          set({ syncStatus: "error", syncError: message });
      }
    }
  };

  const requestSync = (): Promise<void> => {
    if (!state || get().activeWorkspace.id === null) return Promise.resolve();
    if (inFlight) {
      runAgain = true;
      return inFlight;
    }
    const cycle = syncCycle()
      .catch(() => undefined)
      .then(() => {
        inFlight = null;
        if (runAgain) {
          runAgain = false;
          return requestSync();
        }
      });
    inFlight = cycle;
    return cycle;
  };

  const onStoreChange = (next: ReturnType<typeof get>, previous: ReturnType<typeof get>) => {
    if (hydrating || !state || next.activeWorkspace !== previous.activeWorkspace) return;
    const workspace = next.activeWorkspace;
    const changed =
      next.collections !== previous.collections ||
      next.environments !== previous.environments ||
      next.apis !== previous.apis ||
      (workspace.personal && next.history !== previous.history);
    if (!changed || workspace.id === null || !isWritable(workspace)) return;
    changeCount += 1;
    setRecord(workspace.id, { ...recordOf(state, workspace.id), dirty: true });
    stopChangeTimer();
    changeTimer = setTimeout(() => {
      changeTimer = undefined;
      void requestSync();
    }, SYNC_DEBOUNCE_MS);
  };

  const announce = (account: AccountState) => {
    // Only as many invitations as can be remembered are compared; otherwise a
    // list longer than that would announce its oldest ones on every refresh.
    const invitations = (account.invitations ?? []).slice(-SEEN_INVITATIONS_LIMIT);
    const { seen, announce: fresh } = announceInvitations(storage.getItem(SEEN_INVITATIONS_KEY), invitations);
    if (!fresh) return;
    storage.setItem(SEEN_INVITATIONS_KEY, JSON.stringify(seen));
    set({ invitationsOpen: true });
  };

  const switchToWorkspace = async (record: ActiveWorkspace, switchOptions: SwitchOptions = {}): Promise<void> => {
    const active = get().activeWorkspace;
    if (record.key === active.key) {
      set({ activeWorkspace: record });
      return;
    }
    stopChangeTimer();
    if (switchOptions.flush !== false && state && active.id !== null && recordOf(state, active.id).dirty) {
      await requestSync();
    }
    const leaving = get();
    rememberedTabs.set(leaving.activeWorkspace.key, { tabs: leaving.tabs, activeTabId: leaving.activeTabId });
    hydrating = true;
    try {
      await files.switchWorkspace(record.key);
    } finally {
      hydrating = false;
    }
    let tabs: Tab[];
    let activeTabId: string | null;
    const kept = rememberedTabs.get(record.key);
    if (kept) {
      ({ tabs, activeTabId } = kept);
    } else {
      const tab = makeTab(null);
      tabs = [tab];
      activeTabId = tab.id;
    }
    set({ activeWorkspace: record, tabs, activeTabId, renamingNodeId: null, revealNodeId: null });
    if (record.personal || record.id === null) storage.removeItem(ACTIVE_WORKSPACE_KEY);
    else storage.setItem(ACTIVE_WORKSPACE_KEY, String(record.id));
  };

  const applyAccount = async (account: AccountState): Promise<void> => {
    set({ account });
    storage.setItem(ACCOUNT_KEY, JSON.stringify(account));
    announce(account);
    const user = account.user;
    const workspaces = account.workspaces ?? [];
    const personal = workspaces.find((workspace) => workspace.personal);
    if (!user || !personal) return;
    if (!state || state.userId !== user.id) {
      // A first sign-in on this device offers the local personal data for
      // merging; what another user's session left behind does not.
      storeState({ userId: user.id, workspaces: { [String(personal.id)]: { version: 0, dirty: state === null } } });
    }
    const active = get().activeWorkspace;
    if (!active.personal && active.id !== null && !workspaces.some((workspace) => workspace.id === active.id)) {
      const lostId = active.id;
      await switchToWorkspace(workspaceRecord(personal), { flush: false });
      if (state) storeState(withoutRecord(state, lostId));
      await deleteFile(teamWorkspaceKey(lostId));
      await deleteFile(baseSnapshotKey(lostId));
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

  const openWorkspace = async (id: number): Promise<void> => {
    const workspace = get().account?.workspaces?.find((candidate) => candidate.id === id);
    if (!workspace) return;
    try {
      await switchToWorkspace(workspaceRecord(workspace));
      await requestSync();
    } catch (err) {
      get().notify(`Could not open workspace: ${messageOf(err)}`, "error");
    }
  };

  const startSession = async (account: AccountState): Promise<void> => {
    await applyAccount(account);
    const remembered = Number(storage.getItem(ACTIVE_WORKSPACE_KEY) ?? "0");
    if (
      Number.isInteger(remembered) &&
      remembered !== 0 &&
      get().activeWorkspace.personal &&
      (account.workspaces ?? []).some((workspace) => workspace.id === remembered)
    ) {
      await openWorkspace(remembered);
    }
    stopPollTimer();
    pollTimer = setInterval(() => void refreshAccount(), ACCOUNT_POLL_MS);
    await requestSync();
  };

  const endSession = async (message?: string | null, tone: ToastTone = "info"): Promise<void> => {
    stopChangeTimer();
    stopPollTimer();
    stopRetryTimer();
    if (!get().activeWorkspace.personal) {
      try {
        await switchToWorkspace(defaultActiveWorkspace(), { flush: false });
      } catch {
        // The store is reset to the personal record below whatever happened.
      }
    }
    storeState(null);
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

  const cachedAccount = (): AccountState | null => {
    try {
      const text = storage.getItem(ACCOUNT_KEY);
      const parsed: unknown = text ? JSON.parse(text) : null;
      return parsed && typeof parsed === "object" ? (parsed as AccountState) : null;
    } catch {
      return null;
    }
  };

  const refreshAccount = async (): Promise<void> => {
    stopRetryTimer();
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
      if (state) {
        await applyAccount(account);
        await requestSync();
      } else {
        await startSession(account);
      }
      return;
    }
    set({ account });
    if (state) await endSession(null);
  };

  const startCloud = (): (() => void) => {
    if (!hasDesktopBackend()) {
      set({ account: { ...signedOutAccount(null), configured: false } });
      return () => undefined;
    }
    state = parseSyncState(storage.getItem(SYNC_STATE_KEY));
    const unsubscribe = store.subscribe(onStoreChange);
    const target = options.focusTarget ?? (typeof window === "undefined" ? undefined : window);
    const onFocus = () => void requestSync();
    target?.addEventListener("focus", onFocus);
    void refreshAccount();
    return () => {
      unsubscribe();
      target?.removeEventListener("focus", onFocus);
      stopChangeTimer();
      stopPollTimer();
      stopRetryTimer();
    };
  };

  return {
    startCloud,
    refreshAccount,
    applyAccount,
    startSession,
    endSession,
    requestSync,
    syncCycle,
    openWorkspace,
    switchToWorkspace,
    trackWorkspace,
    syncState: () => state,
  };
}
