// The one store of the UI: state keys and the actions that change them. Each
// action is one synchronous update that replaces only the keys it changes and
// keeps every other value identical, so subscribers (persistence, sync, views)
// detect change by identity.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import { persist } from "zustand/middleware";
import { copyRequestDraft, isHttpMethod, makeRequestDraft, newId, type RequestDraft } from "../request/model";
import {
  findRequest,
  insertChild,
  makeRequestNode,
  pathToNode,
  uniqueName,
  updateNode,
  type Collection,
} from "../tree/tree";
import {
  PREFERENCES_KEY,
  PREFERENCES_VERSION,
  browserStorage,
  mergePreferences,
  migrateLegacyPreferences,
  migratePreferences,
  preferencesStorage,
  type KeyValueStorage,
  type Preferences,
} from "./preferences";
import {
  TOASTS_KEPT_BEFORE_NEW,
  TOAST_LIFE_MS,
  defaultActiveWorkspace,
  defaultSettings,
  makeTab,
  pushHistory,
  replaceTab,
} from "./records";
import { savedRequest } from "../sync/tabBase";
import { abortSend } from "./sendAborts";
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
  ToastTone,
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
  history: HistoryEntry[];
  apis: ApiDefinition[];
  toasts: Toast[];
  savePromptOpen: boolean;
  importing: boolean;
  activeWorkspace: ActiveWorkspace;
  account: AccountState | null;
  signingIn: boolean;
  authDialogOpen: boolean;
  invitationsOpen: boolean;
  syncStatus: SyncStatus;
  syncError: string | null;
  lastSyncedAt: number | null;
}

/** Where `saveTab` puts a new request. */
export interface SaveTarget {
  name: string;
  parentId: string;
}

export type DraftChange = Partial<RequestDraft> | ((draft: RequestDraft) => Partial<RequestDraft>);

/** The actions of tabs, history, environments, settings, toasts and the guard. */
export interface StoreActions {
  // Guard
  /** False on a view-only workspace, telling the user so unless `silent`. */
  canEdit(silent?: boolean): boolean;

  // Tabs
  newTab(): void;
  duplicateTab(tabId: string): void;
  closeTab(tabId: string): void;
  setActiveTab(tabId: string): void;
  updateDraft(tabId: string, change: DraftChange): void;
  updateTab(tabId: string, fields: Partial<Omit<Tab, "id">>): void;
  saveTab(tabId: string, target?: SaveTarget): void;
  requestSave(tabId: string): void;
  setSavePromptOpen(open: boolean): void;
  openRequest(requestId: string): void;

  // History
  /** Puts a new entry first and keeps the newest hundred; gives back the entry. */
  addHistoryEntry(entry: Omit<HistoryEntry, "id">): HistoryEntry;
  openHistoryEntry(entryId: string): void;
  clearHistory(): void;

  // Environments
  setActiveEnvironment(environmentId: string | null): void;
  addEnvironment(): void;
  openEnvironmentEditor(environmentId: string | null): void;
  updateEnvironment(environmentId: string, fields: Partial<Pick<Environment, "name" | "variables">>): void;
  deleteEnvironment(environmentId: string): void;
  /**
   * Stores a script's environment changes in the active environment. With
   * none active nothing is stored and the set values come back, to be used
   * as request-scoped variables; otherwise an empty map comes back.
   */
  applyEnvironmentChanges(set: Record<string, string>, unset: readonly string[]): Record<string, string>;

  // View and settings
  toggleTheme(): void;
  updateSettings(fields: Partial<Settings>): void;
  setSidebarView(view: SidebarView): void;
  setInfoPanelOpen(open: boolean): void;
  /** Shows a toast for 2.4 s; gives back its id. */
  notify(message: string, tone?: ToastTone): string;
  dismissToast(toastId: string): void;
}

/**
 * Actions owned by other modules (sending, tree editing, loading documents,
 * imports, the cloud). Each module adds its signatures here by module
 * augmentation and installs the functions with `installActions`.
 */
export interface InstalledActions {}

