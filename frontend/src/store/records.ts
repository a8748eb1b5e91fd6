// Factories and pure helpers for the store's own records. No store access
// here, so the send pipeline, persistence and tests can use them directly.

import { copyRequestDraft, makeRequestDraft, newId } from "../request/model";
import { normalizeDraft } from "../request/url";
import type { RequestNode } from "../tree/tree";
import type { ActiveWorkspace, HistoryEntry, Settings, Tab } from "./types";

export const UNTITLED_REQUEST = "Untitled Request";
export const HISTORY_LIMIT = 100;
/** Most characters the history may take in the saved document; older entries go first. */
export const HISTORY_MAX_CHARS = 2 * 1024 * 1024;
export const TOAST_LIFE_MS = 2400;
/** The newest toast plus this many earlier ones stay on screen. */
export const TOASTS_KEPT_BEFORE_NEW = 2;

export function defaultSettings(): Settings {
  return {
    wrapLines: false,
    editorFontSize: 12,
    requestTimeoutMs: 30000,
    followRedirects: true,
    verifySsl: true,
    codeTarget: "curl",
    codeResolveVariables: true,
    codeIndent: "2",
    codeFollowRedirects: true,
    codeTimeoutMs: 0,
  };
}

/** The personal workspace, as at start and after signing out. */
export function defaultActiveWorkspace(): ActiveWorkspace {
  return { key: "local", id: null, name: "Personal", role: null, personal: true };
}

/** A tab for the saved request (or a new, unsaved one), with `overrides` laid over it. */
export function makeTab(request?: RequestNode | null, overrides: Partial<Tab> = {}): Tab {
  return {
    id: newId("tab"),
    requestId: request ? request.id : null,
    name: request ? request.name : UNTITLED_REQUEST,
    // A request from an older file gets its rows written into its URL here, once.
    draft: request ? normalizeDraft(copyRequestDraft(request)) : makeRequestDraft(),
    base: request ?? null,
    dirty: false,
    configTab: "params",
    responseTab: "body",
    responseMode: "pretty",
    responseFormat: "json",
    status: "idle",
    error: null,
    response: null,
    testResults: null,
    scriptLogs: [],
    ...overrides,
  };
}

/**
 * The history with the entry first, cut to the newest hundred and to what
 * fits in HISTORY_MAX_CHARS of JSON (the newest entry is always kept).
 */
export function pushHistory(history: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  const next = [entry, ...history];
  if (next.length > HISTORY_LIMIT) next.length = HISTORY_LIMIT;
  let chars = 0;
  for (let i = 0; i < next.length; i += 1) {
    chars += JSON.stringify(next[i]).length + 1;
    if (chars > HISTORY_MAX_CHARS && i > 0) {
      next.length = i;
      break;
    }
  }
  return next;
}

/** The tab list with one tab replaced; the same list when the id names no tab or nothing changed. */
export function replaceTab(tabs: Tab[], id: string, change: (tab: Tab) => Tab): Tab[] {
  const index = tabs.findIndex((tab) => tab.id === id);
  if (index === -1) return tabs;
  const next = change(tabs[index]);
  if (next === tabs[index]) return tabs;
  const result = tabs.slice();
  result[index] = next;
  return result;
}
