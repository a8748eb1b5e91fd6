// The decisions of the history actions.

import { isHttpMethod, makeRequestDraft } from "../../request/model";
import { findRequest } from "../../tree/tree";
import { draftFromHistory } from "../historyRequest";
import { makeTab, pushHistory } from "../records";
import type { StoreData } from "../state";
import type { HistoryEntry } from "../types";
import { UNCHANGED, changed, makeId, type IdMaker, type Outcome } from "./outcome";
import { appendTab, openRequest } from "./tabs";

/** The entry first, the list cut to the newest hundred. */
export function addHistoryEntry(
  state: Pick<StoreData, "history">,
  fields: Omit<HistoryEntry, "id">,
  ids: IdMaker = makeId,
): { outcome: Outcome; entry: HistoryEntry } {
  const entry: HistoryEntry = { ...fields, id: ids("hist") };
  return { outcome: changed({ history: pushHistory(state.history, entry) }), entry };
}

/**
 * An entry that kept its request opens it as sent, in a new clean tab (auth
 * secrets from the saved request when it still exists). An older entry opens
 * its saved request while it exists, else a tab with its method and URL only.
 */
export function openHistoryEntry(
  state: Pick<StoreData, "history" | "collections" | "tabs" | "activeTabId">,
  entryId: string,
  ids: IdMaker = makeId,
): Outcome {
  const entry = state.history.find((candidate) => candidate.id === entryId);
  if (!entry) return UNCHANGED;
  if (entry.request) {
    const saved = entry.requestId !== null ? findRequest(state.collections, entry.requestId) : undefined;
    const draft = draftFromHistory(entry.request, saved);
    return appendTab(state, makeTab(null, { id: ids("tab"), name: entry.name, draft }));
  }
  if (entry.requestId !== null && findRequest(state.collections, entry.requestId)) {
    return openRequest(state, entry.requestId, ids);
  }
  // History read from older files may hold any method; a draft holds one of the seven.
  const draft = makeRequestDraft({ url: entry.url });
  if (isHttpMethod(entry.method)) draft.method = entry.method;
  return appendTab(state, makeTab(null, { id: ids("tab"), name: entry.name, draft }));
}
