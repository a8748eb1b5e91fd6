// The persistence controller: loads the workspace document into the store,
// saves it 300 ms after the last change to one of its six keys, and switches
// between stored workspaces. Texts go to the desktop backend when it is there,
// else to the web view's local storage (a plain browser, the end-to-end tests).

import { callBackend, getBackend, type Backend } from "../bridge/backend";
import { installActions, useStore, type AppState, type AppStore, type Tab, type WorkspaceDocument } from "../store";
import { rebasedTab } from "../sync/tabBase";
import { findRequest } from "../tree/tree";
import { loadBrowserText, saveBrowserText, type TextStorage } from "./browserFiles";
import { LOCAL_KEY, emptyWorkspace, parseWorkspace, serializeWorkspace, workspaceFromState } from "./document";

declare module "../store/store" {
  interface InstalledActions {
    /** Puts a loaded document into the store in one update, re-linking the open tabs. */
    hydrateWorkspace(document: WorkspaceDocument): void;
  }
}

export const SAVE_DELAY_MS = 300;

export const UNREADABLE_MESSAGE = "Saved workspace could not be read; starting with an empty workspace";

export function loadErrorMessage(message: string): string {
  return `Could not load workspace: ${message}`;
}

export function saveErrorMessage(message: string): string {
  return `Could not save workspace: ${message}`;
}

/** The six document keys; a change of identity in any of them schedules a save. */
const DOCUMENT_KEYS = ["collections", "environments", "activeEnvironmentId", "history", "apis", "expanded"] as const;

/** The store's state with the document laid in; tabs follow their stored requests. */
export function hydratedState(
  state: Pick<AppState, "tabs">,
  doc: WorkspaceDocument,
): Pick<AppState, (typeof DOCUMENT_KEYS)[number] | "tabs"> {
  let tabsChanged = false;
  const tabs = state.tabs.map((tab): Tab => {
    if (tab.requestId === null) return tab;
    const request = findRequest(doc.collections, tab.requestId);
    // A dirty tab keeps the user's edits over the request as it now stands; its save goes to the request it names.
    if (request) {
      const next = rebasedTab(tab, request);
      tabsChanged ||= next !== tab;
      return next;
    }
    tabsChanged = true;
    return { ...tab, requestId: null };
  });
  const activeEnvironmentId =
    doc.activeEnvironmentId !== null && doc.environments.some((env) => env.id === doc.activeEnvironmentId)
      ? doc.activeEnvironmentId
      : null;
  return {
    collections: doc.collections,
    environments: doc.environments,
    activeEnvironmentId,
    history: doc.history,
    apis: doc.apis,
    expanded: doc.expanded,
    tabs: tabsChanged ? tabs : state.tabs,
  };
}

/** Installs `hydrateWorkspace` on a store (the UI's own store gets it when this module loads). */
export function installWorkspaceActions(store: AppStore = useStore): void {
  installActions(
    (set, get) => ({
      hydrateWorkspace: (doc: WorkspaceDocument) => set(hydratedState(get(), doc)),
    }),
    store,
  );
}

installWorkspaceActions();

export interface PersistenceOptions {
  store?: AppStore;
  /** Where texts go without the backend; the page's local storage by default. */
  storage?: TextStorage;
  /** The bound backend object, looked up on each call by default. */
  backend?: () => Backend | undefined;
  /** The window whose unload flushes a pending save. */
  target?: Pick<Window, "addEventListener" | "removeEventListener">;
}

export interface PersistenceController {
  loadWorkspaceText(key: string): Promise<string>;
  saveWorkspaceText(key: string, text: string): Promise<void>;
  flushWorkspace(): Promise<void>;
  loadStoredWorkspace(key: string): Promise<boolean>;
  switchWorkspace(key: string): Promise<void>;
  /** Loads the personal workspace and begins saving; gives back a function that stops saving. */
  startPersistence(): Promise<() => void>;
  /** The storage key of the open workspace. */
  currentKey(): string;
  /** Whether a save is waiting for its timer. */
  savePending(): boolean;
  /** Whether the open workspace was read from its file: false when it was missing, unreadable or not read. */
  openDocumentLoaded(): boolean;
}

