// The workspace texts kept in the web view's local storage, for the UI running
// without the desktop backend (a plain browser, the end-to-end tests). Same
// keys, same checks and same messages as the backend's files, so the
// controller needs no second code path beyond choosing where to read.

import { LOCAL_KEY } from "./document";

export type TextStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export const WORKSPACE_ENTRY = "vantory-workspace";
export const LEGACY_WORKSPACE_ENTRY = "dusklar-workspace";

const KEY_PATTERN = /^[a-z0-9-]{1,64}$/;

/** The local storage entry of a storage key: the personal document, or a keyed file. */
export function browserEntry(key: string): string {
  if (key === LOCAL_KEY) return WORKSPACE_ENTRY;
  if (!KEY_PATTERN.test(key)) throw new Error(`invalid storage key ${JSON.stringify(key)}`);
  return `vantory-file-${key}`;
}

/**
 * The stored text, or the empty text when there is none. The personal
 * document first takes over the entry of the program's former name, once.
 */
export function loadBrowserText(storage: TextStorage, key: string): string {
  const entry = browserEntry(key);
  if (key === LOCAL_KEY) {
    const legacy = storage.getItem(LEGACY_WORKSPACE_ENTRY);
    if (legacy !== null) {
      if (storage.getItem(WORKSPACE_ENTRY) === null) storage.setItem(WORKSPACE_ENTRY, legacy);
      storage.removeItem(LEGACY_WORKSPACE_ENTRY);
    }
  }
  return storage.getItem(entry) ?? "";
}

export function saveBrowserText(storage: TextStorage, key: string, text: string): void {
  const entry = browserEntry(key);
  try {
    JSON.parse(text);
  } catch {
    throw new Error("workspace data is not valid JSON");
  }
  storage.setItem(entry, text);
}

export function deleteBrowserText(storage: TextStorage, key: string): void {
  storage.removeItem(browserEntry(key));
}
