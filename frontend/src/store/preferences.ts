// Theme and settings live in the web view's local storage, not in the
// workspace document, so they follow the device rather than the workspace.
// The entry has zustand's persist shape: { state: { theme, settings }, version }.

import type { PersistStorage, StorageValue } from "zustand/middleware";
import { defaultSettings } from "./records";
import type { Settings, Theme } from "./types";

export const PREFERENCES_KEY = "vantory-preferences";
export const LEGACY_PREFERENCES_KEY = "dusklar-preferences";
export const PREFERENCES_VERSION = 1;

export interface Preferences {
  theme: Theme;
  settings: Settings;
}

/** The part of local storage the store needs; lets tests pass a stand-in. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** Used when the page has no local storage (tests in Node, locked-down views). */
export function memoryStorage(): KeyValueStorage & { readonly size: number } {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, String(value)),
    removeItem: (key) => void items.delete(key),
    get size() {
      return items.size;
    },
  };
}

export function browserStorage(): KeyValueStorage {
  try {
    if (typeof globalThis.localStorage !== "undefined" && globalThis.localStorage !== null) {
      return globalThis.localStorage;
    }
  } catch {
    // Reading localStorage itself throws where storage is disabled.
  }
  return memoryStorage();
}

/**
 * The product's former name kept its preferences under "dusklar-"; copy them
 * over once (never over newer ones) and drop the old entry in any case.
 */
export function migrateLegacyPreferences(storage: KeyValueStorage): void {
  try {
    const legacy = storage.getItem(LEGACY_PREFERENCES_KEY);
    if (legacy !== null && storage.getItem(PREFERENCES_KEY) === null) {
      storage.setItem(PREFERENCES_KEY, legacy);
    }
    storage.removeItem(LEGACY_PREFERENCES_KEY);
  } catch {
    // Storage that refuses access leaves the defaults in place.
  }
}

/**
 * Entries written under another version: before version 1 the dark theme was
 * not finished, so such entries start light; newer ones are taken as they are.
 */
export function migratePreferences(state: unknown, version: number): unknown {
  if (version < PREFERENCES_VERSION && state !== null && typeof state === "object") {
    return { ...(state as Record<string, unknown>), theme: "light" };
  }
  return state;
}

/**
 * Lays stored preferences over the current state. Only `theme` and
 * `settings` are taken; `settings` is merged key by key over the defaults so
 * a setting added later (or a value of the wrong type) falls back to its default.
 */
export function mergePreferences<T extends Preferences>(stored: unknown, current: T): T {
  if (stored === null || typeof stored !== "object") return current;
  const record = stored as Record<string, unknown>;
  const next: T = { ...current };
  if (record.theme === "light" || record.theme === "dark") next.theme = record.theme;
  if (record.settings !== null && typeof record.settings === "object" && !Array.isArray(record.settings)) {
    const given = record.settings as Record<string, unknown>;
    const settings: Settings = defaultSettings();
    const target = settings as unknown as Record<string, unknown>;
    for (const key of Object.keys(settings)) {
      const value = given[key];
      if (typeof value !== typeof target[key]) continue;
      if (typeof value === "number" && !Number.isFinite(value)) continue;
      target[key] = value;
    }
    next.settings = settings;
  }
  return next;
}

/**
 * zustand's JSON storage, made safe: a full or disabled storage never makes a
 * store update throw, and an unreadable entry reads as absent.
 */
export function preferencesStorage(storage: KeyValueStorage): PersistStorage<Preferences> {
  // zustand writes after every store change (each keystroke in a draft); only a change of the text is written.
  let written: string | null = null;
  return {
    getItem: (name) => {
      let text: string | null;
      try {
        text = storage.getItem(name);
      } catch {
        return null;
      }
      if (text === null) return null;
      try {
        const value: unknown = JSON.parse(text);
        return value !== null && typeof value === "object" ? (value as StorageValue<Preferences>) : null;
      } catch {
        return null;
      }
    },
    setItem: (name, value) => {
      try {
        const text = JSON.stringify(value);
        if (text === written) return;
        storage.setItem(name, text);
        written = text;
      } catch {
        // Preferences are a convenience; failing to keep them must not break an action.
      }
    },
    removeItem: (name) => {
      written = null;
      try {
        storage.removeItem(name);
      } catch {
        // As above.
      }
    },
  };
}
