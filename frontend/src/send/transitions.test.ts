import { describe, expect, it } from "vitest";
import { makeRequestDraft } from "../request/model";
import { makeTab } from "../store/records";
import type { HistoryEntry, ReceivedResponse, Tab } from "../store/types";
import {
  REQUEST_CANCELLED,
  clearResponse,
  sendCancelled,
  sendFailed,
  sendSucceeded,
  startSend,
  type SendRecord,
} from "./transitions";

const response = (fields: Partial<ReceivedResponse> = {}): ReceivedResponse => ({
  status: 201,
  statusText: "Created",
  headers: [],
  cookies: [],
  body: "<a/>",
  bodyEncoding: "text",
  truncated: false,
  contentType: "application/xml",
  timeMs: 12,
  sizeBytes: 4,
  receivedAt: 0,
  ...fields,
});

const tab = (fields: Partial<Tab> = {}) => makeTab(null, { id: "t", name: "Users", requestId: "req", ...fields });
const record = (start: Tab): SendRecord => ({
  start,
  draft: makeRequestDraft({ method: "POST", url: "{{base}}/users" }),
  logs: [{ level: "log", phase: "pre-request", message: "hi" }],
  entryId: "hist_1",
  now: 1000,
});

describe("the send gate", () => {
  it.each<[string, Tab[], boolean]>([
    ["an idle tab may send", [tab()], true],
    ["a failed tab may send again", [tab({ status: "error", error: "x" })], true],
    ["a sending tab may not send twice", [tab({ status: "sending" })], false],
    ["an unknown tab", [], false],
  ])("%s", (_name, tabs, allowed) => {
    const started = startSend({ tabs }, "t");
    expect(started !== undefined).toBe(allowed);
    if (started) expect(started.outcome.patch!.tabs![0]).toMatchObject({ status: "sending", error: null });
  });
});

describe("the end of a send", () => {
  const entry = (fields: Partial<HistoryEntry>): HistoryEntry => ({
    id: "hist_1",
    requestId: "req",
    name: "Users",
    method: "POST",
    url: "{{base}}/users",
    status: 201,
    timeMs: 12,
    timestamp: 1000,
    ...fields,
  });

  it.each<[string, Tab[], "ok" | "failed", Partial<Tab> | null, HistoryEntry]>([
    [
      "a response is shown in its format",
      [tab({ status: "sending" })],
      "ok",
      { status: "idle", responseFormat: "xml", error: null },
      entry({}),
    ],
    [
      "a failure is shown with its message",
      [tab({ status: "sending", response: response() })],
      "failed",
      { status: "error", error: "boom", response: null },
      entry({ status: null, timeMs: null }),
    ],
    [
      "a renamed tab names the entry",
      [tab({ status: "sending", name: "Renamed" })],
      "ok",
      { status: "idle" },
      entry({ name: "Renamed" }),
    ],
    ["a closed tab still leaves its entry, as it was", [], "ok", null, entry({})],
  ])("%s", (_name, tabs, how, tabAfter, historyEntry) => {
    const state = { tabs, history: [] };
    const done = record(tab());
    const { patch } = how === "ok" ? sendSucceeded(state, done, response(), null) : sendFailed(state, done, "boom");
    expect(patch!.history).toEqual([historyEntry]);
    if (tabAfter === null) expect(patch!.tabs).toBe(tabs);
    else expect(patch!.tabs![0]).toMatchObject({ ...tabAfter, scriptLogs: done.logs });
  });

  it.each<[string, Tab[], boolean]>([
    ["a cancel puts the tab back to idle and says so", [tab({ status: "sending" })], true],
    ["a cancel of a closed tab says nothing", [], false],
  ])("%s", (_name, tabs, told) => {
    const outcome = sendCancelled({ tabs }, "t");
    expect(outcome.notice).toEqual(told ? { message: REQUEST_CANCELLED, tone: "info" } : undefined);
    expect(outcome.patch?.tabs?.[0].status).toBe(told ? "idle" : undefined);
    expect(outcome.patch?.history).toBeUndefined();
  });

  it.each<[string, Tab["status"], Tab["status"]]>([
    ["an idle tab", "error", "idle"],
    ["a running send keeps sending", "sending", "sending"],
  ])("clearing the response of %s", (_name, status, after) => {
    const { patch } = clearResponse({ tabs: [tab({ status, response: response(), error: "x" })] }, "t");
    expect(patch!.tabs![0]).toMatchObject({
      status: after,
      response: null,
      error: null,
      testResults: null,
      scriptLogs: [],
    });
  });
});
