// The history of sent requests: newest first, at most a hundred entries.

import { isHttpMethod, makeRequestDraft, newId } from "../../request/model";
import { findRequest } from "../../tree/tree";
import { makeTab, pushHistory } from "../records";
import type { Slice } from "../store";
import type { HistoryEntry } from "../types";

export interface HistoryActions {
  /** Puts a new entry first and keeps the newest hundred; gives back the entry. */
  addHistoryEntry(entry: Omit<HistoryEntry, "id">): HistoryEntry;
  openHistoryEntry(entryId: string): void;
  clearHistory(): void;
}

export const createHistorySlice: Slice<HistoryActions> = (set, get) => ({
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
      get().openRequest(entry.requestId);
      return;
    }
    // History read from older files may hold any method; a draft holds one of the seven.
    const draft = makeRequestDraft({ url: entry.url });
    if (isHttpMethod(entry.method)) draft.method = entry.method;
    const tab = makeTab(null, { name: entry.name, draft });
    set({ tabs: [...get().tabs, tab], activeTabId: tab.id });
  },

  clearHistory: () => set({ history: [] }),
});
