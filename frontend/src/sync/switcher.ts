// The workspace switcher: moves the store from one workspace's document to
// another's, pushing pending changes first, and keeps each workspace's open
// tabs apart for as long as the program runs.

import { makeTab } from "../store/records";
import type { KeyValueStorage } from "../store/preferences";
import type { ActiveWorkspace, Tab } from "../store/types";
import type { Hydration } from "./hydration";
import { messageOf, type SyncStore, type WorkspaceFiles } from "./ports";
import type { SyncScheduler } from "./scheduler";
import { ACTIVE_WORKSPACE_KEY, workspaceRecord } from "./state";
import type { StoredSyncState } from "./storedState";

export interface SwitchOptions {
  /** Push the leaving workspace's pending changes first (not when access is gone or the session ends). */
  flush?: boolean;
}

export interface SwitcherDeps {
  store: SyncStore;
  files: WorkspaceFiles;
  stored: StoredSyncState;
  hydration: Hydration;
  storage: KeyValueStorage;
  scheduler: Pick<SyncScheduler, "requestSync" | "holdCycles" | "stopChangeTimer" | "takeOverNext">;
}

export interface WorkspaceSwitcher {
  switchToWorkspace(record: ActiveWorkspace, options?: SwitchOptions): Promise<void>;
  /** Switches to the account's workspace with that id and syncs it; failures are told in a toast. */
  openWorkspace(id: number): Promise<void>;
  /** The team workspace last opened ("vantory-active-workspace"), or null. */
  rememberedWorkspaceId(): number | null;
}

export function createWorkspaceSwitcher(deps: SwitcherDeps): WorkspaceSwitcher {
  const { store, files, stored, hydration, storage, scheduler } = deps;
  const get = store.getState;
  const set = store.setState;
  const rememberedTabs = new Map<string, { tabs: Tab[]; activeTabId: string | null }>();

  const switchToWorkspace = async (record: ActiveWorkspace, options: SwitchOptions = {}): Promise<void> => {
    const active = get().activeWorkspace;
    if (record.key === active.key) {
      set({ activeWorkspace: record });
      return;
    }
    scheduler.stopChangeTimer();
    if (options.flush !== false && stored.current() && active.id !== null && stored.record(active.id).dirty) {
      await scheduler.requestSync();
    }
    // No cycle runs while one document is saved and the other loaded.
    await scheduler.holdCycles(async () => {
      const leaving = get();
      rememberedTabs.set(leaving.activeWorkspace.key, { tabs: leaving.tabs, activeTabId: leaving.activeTabId });
      await hydration.runAsync(() => files.switchTo(record.key));
      // Its record changes at once (the snapshot goes afterwards), so no edit
      // can fall between loading the document and naming it active. Edits made
      // before were in the document that is gone.
      const takingOver =
        record.id !== null && !files.openDocumentLoaded() ? scheduler.takeOverNext(record.id, false) : null;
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
      await takingOver;
    });
  };

  const openWorkspace = async (id: number): Promise<void> => {
    const workspace = get().account?.workspaces?.find((candidate) => candidate.id === id);
    if (!workspace) return;
    try {
      await switchToWorkspace(workspaceRecord(workspace));
      await scheduler.requestSync();
    } catch (err) {
      get().notify(`Could not open workspace: ${messageOf(err)}`, "error");
    }
  };

  const rememberedWorkspaceId = (): number | null => {
    const id = Number(storage.getItem(ACTIVE_WORKSPACE_KEY) ?? "0");
    return Number.isInteger(id) && id !== 0 ? id : null;
  };

  return { switchToWorkspace, openWorkspace, rememberedWorkspaceId };
}
