// Open tabs, their drafts and the active tab survive a restart. They are the
// user's desk on this device, not part of the workspace: kept in the web
// view's local storage under "vantory-tabs", never in the workspace document
// and never synced. What a send produced (responses, errors, logs) is not kept.

import { copyRequestDraft, type RequestDraftLike } from "../request/model";
import { normalizeDraft } from "../request/url";
import type { KeyValueStorage } from "./preferences";
import { makeTab } from "./records";
import type { ConfigTab, ResponseFormat, ResponseMode, ResponseTab, Tab } from "./types";

export const TABS_KEY = "vantory-tabs";
export const TABS_VERSION = 1;
/** How long after the last change the tabs are written. */
export const TABS_SAVE_DELAY_MS = 400;

export interface SavedTabs {
  tabs: Tab[];
  activeTabId: string | null;
}

/** Fields that belong to one run of the page: a restarted tab starts idle, without a response. */
const RUN_FIELDS = ["status", "error", "response", "testResults", "scriptLogs"] as const;

export function serializeTabs(tabs: readonly Tab[], activeTabId: string | null): string {
  const kept = tabs.map((tab) => {
    const copy: Record<string, unknown> = { ...tab };
    for (const field of RUN_FIELDS) delete copy[field];
    return copy;
  });
  return JSON.stringify({ version: TABS_VERSION, activeTabId, tabs: kept });
}

const CONFIG_TABS: readonly ConfigTab[] = [
  "params",
  "authorization",
  "headers",
  "body",
  "pre-request",
  "tests",
  "settings",
];
const RESPONSE_TABS: readonly ResponseTab[] = ["body", "cookies", "headers", "tests"];
const RESPONSE_MODES: readonly ResponseMode[] = ["pretty", "raw", "preview", "visualize"];
const RESPONSE_FORMATS: readonly ResponseFormat[] = ["json", "xml", "html", "text"];

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

type Item = Record<string, unknown>;
const isObject = (value: unknown): value is Item =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * A stored tab back as a tab, or null when it cannot be one. Fields this
 * version does not know are kept as they were, so a newer or wider tab
 * record survives a round trip.
 */
function restoreTab(item: unknown): Tab | null {
  if (!isObject(item) || typeof item.id !== "string" || !isObject(item.draft)) return null;
  let draft;
  try {
    draft = normalizeDraft(copyRequestDraft(item.draft as unknown as RequestDraftLike));
  } catch {
    return null;
  }
  const fresh = makeTab(null);
  return {
    ...(item as unknown as Tab),
    ...Object.fromEntries(RUN_FIELDS.map((field) => [field, fresh[field]])),
    id: item.id,
    requestId: typeof item.requestId === "string" ? item.requestId : null,
    name: typeof item.name === "string" ? item.name : fresh.name,
    draft: {
      ...draft,
      method: oneOf(draft.method, ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"], "GET"),
    },
    dirty: item.dirty === true,
    configTab: oneOf(item.configTab, CONFIG_TABS, fresh.configTab),
    responseTab: oneOf(item.responseTab, RESPONSE_TABS, fresh.responseTab),
    responseMode: oneOf(item.responseMode, RESPONSE_MODES, fresh.responseMode),
    responseFormat: oneOf(item.responseFormat, RESPONSE_FORMATS, fresh.responseFormat),
  };
}

/** The tabs of a stored text, or null when there is nothing usable (then the UI starts with one new tab). */
export function parseTabs(text: string | null): SavedTabs | null {
  if (text === null) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(raw) || raw.version !== TABS_VERSION || !Array.isArray(raw.tabs)) return null;
  const seen = new Set<string>();
  const tabs: Tab[] = [];
  for (const item of raw.tabs) {
    const tab = restoreTab(item);
    if (tab && !seen.has(tab.id)) {
      seen.add(tab.id);
      tabs.push(tab);
    }
  }
  if (tabs.length === 0 && raw.tabs.length > 0) return null;
  const active = typeof raw.activeTabId === "string" && seen.has(raw.activeTabId) ? raw.activeTabId : null;
  return { tabs, activeTabId: active ?? tabs[0]?.id ?? null };
}

export function readTabs(storage: KeyValueStorage): SavedTabs | null {
  try {
    return parseTabs(storage.getItem(TABS_KEY));
  } catch {
    return null;
  }
}

interface TabSource {
  getState(): { tabs: Tab[]; activeTabId: string | null };
  subscribe(
    listener: (
      state: { tabs: Tab[]; activeTabId: string | null },
      previous: { tabs: Tab[]; activeTabId: string | null },
    ) => void,
  ): () => void;
}

/**
 * Writes the tabs 400 ms after the last change of `tabs` or `activeTabId`,
 * and at once when the page goes away. A storage that refuses (full, locked)
 * is ignored: the tabs are then simply not kept.
 */
export function keepTabs(
  store: TabSource,
  storage: KeyValueStorage,
  target: Pick<EventTarget, "addEventListener" | "removeEventListener"> | undefined = globalThis.window,
): { flush(): void; stop(): void } {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const write = () => {
    timer = undefined;
    const { tabs, activeTabId } = store.getState();
    try {
      storage.setItem(TABS_KEY, serializeTabs(tabs, activeTabId));
    } catch {
      // Not kept this time; the next change tries again.
    }
  };
  const flush = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    write();
  };
  const unsubscribe = store.subscribe((state, previous) => {
    if (state.tabs === previous.tabs && state.activeTabId === previous.activeTabId) return;
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(write, TABS_SAVE_DELAY_MS);
  });
  target?.addEventListener("beforeunload", flush);
  target?.addEventListener("pagehide", flush);
  return {
    flush,
    stop: () => {
      unsubscribe();
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      target?.removeEventListener("beforeunload", flush);
      target?.removeEventListener("pagehide", flush);
    },
  };
}