export type AppState = StoreData & StoreActions & InstalledActions;
export type AppStore = UseBoundStore<StoreApi<AppState>>;
export type SetState = StoreApi<AppState>["setState"];
export type GetState = StoreApi<AppState>["getState"];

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
    history: [],
    apis: [],
    toasts: [],
    savePromptOpen: false,
    importing: false,
    activeWorkspace: defaultActiveWorkspace(),
    account: null,
    signingIn: false,
    authDialogOpen: false,
    invitationsOpen: false,
    syncStatus: "off",
    syncError: null,
    lastSyncedAt: null,
  };
}

export function viewOnlyMessage(workspaceName: string): string {
  return `You have view-only access to "${workspaceName}"`;
}

function savedMessage(name: string): string {
  return `Saved "${name}"`;
}

/** Pending toast dismissals of one store, so tests can clear them. */
type ToastTimers = Map<string, ReturnType<typeof setTimeout>>;

function createActions(set: SetState, get: GetState, timers: ToastTimers): StoreActions {
  const dismissToast = (toastId: string) => {
    const timer = timers.get(toastId);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(toastId);
    const { toasts } = get();
    if (toasts.some((toast) => toast.id === toastId)) {
      set({ toasts: toasts.filter((toast) => toast.id !== toastId) });
    }
  };

  const notify = (message: string, tone: ToastTone = "info"): string => {
    const toast: Toast = { id: newId("toast"), message, tone };
    const kept = get().toasts.slice(-TOASTS_KEPT_BEFORE_NEW);
    for (const old of get().toasts) {
      if (!kept.includes(old)) {
        clearTimeout(timers.get(old.id));
        timers.delete(old.id);
      }
    }
    set({ toasts: [...kept, toast] });
    timers.set(
      toast.id,
      setTimeout(() => dismissToast(toast.id), TOAST_LIFE_MS),
    );
    return toast.id;
  };

  const canEdit = (silent = false): boolean => {
    const workspace = get().activeWorkspace;
    if (workspace.role !== "viewer") return true;
    if (!silent) notify(viewOnlyMessage(workspace.name), "info");
    return false;
  };

  const findTab = (tabId: string) => get().tabs.find((tab) => tab.id === tabId);

  const appendTab = (tab: Tab) => set({ tabs: [...get().tabs, tab], activeTabId: tab.id });

  const openRequest = (requestId: string) => {
    const { tabs, collections } = get();
    const open = tabs.find((tab) => tab.requestId === requestId);
    if (open) {
      if (get().activeTabId !== open.id) set({ activeTabId: open.id });
      return;
    }
    const request = findRequest(collections, requestId);
    if (request) appendTab(makeTab(request));
  };

  const saveTab = (tabId: string, target?: SaveTarget) => {
    const tab = findTab(tabId);
    if (!tab || !canEdit()) return;
    const { collections } = get();

    if (target === undefined) {
      if (tab.requestId === null) return;
      const stored = findRequest(collections, tab.requestId);
      // A link to a request that is gone (it is unlinked on delete) saves nowhere.
      if (!stored) return;
      // Only the fields changed in the tab: a colleague's change synced meanwhile stays.
      const node = savedRequest(stored, tab);
      set({
        collections: updateNode(collections, stored.id, () => node),
        tabs: replaceTab(get().tabs, tabId, (current) => ({
          ...current,
          name: node.name,
          draft: copyRequestDraft(node),
          base: node,
          dirty: false,
        })),
      });
      notify(savedMessage(tab.name), "success");
      return;
    }

    const name = target.name.trim() || tab.name;
    const id = newId("req");
    const created = makeRequestNode(id, name, tab.draft);
    const nextCollections = insertChild(collections, target.parentId, created);
    // A parent that is gone (or is a request) takes nothing; linking the tab
    // to a request that was never stored would lose the draft on the next save.
    if (nextCollections === collections) return;
    const expanded = { ...get().expanded };
    for (const ancestor of pathToNode(collections, target.parentId) ?? []) expanded[ancestor] = true;
    expanded[target.parentId] = true;
    set({
      collections: nextCollections,
      expanded,
      revealNodeId: id,
      tabs: replaceTab(get().tabs, tabId, (current) => ({ ...current, requestId: id, name, base: created, dirty: false })),
      savePromptOpen: false,
    });
    notify(savedMessage(name), "success");
  };

  return {
    canEdit,

    newTab: () => appendTab(makeTab(null)),

    duplicateTab: (tabId) => {
      const tab = findTab(tabId);
      if (!tab) return;
      appendTab(makeTab(null, { name: `${tab.name} Copy`, draft: copyRequestDraft(tab.draft), dirty: true }));
    },

    closeTab: (tabId) => {
      abortSend(tabId);
      const { tabs, activeTabId } = get();
      const index = tabs.findIndex((tab) => tab.id === tabId);
      if (index === -1) return;
      const remaining = tabs.filter((tab) => tab.id !== tabId);
      if (activeTabId !== tabId) {
        set({ tabs: remaining });
        return;
      }
      // The tab that moves into the closed one's place, else the new last one.
      const next = remaining[index] ?? remaining[remaining.length - 1];
      set({ tabs: remaining, activeTabId: next ? next.id : null });
    },

    setActiveTab: (tabId) => {
      if (get().activeTabId === tabId || !findTab(tabId)) return;
      set({ activeTabId: tabId });
    },

    updateDraft: (tabId, change) => {
      const tabs = replaceTab(get().tabs, tabId, (tab) => {
        const fields = typeof change === "function" ? change(tab.draft) : change;
        return { ...tab, draft: { ...tab.draft, ...fields }, dirty: true };
      });
      if (tabs !== get().tabs) set({ tabs });
    },

    updateTab: (tabId, fields) => {
      const tabs = replaceTab(get().tabs, tabId, (tab) => {
        // Panes and modes never make a tab dirty; a rename does. Only a save
        // clears the flag, so an explicit `dirty: false` here is ignored.
        const renamed = fields.name !== undefined && fields.name !== tab.name;
        return { ...tab, ...fields, id: tab.id, dirty: tab.dirty || renamed || fields.dirty === true };
      });
      if (tabs !== get().tabs) set({ tabs });
    },

    saveTab,

    requestSave: (tabId) => {
      const tab = findTab(tabId);
      if (!tab || !canEdit()) return;
      if (tab.requestId !== null) saveTab(tabId);
      else set({ savePromptOpen: true, infoPanelOpen: true });
    },

    setSavePromptOpen: (open) => set({ savePromptOpen: open }),

    openRequest,

    addHistoryEntry: (fields) => {
      const entry: HistoryEntry = { ...fields, id: newId("hist") };
      set({ history: pushHistory(get().history, entry) });
      return entry;
    },

    openHistoryEntry: (entryId) => {
      const { history, collections } = get();
      const entry = history.find((candidate) => candidate.id === entryId);
      if (!entry) return;
      if (entry.requestId !== null && findRequest(collections, entry.requestId)) {
        openRequest(entry.requestId);
        return;
      }
      // History read from older files may hold any method; a draft holds one of the seven.
      const draft = makeRequestDraft({ url: entry.url });
      if (isHttpMethod(entry.method)) draft.method = entry.method;
      appendTab(makeTab(null, { name: entry.name, draft }));
    },

    clearHistory: () => set({ history: [] }),

    setActiveEnvironment: (environmentId) => {
      if (environmentId !== null && !get().environments.some((env) => env.id === environmentId)) return;
      set({ activeEnvironmentId: environmentId });
    },

    addEnvironment: () => {
      if (!canEdit()) return;
      const { environments } = get();
      const environment: Environment = {
        id: newId("env"),
        name: uniqueName(
          "New Environment",
          environments.map((env) => env.name),
        ),
        variables: [{ id: newId("var"), key: "baseUrl", value: "", secret: false }],
      };
      set({
        environments: [...environments, environment],
        activeEnvironmentId: environment.id,
        editingEnvironmentId: environment.id,
      });
    },

    openEnvironmentEditor: (environmentId) => {
      if (environmentId !== null && !get().environments.some((env) => env.id === environmentId)) return;
      set({ editingEnvironmentId: environmentId });
    },

    updateEnvironment: (environmentId, fields) => {
      const { environments } = get();
      const index = environments.findIndex((env) => env.id === environmentId);
      if (index === -1 || !canEdit(true)) return;
      const next = environments.slice();
      const changes: Partial<Environment> = {};
      if (fields.name !== undefined) changes.name = fields.name;
      if (fields.variables !== undefined) changes.variables = fields.variables;
      next[index] = { ...environments[index], ...changes };
      set({ environments: next });
    },

    deleteEnvironment: (environmentId) => {
      const { environments, activeEnvironmentId, editingEnvironmentId } = get();
      const environment = environments.find((env) => env.id === environmentId);
      if (!environment || !canEdit()) return;
      const update: Partial<StoreData> = { environments: environments.filter((env) => env.id !== environmentId) };
      if (activeEnvironmentId === environmentId) update.activeEnvironmentId = null;
      if (editingEnvironmentId === environmentId) update.editingEnvironmentId = null;
      set(update);
      if (environment.name !== "") notify(`Deleted "${environment.name}"`, "info");
    },

    applyEnvironmentChanges: (changes, unset) => {
      const setKeys = Object.keys(changes);
      if (setKeys.length === 0 && unset.length === 0) return {};
      const { environments, activeEnvironmentId } = get();
      const index = environments.findIndex((env) => env.id === activeEnvironmentId);
      if (index === -1) return { ...changes };
      const environment = environments[index];
      const removed = new Set(unset);
      const has = (key: string) => Object.prototype.hasOwnProperty.call(changes, key);
      let changed = false;
      const variables: EnvironmentVariable[] = [];
      for (const variable of environment.variables) {
        if (removed.has(variable.key)) {
          changed = true;
          continue;
        }
        if (has(variable.key) && changes[variable.key] !== variable.value) {
          variables.push({ ...variable, value: changes[variable.key] });
          changed = true;
        } else {
          variables.push(variable);
        }
      }
      const present = new Set(variables.map((variable) => variable.key));
      for (const key of setKeys) {
        if (present.has(key)) continue;
        variables.push({ id: newId("var"), key, value: changes[key], secret: false });
        changed = true;
      }
      // Setting a value it already has leaves the environment identical, so nothing is saved.
      if (changed) {
        const next = environments.slice();
        next[index] = { ...environment, variables };
        set({ environments: next });
      }
      return {};
    },

    toggleTheme: () => set({ theme: get().theme === "light" ? "dark" : "light" }),

    updateSettings: (fields) => set({ settings: { ...get().settings, ...fields } }),

    setSidebarView: (view) => set({ sidebarView: view }),

    setInfoPanelOpen: (open) => set({ infoPanelOpen: open }),

    notify,

    dismissToast,
  };
}