function pageStorage(): TextStorage {
  const storage = (globalThis as { localStorage?: TextStorage }).localStorage;
  if (!storage) throw new Error("local storage is not available");
  return storage;
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export function createPersistence(options: PersistenceOptions = {}): PersistenceController {
  const store = options.store ?? useStore;
  const findBackend = options.backend ?? getBackend;
  const storage = () => options.storage ?? pageStorage();

  let key = LOCAL_KEY;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let saveErrorShown = false;
  // A key whose stored text could not be read: saving the store's content over
  // it would destroy a file the user may still recover, so saves wait until a
  // load of that key has succeeded.
  let heldKey: string | null = null;
  let loaded = false;

  const method = (name: string) => {
    const fn = findBackend()?.[name];
    return typeof fn === "function" ? fn : undefined;
  };

  const loadWorkspaceText = async (textKey: string): Promise<string> => {
    const name = textKey === LOCAL_KEY ? "LoadWorkspace" : "LoadWorkspaceFile";
    const fn = method(name);
    if (!fn) return loadBrowserText(storage(), textKey);
    const args = textKey === LOCAL_KEY ? [] : [textKey];
    const text = await callBackend(() => fn(...args));
    return typeof text === "string" ? text : "";
  };

  const saveWorkspaceText = async (textKey: string, text: string): Promise<void> => {
    const name = textKey === LOCAL_KEY ? "SaveWorkspace" : "SaveWorkspaceFile";
    const fn = method(name);
    if (!fn) {
      saveBrowserText(storage(), textKey, text);
      return;
    }
    const args = textKey === LOCAL_KEY ? [text] : [textKey, text];
    await callBackend(() => fn(...args));
  };

  const cancelTimer = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };

  const flushWorkspace = async (): Promise<void> => {
    cancelTimer();
    if (heldKey === key) return;
    const text = serializeWorkspace(workspaceFromState(store.getState()));
    try {
      await saveWorkspaceText(key, text);
      saveErrorShown = false;
    } catch (err) {
      if (saveErrorShown) return;
      saveErrorShown = true;
      store.getState().notify(saveErrorMessage(messageOf(err)), "error");
    }
  };

  const keepAside = async (textKey: string, text: string) => {
    // The unreadable text is stored as a JSON string beside the workspace, so
    // the empty workspace's first save cannot be the end of it.
    try {
      await saveWorkspaceText(`${textKey}-unreadable`, JSON.stringify(text));
    } catch {
      // Best effort: the toast has told the user already.
    }
  };

  const loadStoredWorkspace = async (textKey: string): Promise<boolean> => {
    let text: string;
    try {
      text = await loadWorkspaceText(textKey);
    } catch (err) {
      key = textKey;
      heldKey = textKey;
      loaded = false;
      store.getState().notify(loadErrorMessage(messageOf(err)), "error");
      return false;
    }
    const parsed = text === "" ? null : parseWorkspace(text);
    key = textKey;
    heldKey = null;
    loaded = parsed !== null;
    store.getState().hydrateWorkspace(parsed ? parsed.workspace : emptyWorkspace());
    if (text !== "" && !parsed) {
      await keepAside(textKey, text);
      store.getState().notify(UNREADABLE_MESSAGE, "error");
    }
    return parsed?.fromVersion === 1;
  };

  const switchWorkspace = async (textKey: string): Promise<void> => {
    if (textKey === key) return;
    await flushWorkspace();
    await loadStoredWorkspace(textKey);
  };

  const startPersistence = async (): Promise<() => void> => {
    if (await loadStoredWorkspace(LOCAL_KEY)) await flushWorkspace();

    const unsubscribe = store.subscribe((state, previous) => {
      if (DOCUMENT_KEYS.some((name) => state[name] !== previous[name])) {
        cancelTimer();
        timer = setTimeout(() => void flushWorkspace(), SAVE_DELAY_MS);
      }
    });
    const target = options.target ?? (typeof window === "undefined" ? undefined : window);
    const onUnload = () => {
      if (timer !== undefined) void flushWorkspace();
    };
    target?.addEventListener("beforeunload", onUnload);
    target?.addEventListener("pagehide", onUnload);
    return () => {
      unsubscribe();
      cancelTimer();
      target?.removeEventListener("beforeunload", onUnload);
      target?.removeEventListener("pagehide", onUnload);
    };
  };

  return {
    loadWorkspaceText,
    saveWorkspaceText,
    flushWorkspace,
    loadStoredWorkspace,
    switchWorkspace,
    startPersistence,
    currentKey: () => key,
    savePending: () => timer !== undefined,
    openDocumentLoaded: () => loaded,
  };
}

/** The controller of the UI's own store. */
export const persistence = createPersistence();

export const {
  loadWorkspaceText,
  saveWorkspaceText,
  flushWorkspace,
  loadStoredWorkspace,
  switchWorkspace,
  startPersistence,
} = persistence;
