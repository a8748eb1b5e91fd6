// The sync engine: the coordinator of its four parts. The session runs the
// account life cycle, the switcher moves between workspaces, the scheduler
// runs sync cycles and marks changes, the announcer opens the invitations
// dialog. This file builds them over the ports (store, cloud calls, files,
// local storage), wires their few calls to each other and starts them.
// Everything runs on the UI thread; the awaits of backend calls and file
// operations are the only interleaving points.

import { hasDesktopBackend } from "../bridge/backend";
import type { PersistenceController } from "../persistence/controller";
import { browserStorage, type KeyValueStorage } from "../store/preferences";
import type { AccountState, ActiveWorkspace, ToastTone } from "../store/types";
import { createSyncActivity, type SyncActivity } from "./activity";
import { bridgeCloudBackend, persistenceFiles } from "./bridgePorts";
import { createHydration } from "./hydration";
import { createInvitationAnnouncer } from "./invitations";
import type { CloudBackend, SyncStore, WorkspaceFiles } from "./ports";
import { restoreTheirs } from "./restore";
import { createSyncScheduler } from "./scheduler";
import { createSession } from "./session";
import { signedOutAccount, type SyncState } from "./state";
import { createStoredSyncState } from "./storedState";
import { createWorkspaceSwitcher, type SwitchOptions } from "./switcher";

export { messageOf, type Member, type PushResult, type WorkspaceData, type WorkspaceMembers } from "./ports";
export type { SwitchOptions } from "./switcher";

/** The engine's files: given, or those of a persistence controller. */
type FilesOption =
  | { files: WorkspaceFiles; persistence?: PersistenceController }
  | { files?: WorkspaceFiles; persistence: PersistenceController };

export type CloudEngineOptions = FilesOption & {
  store: SyncStore;
  /** The cloud calls; the bound object's by default. */
  backend?: CloudBackend;
  /** Local storage or a stand-in. */
  storage?: KeyValueStorage;
  /** The window whose focus triggers a sync. */
  focusTarget?: Pick<Window, "addEventListener" | "removeEventListener">;
  /** Whether the cloud can be reached at all; outside the desktop app it cannot. */
  available?: () => boolean;
};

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
  /** Puts the service's value of a sync activity entry back into the active workspace. */
  restoreTheirs(entryId: string): void;
  /** The service values merges did not take, per workspace. */
  readonly activity: SyncActivity;
  /** The cloud calls the engine makes; the cloud actions use the same. */
  readonly backend: CloudBackend;
  /** The current sync state; for the views and tests. */
  syncState(): SyncState | null;
}

export function createCloudEngine(options: CloudEngineOptions): CloudEngine {
  const store: SyncStore = options.store;
  const backend = options.backend ?? bridgeCloudBackend();
  const files = options.files ?? persistenceFiles(options.persistence as PersistenceController);
  const storage = options.storage ?? browserStorage();
  const available = options.available ?? hasDesktopBackend;
  const get = store.getState;

  const stored = createStoredSyncState(storage);
  const hydration = createHydration();
  const activity = createSyncActivity(storage);
  const invitations = createInvitationAnnouncer(store, storage);
  // The scheduler and the session call each other; each reaches the other
  // only after both exist.
  const scheduler = createSyncScheduler({
    store,
    backend,
    files,
    stored,
    hydration,
    activity,
    onSessionExpired: () => session.expire(),
    onCycleRefused: () => session.checkAccess(),
  });
  const switcher = createWorkspaceSwitcher({ store, files, stored, hydration, storage, scheduler });
  const session = createSession({ store, backend, files, storage, stored, activity, invitations, switcher, scheduler });

  const restore = (entryId: string) => {
    const entry = activity.find(entryId);
    if (!entry || get().activeWorkspace.id !== entry.workspaceId || !get().canEdit()) return;
    const change = restoreTheirs(get(), entry);
    activity.remove(entryId);
    if (!change) {
      get().notify(`"${entry.name}" is no longer in this workspace`, "info");
      return;
    }
    store.setState(change);
    get().notify(`Restored their version of "${entry.name}"`, "success");
  };

  const startCloud = (): (() => void) => {
    if (!available()) {
      store.setState({ account: { ...signedOutAccount(null), configured: false } });
      return () => undefined;
    }
    stored.reload();
    const unsubscribe = store.subscribe(scheduler.onStoreChange);
    const target = options.focusTarget ?? (typeof window === "undefined" ? undefined : window);
    const onFocus = () => session.onFocus();
    target?.addEventListener("focus", onFocus);
    void session.resume().then(() => session.refreshAccount());
    return () => {
      unsubscribe();
      target?.removeEventListener("focus", onFocus);
      session.stop();
    };
  };

  return {
    startCloud,
    refreshAccount: session.refreshAccount,
    applyAccount: session.applyAccount,
    startSession: session.startSession,
    endSession: session.endSession,
    requestSync: scheduler.requestSync,
    syncCycle: scheduler.syncCycle,
    openWorkspace: switcher.openWorkspace,
    switchToWorkspace: switcher.switchToWorkspace,
    trackWorkspace: scheduler.trackWorkspace,
    restoreTheirs: restore,
    activity,
    backend,
    syncState: () => stored.current(),
  };
}
