import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { HttpRequest, HttpResponse, HttpSender } from "../bridge/backend";
import { makeKeyValue, makeRequestDraft, type RequestDraft } from "../request/model";
import { executeScript } from "../script/sandbox";
import { SCRIPT_CANCELLED, failedScriptOutput } from "../script/runScript";
import type { ScriptInput, ScriptOutput } from "../script/types";
import { makeTab, memoryStorage, isSending, type Environment, type ReceivedResponse } from "../store";
import { createAppStore } from "../store/store";

// Scripts run through the real sandbox in this process; only the worker
// around it (which Node lacks) is left out. An abort ends a run as the
// worker runner does.
function runInProcess(input: ScriptInput, signal: AbortSignal): Promise<ScriptOutput> {
  if (signal.aborted) return Promise.resolve(failedScriptOutput(input, SCRIPT_CANCELLED));
  return Promise.race([
    executeScript(input),
    new Promise<ScriptOutput>((done) =>
      signal.addEventListener("abort", () => done(failedScriptOutput(input, SCRIPT_CANCELLED)), { once: true }),
    ),
  ]);
}

const okAnswer: HttpResponse = {
  status: 200,
  statusText: "OK",
  headers: [{ key: "Content-Type", value: "application/json" }],
  cookies: null,
  body: '{"ok":true}',
  bodyEncoding: "text",
  contentType: "application/json",
  timeMs: 7,
  sizeBytes: 11,
  truncated: false,
};

interface Harness {
  store: ReturnType<typeof createAppStore>;
  sent: HttpRequest[];
  cancelled: string[];
  tabId: string;
}

/** A private store with one tab holding `draft`, whose sends go to `sender` (null: from the page). */
function setup(draft: Partial<RequestDraft>, sender: HttpSender | null, environment?: Record<string, string>): Harness {
  const sent: HttpRequest[] = [];
  const cancelled: string[] = [];
  const recording: HttpSender | null = sender && ((request) => (sent.push(request), sender(request)));
  const store = createAppStore({
    storage: memoryStorage(),
    send: { sender: () => recording, cancelBackend: (id) => cancelled.push(id), runScript: runInProcess },
  });
  const tab = makeTab(null, { name: "Users", draft: makeRequestDraft(draft) });
  const environments: Environment[] = environment
    ? [
        {
          id: "env_1",
          name: "Dev",
          variables: Object.entries(environment).map(([key, value], i) => ({
            id: `var_${i}`,
            key,
            value,
            secret: false,
          })),
        },
      ]
    : [];
  store.setState({ tabs: [tab], activeTabId: tab.id, environments, activeEnvironmentId: environment ? "env_1" : null });
  return { store, sent, cancelled, tabId: tab.id };
}

const tabOf = (h: Harness) => h.store.getState().tabs.find((tab) => tab.id === h.tabId)!;
const envOf = (h: Harness) =>
  Object.fromEntries(h.store.getState().environments[0]?.variables.map((v) => [v.key, v.value]) ?? []);

/** A sender that answers only when the returned `release` is called, or rejects on cancel. */
function heldSender(): { sender: HttpSender; release: () => void; cancel: () => void } {
  let settle: { ok: () => void; fail: () => void } = { ok: () => undefined, fail: () => undefined };
  const sender: HttpSender = () =>
    new Promise((resolve, reject) => {
      settle = { ok: () => resolve(okAnswer), fail: () => reject(new Error("request cancelled")) };
    });
  return { sender, release: () => settle.ok(), cancel: () => settle.fail() };
}

const flush = () => new Promise((done) => setTimeout(done, 0));

