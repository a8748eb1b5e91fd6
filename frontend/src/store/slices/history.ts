// The history of sent requests: newest first, at most a hundred entries. The
// rules are in store/logic/history.ts.

import * as decide from "../logic/history";
import type { Slice } from "../store";
import type { HistoryEntry } from "../types";
import { applyOutcome, runner } from "./apply";

export interface HistoryActions {
  /** Puts a new entry first and keeps the newest hundred; gives back the entry. */
  addHistoryEntry(entry: Omit<HistoryEntry, "id">): HistoryEntry;
  openHistoryEntry(entryId: string): void;
  clearHistory(): void;
}

export const createHistorySlice: Slice<HistoryActions> = (set, get) => {
  const run = runner(set, get);
  return {
    addHistoryEntry: (fields) => {
      const { outcome, entry } = decide.addHistoryEntry(get(), fields);
      applyOutcome(set, get, outcome);
      return entry;
    },
    openHistoryEntry: (entryId) => run((state) => decide.openHistoryEntry(state, entryId)),
    clearHistory: () => set({ history: [] }),
  };
};
