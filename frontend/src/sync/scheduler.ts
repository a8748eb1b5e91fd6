// The sync scheduler: decides when a cycle runs (1500 ms after the last change,
// on request, coalescing requests during a cycle into one more) and runs it:
// pull, take over or merge, push with the version the document was based on,
// merge again on a conflict. It marks workspaces dirty from the store's changes
// and keeps the sync status the views show.

import { baseSnapshotKey } from "../persistence/document";
import type { ActiveWorkspace } from "../store/types";
import type { SyncActivity } from "./activity";
import {
  cloudDocumentFromState,
  localDocumentFromCloud,
  workspaceCloudDocument,
  type WorkspaceCloudDocument,
} from "./document";
import type { Hydration } from "./hydration";
import {
  baseAfterMerge,
  isEmptyDocument,
  mergeDocuments,
  parseBaseSnapshot,
  sameDocuments,
  unionDocuments,
  type ConflictSink,
  type MergeConflict,
} from "./merge";
import { messageOf, type CloudBackend, type SyncStore, type SyncStoreState, type WorkspaceFiles } from "./ports";
import { conflictToast } from "./restore";
import { CONFLICT_LIMIT_MESSAGE, CONFLICT_RETRIES, SYNC_DEBOUNCE_MS, classifySyncFailure, isWritable } from "./state";
import type { StoredSyncState } from "./storedState";

export interface SchedulerDeps {
  store: SyncStore;
  backend: CloudBackend;
  files: WorkspaceFiles;
  stored: StoredSyncState;
  hydration: Hydration;
  activity: SyncActivity;
  /** A cycle met an expired session. */
  onSessionExpired(): Promise<void>;
  /** A cycle of a team workspace was refused for another reason: access may be gone. Not awaited. */
  onCycleRefused(workspace: ActiveWorkspace): Promise<void>;
}

export interface SyncScheduler {
  /** Runs one cycle for the active workspace; during a cycle, one more afterwards. Never fails. */
  requestSync(): Promise<void>;
  /**
   * Runs `task` (a switch of the store's document) once no cycle runs, and
   * holds every cycle asked for meanwhile until it has ended: a cycle that
   * took in the service's document while another one was being loaded would
   * leave it in neither workspace's file.
   */
  holdCycles<T>(task: () => Promise<T>): Promise<T>;
  syncCycle(): Promise<void>;
  /** Change detection: the store subscription. */
  onStoreChange(next: SyncStoreState, previous: SyncStoreState): void;
  stopChangeTimer(): void;
  /** Gives a workspace a fresh sync record (version 0, clean) when a sync state exists. */
  trackWorkspace(id: number): void;
  /**
   * The local document of a workspace was not loaded: forget its standing so
   * the next cycle takes the service's document (merging, never deleting, any
   * edits made since) instead of pushing an empty one over it. The record
   * changes before the first wait; the base snapshot is deleted after it.
   */
  takeOverNext(id: number, keepDirty: boolean): Promise<void>;
  /** Forgets what the scheduler keeps of a workspace (its access is gone). */
  forget(id: number): void;
  /** Forgets timers and pending changes (the session ended). */
  reset(): void;
}

type Timer = ReturnType<typeof setTimeout> | undefined;

/** What one cycle gathers on its way. */
interface Cycle {
  conflicts: MergeConflict[];
}