it("runs the pre-request script, applies its changes, sends, runs the tests and records the history", async () => {
  const h = setup(
    {
      method: "POST",
      url: "{{base}}/users",
      headers: [makeKeyValue("Authorization", "Bearer {{token}}")],
      preRequestScript: [
        'pm.environment.set("token", "t-" + pm.environment.get("base").length);',
        'pm.variables.set("scoped", "only-now");',
        'pm.request.url = pm.request.url + "?q={{scoped}}";',
        'console.info("pre");',
      ].join("\n"),
      tests: [
        'pm.test("status is 200", () => pm.response.to.have.status(200));',
        'pm.test("is not 201", () => pm.expect(pm.response.code).to.equal(201));',
        'pm.environment.set("seen", String(pm.response.json().ok));',
        'console.warn("tests", pm.variables.get("scoped"));',
      ].join("\n"),
    },
    async () => okAnswer,
    { base: "https://api.test" },
  );
  await h.store.getState().sendRequest(h.tabId);

  expect(h.sent).toHaveLength(1);
  expect(h.sent[0]).toMatchObject({
    method: "POST",
    url: "https://api.test/users?q=only-now",
    headers: [{ key: "Authorization", value: "Bearer t-16" }],
  });
  expect(envOf(h)).toEqual({ base: "https://api.test", token: "t-16", seen: "true" });

  const tab = tabOf(h);
  expect(tab).toMatchObject({ status: "idle", error: null, responseFormat: "json" });
  expect(tab.response).toMatchObject({ status: 200, body: '{"ok":true}', cookies: [] });
  expect(tab.testResults).toEqual([
    { name: "status is 200", passed: true, error: null },
    { name: "is not 201", passed: false, error: expect.any(String) },
  ]);
  expect(tab.scriptLogs).toEqual([
    { level: "info", phase: "pre-request", message: "pre" },
    { level: "warn", phase: "tests", message: "tests only-now" },
  ]);
  expect(tab.draft.url).toBe("{{base}}/users");
  expect(h.store.getState().history).toEqual([
    expect.objectContaining({
      name: "Users",
      method: "POST",
      url: "{{base}}/users?q={{scoped}}",
      status: 200,
      timeMs: 7,
      id: expect.stringMatching(/^hist_/),
    }),
  ]);
  expect(isSending(h.tabId)).toBe(false);
});

it("without an active environment uses a script's values for this send only", async () => {
  const h = setup(
    { url: "https://api.test/{{id}}", preRequestScript: 'pm.environment.set("id", "42")' },
    async () => okAnswer,
  );
  await h.store.getState().sendRequest(h.tabId);
  expect(h.sent[0].url).toBe("https://api.test/42");
  expect(h.store.getState().environments).toEqual([]);
});

it.each([
  {
    name: "a pre-request script that throws keeps what it set",
    draft: {
      url: "https://api.test",
      preRequestScript: 'pm.environment.set("kept", "1"); console.log("before"); throw new Error("boom")',
    },
    error: "Pre-request script error: boom",
    logs: [{ level: "log", phase: "pre-request", message: "before" }],
    env: { kept: "1" },
  },
  {
    name: "an undefined variable",
    draft: { url: "{{host}}/users" },
    error: 'Variable "host" is not defined in the selected environment.',
    logs: [],
    env: {},
  },
  { name: "a blank URL", draft: { url: "  " }, error: "Enter a request URL to send.", logs: [], env: {} },
])("fails before sending for $name, with an ERR history entry", async ({ draft, error, logs, env }) => {
  const h = setup(draft, async () => okAnswer, {});
  const previous = { ...okAnswer, receivedAt: 1 } as ReceivedResponse;
  h.store.setState({ tabs: [{ ...tabOf(h), response: previous, testResults: [] }] });
  await h.store.getState().sendRequest(h.tabId);

  expect(h.sent).toEqual([]);
  expect(tabOf(h)).toMatchObject({ status: "error", error, response: null, testResults: null, scriptLogs: logs });
  expect(envOf(h)).toEqual(env);
  expect(h.store.getState().history).toEqual([expect.objectContaining({ status: null, timeMs: null, url: draft.url })]);
});

it("a backend failure shows the backend's message", async () => {
  const h = setup({ url: "https://api.test" }, async () => {
    throw new Error("could not resolve host: api.test");
  });
  await h.store.getState().sendRequest(h.tabId);
  expect(tabOf(h)).toMatchObject({ status: "error", error: "could not resolve host: api.test" });
});

