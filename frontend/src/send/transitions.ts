// The send pipeline's decisions over the store's state: whether a send may
// start, and what the tab and the history hold when it has finished, failed or
// been cancelled. Pure; the pipeline runs the scripts and the request between
// them and applies these.

import type { RequestDraft } from "../request/model";
import type { ScriptLog, TestResult } from "../script/types";
import { historyRequest } from "../store/historyRequest";
import { pushHistory, replaceTab } from "../store/records";
import { UNCHANGED, changed, type Outcome } from "../store/logic/outcome";
import type { StoreData } from "../store/state";
import type { ReceivedResponse, Tab } from "../store/types";
import { responseFormatFor } from "./records";

export const REQUEST_CANCELLED = "Request cancelled";

type SendState = Pick<StoreData, "tabs" | "history">;

/** The gate: a tab that exists and has no send running gets one; its state says so. */
export function startSend(state: Pick<StoreData, "tabs">, tabId: string): { tab: Tab; outcome: Outcome } | undefined {
  const tab = state.tabs.find((candidate) => candidate.id === tabId);
  if (!tab || tab.status === "sending") return undefined;
  return {
    tab,
    outcome: changed({
      tabs: replaceTab(state.tabs, tabId, (current) => ({ ...current, status: "sending", error: null })),
    }),
  };
}

/** Facts of one finished or failed send, for its history entry. */
export interface SendRecord {
  /** The tab as it was when the send started, in case it is gone by now. */
  start: Tab;
  /** The draft as sent: after the pre-request script, before substitution. */
  draft: RequestDraft;
  logs: ScriptLog[];
  /** The history entry's id and time. */
  entryId: string;
  now: number;
  /** Whether the entry keeps the whole request and the response's size, so it can be sent again. */
  keepRequest?: boolean;
}

/** The history with this send first; name and link as the tab has them now, else as it had them. */
function historyWith(state: SendState, record: SendRecord, response: ReceivedResponse | null) {
  const tab = state.tabs.find((candidate) => candidate.id === record.start.id) ?? record.start;
  return pushHistory(state.history, {
    id: record.entryId,
    requestId: tab.requestId,
    name: tab.name,
    method: record.draft.method,
    url: record.draft.url,
    status: response ? response.status : null,
    timeMs: response ? response.timeMs : null,
    timestamp: record.now,
    ...(record.keepRequest
      ? { sizeBytes: response ? response.sizeBytes : null, request: historyRequest(record.draft) }
      : {}),
  });
}

/** The response shown in its format, the test results and logs kept, an entry in the history. */
export function sendSucceeded(
  state: SendState,
  record: SendRecord,
  response: ReceivedResponse,
  testResults: TestResult[] | null,
): Outcome {
  return changed({
    history: historyWith(state, record, response),
    tabs: replaceTab(state.tabs, record.start.id, (latest) => ({
      ...latest,
      status: "idle",
      error: null,
      response,
      responseFormat: responseFormatFor(response.contentType),
      testResults,
      scriptLogs: record.logs,
    })),
  });
}

/** The failure's message shown instead of a response, an entry without status in the history. */
export function sendFailed(state: SendState, record: SendRecord, message: string): Outcome {
  return changed({
    history: historyWith(state, record, null),
    tabs: replaceTab(state.tabs, record.start.id, (latest) => ({
      ...latest,
      status: "error",
      error: message,
      response: null,
      testResults: null,
      scriptLogs: record.logs,
    })),
  });
}

/** Back to idle with the previous response, no history entry; the toast only while the tab is open. */
export function sendCancelled(state: Pick<StoreData, "tabs">, tabId: string): Outcome {
  if (!state.tabs.some((tab) => tab.id === tabId)) return UNCHANGED;
  const tabs = replaceTab(state.tabs, tabId, (latest) => ({ ...latest, status: "idle" }));
  return { patch: { tabs }, notice: { message: REQUEST_CANCELLED, tone: "info" } };
}

/** Forgets the last response, error, test results and logs; a running send keeps its state. */
export function clearResponse(state: Pick<StoreData, "tabs">, tabId: string): Outcome {
  const tabs = replaceTab(state.tabs, tabId, (tab) => ({
    ...tab,
    // A running send keeps its state: it alone may end "sending".
    status: tab.status === "sending" ? "sending" : "idle",
    response: null,
    error: null,
    testResults: null,
    scriptLogs: [],
  }));
  return tabs === state.tabs ? UNCHANGED : changed({ tabs });
}