export function createSyncScheduler(deps: SchedulerDeps): SyncScheduler {
  const { store, backend, files, stored, hydration, activity } = deps;
  const get = store.getState;
  const set = store.setState;

  let changeTimer: Timer;
  let inFlight: Promise<void> | null = null;
  let runAgain = false;
  // The cycle itself while one runs, without the one it may run after it.
  let running: Promise<unknown> | null = null;
  // Set while a switch has the store's document: cycles asked for wait for it.
  let held: Promise<void> | null = null;
  // Local changes per workspace key, so a push knows whether edits arrived while it was on its way.
  const changeCounts = new Map<string, number>();
  // Keys changed while their workspace's id was not known yet (a start without the service).
  const unattributed = new Set<string>();

  const changesOf = (key: string) => changeCounts.get(key) ?? 0;

  const stopChangeTimer = () => {
    clearTimeout(changeTimer);
    changeTimer = undefined;
  };

  const trackWorkspace = (id: number) => stored.setRecord(id, { version: 0, dirty: false });

  const isCurrent = (workspace: ActiveWorkspace) =>
    stored.current() !== null && get().activeWorkspace.key === workspace.key;

  const documentFromStore = (workspace: ActiveWorkspace): WorkspaceCloudDocument =>
    cloudDocumentFromState(get(), workspace.personal);

  const applyDocument = (workspace: ActiveWorkspace, doc: WorkspaceCloudDocument) =>
    hydration.run(() => get().hydrateWorkspace(localDocumentFromCloud(doc, get(), workspace.personal)));

  // The base snapshots this engine wrote, as documents. Reading one back from
  // its file would cost a parse of the whole workspace; and its records being
  // the very ones in the store lets the merge skip unchanged items by identity.
  const bases = new Map<number, WorkspaceCloudDocument>();

  /** The base snapshot, or null when there is none (the two-way merge then applies). */
  const loadBase = async (id: number): Promise<WorkspaceCloudDocument | null> => {
    const kept = bases.get(id);
    if (kept) return kept;
    try {
      return parseBaseSnapshot(await files.loadText(baseSnapshotKey(id))) as WorkspaceCloudDocument | null;
    } catch {
      return null;
    }
  };

  // Not awaited: a snapshot that failed to save only makes a later merge fall back.
  const saveBase = (id: number, doc: WorkspaceCloudDocument, text = JSON.stringify(doc)) => {
    bases.set(id, doc);
    void files.saveText(baseSnapshotKey(id), text).catch(() => undefined);
  };

  const merged = (
    base: WorkspaceCloudDocument | null,
    remote: WorkspaceCloudDocument,
    local: WorkspaceCloudDocument,
    cycle: Cycle,
  ) => (base ? mergeDocuments(base, remote, local, sinkOf(cycle)) : unionDocuments(remote, local));

  const sinkOf =
    (cycle: Cycle): ConflictSink =>
    (conflict) =>
      cycle.conflicts.push(conflict);

  /**
   * Merges the service's document into the store. The local document is taken
   * after the last wait, and the merge and its application are one synchronous
   * step, so edits made meanwhile are part of the result.
   */
  const mergeIntoStore = (
    workspace: ActiveWorkspace,
    merge: (local: WorkspaceCloudDocument) => WorkspaceCloudDocument,
  ): WorkspaceCloudDocument | null => {
    if (!isCurrent(workspace)) return null;
    const doc = merge(documentFromStore(workspace));
    applyDocument(workspace, doc);
    return doc;
  };

  /** Merges the service's document into the store and takes it in; false when the user switched meanwhile. */
  const mergeAndTakeIn = (
    workspace: ActiveWorkspace & { id: number },
    version: number,
    base: WorkspaceCloudDocument | null,
    remote: WorkspaceCloudDocument,
    cycle: Cycle,
  ): boolean => {
    const doc = mergeIntoStore(workspace, (local) => merged(base, remote, local, cycle));
    if (!doc) return false;
    tookIn(workspace.id, version, base ? baseAfterMerge(base, remote, doc) : remote, true);
    return true;
  };

  /**
   * The store took in the service's document at `version` (merged with the
   * local one when `dirty`): that document is now the common ancestor of both
   * sides, whatever happens to the push that follows. A push that then fails
   * leaves the service's values in the store; against an older base they
   * would read as local edits and undo the service's later ones.
   */
  const tookIn = (id: number, version: number, remote: WorkspaceCloudDocument, dirty: boolean) => {
    stored.setRecord(id, { version, dirty });
    saveBase(id, remote);
  };

  /** Pushes the store's document on `baseVersion`; a conflict merges the service's newer one and tries again. */
  const pushDocument = async (
    workspace: ActiveWorkspace,
    baseVersion: number,
    cycle: Cycle,
    attempt = 0,
  ): Promise<void> => {
    const id = workspace.id;
    if (!stored.current() || id === null) return;
    const changesBefore = changesOf(workspace.key);
    const doc = documentFromStore(workspace);
    const text = JSON.stringify(doc);
    const result = await backend.PushWorkspace(id, baseVersion, text);
    if (!stored.current()) return;
    if (result?.conflict && result.remote) {
      if (attempt >= CONFLICT_RETRIES) throw new Error(CONFLICT_LIMIT_MESSAGE);
      const remote = workspaceCloudDocument(result.remote.data);
      const base = await loadBase(id);
      if (!mergeAndTakeIn({ ...workspace, id }, result.remote.version, base, remote, cycle)) return;
      await pushDocument(workspace, result.remote.version, cycle, attempt + 1);
      return;
    }
    // Edits made while the push was on its way are not in it: they stay dirty.
    stored.setRecord(id, { version: result.version, dirty: changesOf(workspace.key) !== changesBefore });
    saveBase(id, doc, text);
  };

  /** One toast for the cycle's conflicts and their entries in the workspace's sync activity. */
  const reportConflicts = (id: number, cycle: Cycle) => {
    if (cycle.conflicts.length === 0 || !stored.current()) return;
    // A field that conflicted again on a retry keeps only the value it replaced last.
    const latest = new Map<string, MergeConflict>();
    for (const conflict of cycle.conflicts) {
      const key = JSON.stringify([conflict.kind, conflict.parentId ?? "", conflict.id, conflict.field]);
      latest.delete(key);
      latest.set(key, conflict);
    }
    const conflicts = [...latest.values()];
    activity.record(id, conflicts);
    const message = conflictToast(conflicts);
    if (message) get().notify(message, "info");
  };

  /** One cycle; "expired" when it met an expired session, which its caller handles once the cycle is over. */
  const runCycle = async (): Promise<"expired" | undefined> => {
    const active = get().activeWorkspace;
    if (!stored.current() || active.id === null) return;
    const id = active.id;
    if (!stored.has(id)) trackWorkspace(id);
    set({ syncStatus: "syncing", syncError: null });
    const cycle: Cycle = { conflicts: [] };
    try {
      // With a version in hand only a newer document travels; null means the service still holds it.
      const known = stored.record(id).version;
      const pulled = known > 0 ? await backend.PullWorkspaceIfChanged(id, known) : await backend.PullWorkspace(id);
      // The user switched meanwhile (or the session ended): that switch brings its own cycle.
      if (!isCurrent(active)) return;
      const workspace = get().activeWorkspace;
      const record = stored.record(id);
      // The record moved on while the service answered (a take-over): one more cycle starts from it.
      if (pulled === null && record.version !== known) {
        runAgain = true;
        return;
      }
      const version = pulled === null ? known : typeof pulled?.version === "number" ? pulled.version : 0;
      if (pulled !== null && version !== record.version) {
        const remote = workspaceCloudDocument(pulled?.data);
        // An empty document never in step with the service (a first sign-in
        // with nothing local) has nothing to offer; any other dirty one does,
        // even emptied on purpose.
        const offersLocal =
          record.dirty &&
          isWritable(workspace) &&
          !(record.version === 0 && isEmptyDocument(documentFromStore(workspace)));
        if (offersLocal) {
          // A record at version 0 was never in step: any snapshot left behind describes another document.
          const base = record.version > 0 ? await loadBase(id) : null;
          if (!mergeAndTakeIn({ ...workspace, id }, version, base, remote, cycle)) return;
          await pushDocument(workspace, version, cycle);
        } else {
          // Not marked dirty, yet not the document last taken in (the mark went
          // with a crash before local storage was written): merged, never replaced.
          const base = record.version > 0 && isWritable(workspace) ? await loadBase(id) : null;
          if (!isCurrent(active)) return;
          if (base && !sameDocuments(documentFromStore(workspace), base)) {
            if (!mergeAndTakeIn({ ...workspace, id }, version, base, remote, cycle)) return;
            await pushDocument(workspace, version, cycle);
          } else {
            applyDocument(workspace, remote);
            // The store's own form: an unchanged store then reads as unchanged.
            tookIn(id, version, documentFromStore(workspace), false);
          }
        }
      } else if (record.dirty) {
        if (isWritable(workspace)) await pushDocument(workspace, record.version, cycle);
        else stored.setRecord(id, { ...record, dirty: false });
      }
      if (!stored.current()) return;
      set({ syncStatus: "synced", lastSyncedAt: Date.now(), syncError: null });
    } catch (err) {
      if (!stored.current()) return;
      const message = messageOf(err);
      switch (classifySyncFailure(message)) {
        case "session-expired":
          return "expired";
        case "offline":
          set({ syncStatus: "offline", syncError: message });
          return;
        case "error":
          set({ syncStatus: "error", syncError: message });
          // Not awaited: the check refreshes the account, which requests a cycle of its own.
          if (!active.personal) void Promise.resolve().then(() => deps.onCycleRefused(active));
      }
    } finally {
      reportConflicts(id, cycle);
    }
  };

  // Ending the session switches workspaces, which waits for the cycle: never from inside one.
  const syncCycle = async (): Promise<void> => {
    if ((await runCycle()) === "expired") await deps.onSessionExpired();
  };

  const requestSync = (): Promise<void> => {
    if (!stored.current() || get().activeWorkspace.id === null) return Promise.resolve();
    // After the switch, for whichever workspace is open then.
    if (held) return held.then(() => requestSync());
    if (inFlight) {
      runAgain = true;
      return inFlight;
    }
    const run = runCycle().catch(() => undefined);
    running = run;
    const cycle = run.then((outcome) => {
      running = null;
      inFlight = null;
      if (outcome === "expired") {
        runAgain = false;
        return deps.onSessionExpired().catch(() => undefined);
      }
      if (runAgain) {
        runAgain = false;
        return requestSync();
      }
    });
    inFlight = cycle;
    return cycle;
  };

  const holdCycles = async <T>(task: () => Promise<T>): Promise<T> => {
    while (held) await held;
    let release = () => {};
    held = new Promise<void>((done) => (release = done));
    try {
      // The cycle on its way ends first; one asked for meanwhile waits for the switch.
      while (running) await running;
      return await task();
    } finally {
      held = null;
      release();
    }
  };

  const markDirty = (workspace: ActiveWorkspace & { id: number }) => {
    changeCounts.set(workspace.key, changesOf(workspace.key) + 1);
    stored.setRecord(workspace.id, { ...stored.record(workspace.id), dirty: true });
    stopChangeTimer();
    changeTimer = setTimeout(() => {
      changeTimer = undefined;
      void requestSync();
    }, SYNC_DEBOUNCE_MS);
  };

  const onStoreChange = (next: SyncStoreState, previous: SyncStoreState) => {
    if (hydration.active || !stored.current()) return;
    const workspace = next.activeWorkspace;
    if (workspace !== previous.activeWorkspace) {
      // The account named the open workspace: changes made before count for it now.
      const id = workspace.id;
      const named = id !== null && workspace.key === previous.activeWorkspace.key;
      if (named && unattributed.delete(workspace.key) && isWritable(workspace)) markDirty({ ...workspace, id });
      return;
    }
    const changed =
      next.collections !== previous.collections ||
      next.environments !== previous.environments ||
      next.globals !== previous.globals ||
      next.apis !== previous.apis ||
      (workspace.personal && next.history !== previous.history);
    if (!changed) return;
    if (workspace.id === null) {
      unattributed.add(workspace.key);
      return;
    }
    if (isWritable(workspace)) markDirty({ ...workspace, id: workspace.id });
  };

  const takeOverNext = async (id: number, keepDirty: boolean): Promise<void> => {
    if (!stored.current()) return;
    const record = stored.record(id);
    if (record.version === 0) return;
    stored.setRecord(id, { version: 0, dirty: keepDirty && record.dirty });
    bases.delete(id);
    // The snapshot describes a document this device no longer has; merging
    // against it would read every item in it as deleted here.
    await files.deleteFile(baseSnapshotKey(id));
  };

  return {
    requestSync,
    holdCycles,
    syncCycle,
    onStoreChange,
    stopChangeTimer,
    trackWorkspace,
    takeOverNext,
    forget: (id) => {
      bases.delete(id);
    },
    reset: () => {
      stopChangeTimer();
      unattributed.clear();
      bases.clear();
    },
  };
}
