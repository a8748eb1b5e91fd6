// The store's state keys and their initial values. Kept apart from the
// actions so pure decisions (store/logic) can name the state they read
// without pulling in the store itself.

import type { Collection } from "../tree/tree";
import { defaultActiveWorkspace, defaultSettings, makeTab } from "./records";
import type {
  AccountState,
  ActiveWorkspace,
  ApiDefinition,
  Environment,
  EnvironmentVariable,
  HistoryEntry,
  Settings,
  SidebarView,
  SyncStatus,
  Tab,
  Theme,
  Toast,
} from "./types";

export interface StoreData {
  theme: Theme;
  settings: Settings;
  sidebarView: SidebarView;
  infoPanelOpen: boolean;
  collections: Collection[];
  expanded: Record<string, boolean>;
  renamingNodeId: string | null;
  revealNodeId: string | null;
  tabs: Tab[];
  activeTabId: string | null;
  environments: Environment[];
  activeEnvironmentId: string | null;
  editingEnvironmentId: string | null;
  /** The workspace's globals, the widest variable scope. */
  globals: EnvironmentVariable[];
  history: HistoryEntry[];
  apis: ApiDefinition[];
  toasts: Toast[];
  savePromptOpen: boolean;
  /** The tab whose close waits for "Save / Don't save / Cancel", or none. */
  closePromptTabId: string | null;
  /** The unsaved tab that closes once the save form has saved it, or none. */
  closeAfterSaveTabId: string | null;
  importing: boolean;
  activeWorkspace: ActiveWorkspace;
  account: AccountState | null;
  signingIn: boolean;
  authDialogOpen: boolean;
  invitationsOpen: boolean;
  syncStatus: SyncStatus;
  syncError: string | null;
  lastSyncedAt: number | null;
  /** Crash reports of earlier runs not yet dismissed (offered once, at start). */
  crashReportCount: number;
}

/** The values of a fresh UI: one new tab, the personal workspace, default preferences. */
export function initialData(): StoreData {
  const tab = makeTab(null);
  return {
    theme: "light",
    settings: defaultSettings(),
    sidebarView: "collections",
    infoPanelOpen: true,
    collections: [],
    expanded: {},
    renamingNodeId: null,
    revealNodeId: null,
    tabs: [tab],
    activeTabId: tab.id,
    environments: [],
    activeEnvironmentId: null,
    editingEnvironmentId: null,
    globals: [],
    history: [],
    apis: [],
    toasts: [],
    savePromptOpen: false,
    closePromptTabId: null,
    closeAfterSaveTabId: null,
    importing: false,
    activeWorkspace: defaultActiveWorkspace(),
    account: null,
    signingIn: false,
    authDialogOpen: false,
    invitationsOpen: false,
    syncStatus: "off",
    syncError: null,
    lastSyncedAt: null,
    crashReportCount: 0,
  };
}
