// The persistence controller: loads the workspace document into the store,
// saves it 300 ms after the last change to one of its six keys, and switches
// between stored workspaces. Texts go to the desktop backend when it is there,
// else to the web view's local storage (a plain browser, the end-to-end tests).

import { callBackend, getBackend, type Backend } from "../bridge/backend";
import type { AppStore } from "../store";
import { browserEntry, loadBrowserText, saveBrowserText, type TextStorage } from "./browserFiles";
import {
  LOCAL_KEY,
  WORKSPACE_KEYS,
  emptyWorkspace,
  parseWorkspace,
  serializeWorkspace,
  workspaceFromState,
} from "./document";

export const SAVE_DELAY_MS = 300;

export const UNREADABLE_MESSAGE = "Saved workspace could not be read; starting with an empty workspace";

export function loadErrorMessage(message: string): string {
  return `Could not load workspace: ${message}`;
}

export function saveErrorMessage(message: string): string {
  return `Could not save workspace: ${message}`;
}

export interface PersistenceOptions {
  store: AppStore;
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
  /** Deletes a stored text, after the writes of its key asked for before. */
  deleteWorkspaceText(key: string): Promise<void>;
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

export function createPersistence(options: PersistenceOptions): PersistenceController {
  const { store } = options;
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

  const loadWorkspaceText = async (textKey: string): Promise<string> => {
    const found = findBackend();
    const local = textKey === LOCAL_KEY;
    if (typeof (local ? found?.LoadWorkspace : found?.LoadWorkspaceFile) !== "function") {
      return loadBrowserText(storage(), textKey);
    }
    const text = await callBackend(() => (local ? found!.LoadWorkspace!() : found!.LoadWorkspaceFile!(textKey)));
    return typeof text === "string" ? text : "";
  };

  // The backend writes on more than one thread: two writes of one file in
  // flight at once could land in either order, an older text last. Each key's
  // writes and deletion therefore wait for the one before.
  const lastWrite = new Map<string, Promise<unknown>>();
  const inOrder = <T>(textKey: string, write: () => Promise<T>): Promise<T> => {
    const previous = lastWrite.get(textKey);
    // With none waiting the write starts at once, as a page being unloaded needs.
    const next = previous ? previous.then(write, write) : write();
    const settled = next.catch(() => undefined);
    lastWrite.set(textKey, settled);
    void settled.then(() => {
      if (lastWrite.get(textKey) === settled) lastWrite.delete(textKey);
    });
    return next;
  };

  const saveWorkspaceText = (textKey: string, text: string): Promise<void> =>
    inOrder(textKey, async () => {
      const found = findBackend();
      const local = textKey === LOCAL_KEY;
      if (typeof (local ? found?.SaveWorkspace : found?.SaveWorkspaceFile) !== "function") {
        saveBrowserText(storage(), textKey, text);
        return;
      }
      await callBackend(() => (local ? found!.SaveWorkspace!(text) : found!.SaveWorkspaceFile!(textKey, text)));
    });

  const deleteWorkspaceText = (textKey: string): Promise<void> =>
    inOrder(textKey, async () => {
      const found = findBackend();
      if (typeof found?.DeleteWorkspaceFile !== "function") {
        storage().removeItem(browserEntry(textKey));
        return;
      }
      await callBackend(() => found.DeleteWorkspaceFile!(textKey));
    });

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
      if (WORKSPACE_KEYS.some((name) => state[name] !== previous[name])) {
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
    deleteWorkspaceText,
    flushWorkspace,
    loadStoredWorkspace,
    switchWorkspace,
    startPersistence,
    currentKey: () => key,
    savePending: () => timer !== undefined,
    openDocumentLoaded: () => loaded,
  };
}
