// The one store of the UI, built from typed slices when it is created: each
// domain contributes its actions, and `AppState` is their sum, so an action a
// slice forgets to define is a compile error, not a click that throws. Every
// action is one synchronous update that replaces only the keys it changes and
// keeps every other value identical, so subscribers (persistence, sync,
// views) detect change by identity.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import { persist } from "zustand/middleware";
import { createImportSlice, type ImportActions } from "../importers/actions";
import { createPersistence, type PersistenceController } from "../persistence/controller";
import { createSendSlice, defaultSendDeps, type SendActions, type SendDeps } from "../send/pipeline";
import { createCloudSlice, type CloudActions } from "../sync/actions";
import { createCloudEngine, type CloudEngine } from "../sync/engine";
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
import { createDiagnosticsSlice, type DiagnosticsActions } from "./slices/diagnostics";
import { createOAuth2Slice, type OAuth2Actions } from "./slices/oauth2";
import { createEnvironmentSlice, type EnvironmentActions } from "./slices/environments";
import { createHistorySlice, type HistoryActions } from "./slices/history";
import { createScopeSlice, type ScopeActions } from "./slices/scopes";
import { createSettingsSlice, type SettingsActions } from "./slices/settings";
import { createTabSlice, type TabActions } from "./slices/tabs";
import { createToastSlice, type ToastActions, type ToastTimers } from "./slices/toasts";
import { createTreeSlice, type TreeActions } from "./slices/tree";
import { createWorkspaceSlice, type WorkspaceActions } from "./slices/workspace";
import { initialData, type StoreData } from "./state";
import { keepTabs, readTabs } from "./tabsStorage";

/** Every state key and every action of the UI. */
export type AppState = StoreData &
  ToastActions &
  TabActions &
  TreeActions &
  HistoryActions &
  EnvironmentActions &
  ScopeActions &
  SettingsActions &
  WorkspaceActions &
  SendActions &
  ImportActions &
  CloudActions &
  DiagnosticsActions &
  OAuth2Actions;

/** A store as the modules that drive it see it (persistence, sync, tests). */
export type AppStore = StoreApi<AppState>;
export type SetState = AppStore["setState"];
export type GetState = AppStore["getState"];

/** One domain's actions, made from the store's `set` and `get`. */
export type Slice<T> = (set: SetState, get: GetState) => T;

export interface CreateStoreOptions {
  /** Local storage or a stand-in, for the preferences; defaults to the page's local storage. */
  storage?: KeyValueStorage;
  /** The collaborators of sending; the backend and the script worker by default. */
  send?: SendDeps;
  /** Makes the controller that loads and saves this store's workspace. */
  persistence?: (store: AppStore) => PersistenceController;
  /** Makes the cloud engine the cloud actions run on. */
  cloud?: (store: AppStore, persistence: PersistenceController) => CloudEngine;
}

export interface StoreControls {
  /** Back to the initial values with default preferences; pending toast timers are dropped. */
  reset(): void;
}

/**
 * Builds a store: migrates the legacy preferences entry, reads the current
 * one, and makes the store's persistence controller and cloud engine.
 */
export function createAppStore(options: CreateStoreOptions = {}): UseBoundStore<AppStore> & StoreControls {
  const storage = options.storage ?? browserStorage();
  migrateLegacyPreferences(storage);
  const timers: ToastTimers = new Map();
  const makePersistence = options.persistence ?? ((store: AppStore) => createPersistence({ store }));
  const makeCloud = options.cloud ?? ((store: AppStore, persistence) => createCloudEngine({ store, persistence }));

  const store = create<AppState>()(
    persist<AppState, [], [], Preferences>(
      (set, get, api) => {
        // Both only keep the store's functions now and call them later, so
        // they can be made while the store itself is being made.
        const persistence = makePersistence(api);
        const cloud = makeCloud(api, persistence);
        return {
          ...initialData(),
          ...createToastSlice(timers)(set, get),
          ...createTabSlice(set, get),
          ...createTreeSlice(set, get),
          ...createHistorySlice(set, get),
          ...createEnvironmentSlice(set, get),
          ...createScopeSlice(set, get),
          ...createSettingsSlice(set, get),
          ...createWorkspaceSlice(persistence)(set, get),
          ...createSendSlice(options.send ?? defaultSendDeps)(set, get),
          ...createImportSlice(set, get),
          ...createCloudSlice(cloud)(set, get),
          ...createDiagnosticsSlice(set, get),
          ...createOAuth2Slice(set, get),
        };
      },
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
  // The tabs of the last run come back; the workspace, loaded later, re-links them.
  const saved = readTabs(storage);
  if (saved) store.setState(saved);
  keepTabs(store, storage);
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
