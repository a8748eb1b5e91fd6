// The sync state as the engine's parts share it: one value, written through to
// local storage ("vantory-sync") on every change and absent while signed out.

import type { KeyValueStorage } from "../store/preferences";
import {
  SYNC_STATE_KEY,
  parseSyncState,
  recordOf,
  withRecord,
  withoutRecord,
  type SyncRecord,
  type SyncState,
} from "./state";

export interface StoredSyncState {
  /** The state, or null while no session is known on this device. */
  current(): SyncState | null;
  /** Reads it again from storage (at start). */
  reload(): void;
  replace(next: SyncState | null): void;
  /** The record of a workspace; a fresh one (version 0, clean) when it has none. */
  record(id: number): SyncRecord;
  /** Whether the state holds a record for the workspace. */
  has(id: number): boolean;
  /** Replaces one record; nothing without a state. */
  setRecord(id: number, record: SyncRecord): void;
  dropRecord(id: number): void;
}

export function createStoredSyncState(storage: KeyValueStorage): StoredSyncState {
  let state: SyncState | null = parseSyncState(storage.getItem(SYNC_STATE_KEY));

  const replace = (next: SyncState | null) => {
    state = next;
    if (next) storage.setItem(SYNC_STATE_KEY, JSON.stringify(next));
    else storage.removeItem(SYNC_STATE_KEY);
  };

  return {
    current: () => state,
    reload: () => {
      state = parseSyncState(storage.getItem(SYNC_STATE_KEY));
    },
    replace,
    record: (id) => (state ? recordOf(state, id) : { version: 0, dirty: false }),
    has: (id) => state !== null && Object.hasOwn(state.workspaces, String(id)),
    setRecord: (id, record) => {
      if (state) replace(withRecord(state, id, record));
    },
    dropRecord: (id) => {
      if (state) replace(withoutRecord(state, id));
    },
  };
}