export interface CreateStoreOptions {
  /** Local storage or a stand-in; defaults to the page's local storage. */
  storage?: KeyValueStorage;
}

export interface StoreControls {
  /** Back to the initial values with default preferences; pending toast timers are dropped. */
  reset(): void;
}

/** Builds a store: migrates the legacy preferences entry, then reads the current one. */
export function createAppStore(options: CreateStoreOptions = {}): AppStore & StoreControls {
  const storage = options.storage ?? browserStorage();
  migrateLegacyPreferences(storage);
  const timers: ToastTimers = new Map();
  const store = create<AppState>()(
    persist<AppState, [], [], Preferences>(
      // Installed actions join after creation, hence the cast.
      (set, get) => ({ ...initialData(), ...createActions(set, get, timers) }) as AppState,
      {
        name: PREFERENCES_KEY,
        version: PREFERENCES_VERSION,
        storage: preferencesStorage(storage),
        partialize: (state) => ({ theme: state.theme, settings: state.settings }),
        migrate: (state, version) => migratePreferences(state, version) as Preferences,
        merge: (stored, current) => mergePreferences(stored, current),
      },
    ),
  );
  const reset = () => {
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
    store.setState(initialData());
  };
  return Object.assign(store, { reset });
}

/** The UI's store. */
export const useStore = createAppStore();

/** Restores the store to its initial values; for tests. */
export function resetStore(): void {
  useStore.reset();
}

/**
 * Adds actions owned by other modules to the store; `reset` keeps them.
 * Their types join `InstalledActions` by module augmentation:
 *
 *   declare module "../store/store" {
 *     interface InstalledActions { sendRequest(tabId: string): Promise<void> }
 *   }
 *   installActions((set, get) => ({ sendRequest: async (tabId) => { … } }));
 */
export function installActions<T extends Partial<InstalledActions>>(
  creator: (set: SetState, get: GetState) => T,
  store: AppStore = useStore,
): void {
  store.setState(creator(store.setState, store.getState) as Partial<AppState>);
}