it("cancelling during the request keeps the previous response, toasts and records nothing", async () => {
  const held = heldSender();
  const h = setup({ url: "https://api.test" }, held.sender);
  const previous = { ...okAnswer, headers: [], cookies: [], receivedAt: 1 } as ReceivedResponse;
  h.store.setState({ tabs: [{ ...tabOf(h), response: previous }] });

  const sending = h.store.getState().sendRequest(h.tabId);
  await flush();
  expect(tabOf(h).status).toBe("sending");
  expect(tabOf(h).response).toBe(previous);
  // A second press while sending does nothing.
  await h.store.getState().sendRequest(h.tabId);

  h.store.getState().cancelRequest(h.tabId);
  expect(h.cancelled).toEqual([h.sent[0].id]);
  held.cancel();
  await sending;

  expect(h.sent).toHaveLength(1);
  expect(tabOf(h)).toMatchObject({ status: "idle", error: null });
  expect(tabOf(h).response).toBe(previous);
  expect(h.store.getState().history).toEqual([]);
  expect(h.store.getState().toasts).toEqual([expect.objectContaining({ message: "Request cancelled", tone: "info" })]);
  expect(isSending(h.tabId)).toBe(false);
});

it("closing the tab during a send cancels it without a toast", async () => {
  const held = heldSender();
  const h = setup({ url: "https://api.test" }, held.sender);
  const sending = h.store.getState().sendRequest(h.tabId);
  await flush();
  h.store.getState().closeTab(h.tabId);
  held.cancel();
  await sending;
  expect(h.store.getState().toasts).toEqual([]);
  expect(h.store.getState().history).toEqual([]);
});

it("cancelling during the test script shows the response with a failed test script result", async () => {
  const h = setup({ url: "https://api.test", tests: "await new Promise(() => {});" }, async () => okAnswer);
  const sending = h.store.getState().sendRequest(h.tabId);
  await vi.waitFor(() => expect(h.sent).toHaveLength(1));
  await flush();
  h.store.getState().cancelRequest(h.tabId);
  await sending;
  expect(tabOf(h)).toMatchObject({ status: "idle", response: expect.objectContaining({ status: 200 }) });
  expect(tabOf(h).testResults).toEqual([{ name: "Test script error", passed: false, error: "Script cancelled" }]);
  expect(h.store.getState().toasts).toEqual([]);
  expect(h.store.getState().history).toHaveLength(1);
});

it("gives a test script an empty body for a Base64 response", async () => {
  const binary: HttpResponse = { ...okAnswer, body: "iVBORw==", bodyEncoding: "base64", contentType: "image/png" };
  const h = setup(
    { url: "https://api.test", tests: 'pm.test("empty", () => pm.expect(pm.response.text()).to.equal(""));' },
    async () => binary,
  );
  await h.store.getState().sendRequest(h.tabId);
  expect(tabOf(h).testResults).toEqual([{ name: "empty", passed: true, error: null }]);
  expect(tabOf(h).responseFormat).toBe("text");
});

it("clearResponse forgets the outcome of the last send", () => {
  const h = setup({ url: "https://api.test" }, null);
  h.store.setState({
    tabs: [
      {
        ...tabOf(h),
        status: "error",
        error: "x",
        testResults: [],
        scriptLogs: [{ level: "log", phase: "tests", message: "m" }],
      },
    ],
  });
  h.store.getState().clearResponse(h.tabId);
  expect(tabOf(h)).toMatchObject({ status: "idle", error: null, response: null, testResults: null, scriptLogs: [] });
});

// Without the backend the page sends itself, here to a real local server.
describe("without the backend", () => {
  let server: Server;
  let base = "";
  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.url?.startsWith("/slow")) setTimeout(() => res.writeHead(200).end("late"), 2000);
      else res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end("<p>hi</p>");
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => {
    server.closeAllConnections();
    server.close();
  });

  it("sends from the page without a backend", async () => {
    const h = setup({ url: "{{base}}/page" }, null, { base });
    await h.store.getState().sendRequest(h.tabId);
    expect(tabOf(h)).toMatchObject({ status: "idle", responseFormat: "html" });
    expect(tabOf(h).response).toMatchObject({ status: 200, statusText: "OK", body: "<p>hi</p>", sizeBytes: 9 });
  });

  it("fails with the time-out message when the page's limit passes", async () => {
    const h = setup({ url: `${base}/slow` }, null);
    h.store.getState().updateSettings({ requestTimeoutMs: 50 });
    await h.store.getState().sendRequest(h.tabId);
    expect(tabOf(h)).toMatchObject({ status: "error", error: "Request timed out after 50 ms." });
    expect(h.store.getState().history[0]).toMatchObject({ status: null });
  });
});
