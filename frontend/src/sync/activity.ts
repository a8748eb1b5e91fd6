// Sync activity: per cloud workspace, the service's values that a merge did not
// take because the local side had changed the same thing. The members &
// settings dialog lists them with "Restore theirs". Kept in local storage
// ("vantory-sync-activity") so a restart does not lose them; the newest entries
// win when the list grows past its limits.

import { newId } from "../request/model";
import type { KeyValueStorage } from "../store/preferences";
import type { MergeConflict } from "./merge";

export const SYNC_ACTIVITY_KEY = "vantory-sync-activity";
/** Most entries kept per workspace. */
export const ACTIVITY_LIMIT = 50;
/** Most characters of stored activity; older entries go first when it is more. */
export const ACTIVITY_TEXT_LIMIT = 1_000_000;

export interface SyncActivityEntry extends MergeConflict {
  entryId: string;
  workspaceId: number;
  /** When the merge ran (ms since the epoch). */
  at: number;
}

export interface SyncActivity {
  /** Adds a cycle's conflicts, newest first; gives back the entries added. */
  record(workspaceId: number, conflicts: readonly MergeConflict[], at?: number): SyncActivityEntry[];
  /** The workspace's entries, newest first (the same list until it changes). */
  entries(workspaceId: number): readonly SyncActivityEntry[];
  find(entryId: string): SyncActivityEntry | undefined;
  remove(entryId: string): void;
  /** Drops a workspace's entries (access lost). */
  forget(workspaceId: number): void;
  /** Drops everything (the session ended). */
  clear(): void;
  subscribe(listener: () => void): () => void;
}

type Log = Record<string, SyncActivityEntry[]>;

const EMPTY: readonly SyncActivityEntry[] = Object.freeze([]);

function isEntry(value: unknown): value is SyncActivityEntry {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Partial<SyncActivityEntry>;
  return (
    typeof entry.entryId === "string" &&
    typeof entry.workspaceId === "number" &&
    typeof entry.id === "string" &&
    typeof entry.kind === "string" &&
    typeof entry.at === "number"
  );
}

function readLog(text: string | null): Log {
  if (!text) return {};
  try {
    const raw: unknown = JSON.parse(text);
    if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return {};
    const log: Log = {};
    for (const [id, list] of Object.entries(raw)) {
      if (Array.isArray(list)) log[id] = list.filter(isEntry).slice(0, ACTIVITY_LIMIT);
    }
    return log;
  } catch {
    return {};
  }
}

/** The log's text, dropping the oldest entries of all workspaces until it fits. */
function fittedText(log: Log): string {
  const text = JSON.stringify(log);
  if (text.length <= ACTIVITY_TEXT_LIMIT) return text;
  // Each entry's share of the text (its own text and a separator), newest first.
  const sized = Object.values(log)
    .flat()
    .map((entry) => ({ entry, size: JSON.stringify(entry).length + 1 }))
    .sort((a, b) => b.entry.at - a.entry.at);
  let total = text.length;
  const dropped = new Set<SyncActivityEntry>();
  while (sized.length > 0 && total > ACTIVITY_TEXT_LIMIT) {
    const { entry, size } = sized.pop()!;
    dropped.add(entry);
    total -= size;
  }
  for (const key of Object.keys(log)) log[key] = log[key].filter((entry) => !dropped.has(entry));
  return JSON.stringify(log);
}

export function createSyncActivity(storage: KeyValueStorage): SyncActivity {
  let log: Log = readLog(storage.getItem(SYNC_ACTIVITY_KEY));
  const listeners = new Set<() => void>();

  const commit = (next: Log) => {
    log = next;
    try {
      if (Object.keys(next).length === 0) storage.removeItem(SYNC_ACTIVITY_KEY);
      else storage.setItem(SYNC_ACTIVITY_KEY, fittedText({ ...next }));
    } catch {
      // A full storage keeps the list for this run only.
    }
    for (const listener of listeners) listener();
  };

  const without = (key: string): Log => {
    const next = { ...log };
    delete next[key];
    return next;
  };

  return {
    record(workspaceId, conflicts, at = Date.now()) {
      if (conflicts.length === 0) return [];
      const added = conflicts.map((conflict) => ({ ...conflict, entryId: newId("sync"), workspaceId, at }));
      const key = String(workspaceId);
      commit({ ...log, [key]: [...added, ...(log[key] ?? [])].slice(0, ACTIVITY_LIMIT) });
      return added;
    },
    entries: (workspaceId) => log[String(workspaceId)] ?? EMPTY,
    find: (entryId) =>
      Object.values(log)
        .flat()
        .find((entry) => entry.entryId === entryId),
    remove(entryId) {
      for (const [key, list] of Object.entries(log)) {
        if (!list.some((entry) => entry.entryId === entryId)) continue;
        const rest = list.filter((entry) => entry.entryId !== entryId);
        commit(rest.length > 0 ? { ...log, [key]: rest } : without(key));
        return;
      }
    },
    forget(workspaceId) {
      if (log[String(workspaceId)]) commit(without(String(workspaceId)));
    },
    clear() {
      if (Object.keys(log).length > 0) commit({});
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
