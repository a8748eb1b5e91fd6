import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeKeyValue, makeRequestDraft } from "../request/model";
import { findRequest, makeRequestNode, type Collection } from "../tree/tree";
import { memoryStorage } from "./preferences";
import { makeTab } from "./records";
import { registerSend, isSending } from "./sendAborts";
import { selectActiveEnvironment, selectActiveTab, selectActiveVariables } from "./selectors";
import { type AppStore } from "./store";
import { createAppStore, resetStore, useStore } from "./store";
import type { Environment, HistoryEntry } from "./types";

let store: ReturnType<typeof createAppStore>;
const state = () => store.getState();

function tree(): Collection[] {
  const saved = {
    ...makeRequestNode("r1", "Get user", makeRequestDraft({ url: "/users/1" })),
    operationKey: "GET /users/{id}",
  };
  return [
    { id: "c1", name: "API", children: [{ kind: "folder", id: "f1", name: "Users", children: [saved] }] },
    { id: "c2", name: "Other", children: [] },
  ];
}

/** Tabs named A, B, C… with the given one active. */
function withTabs(names: string[], active: string) {
  const tabs = names.map((name) => makeTab(null, { name }));
  store.setState({ tabs, activeTabId: tabs[names.indexOf(active)]?.id ?? null });
  return Object.fromEntries(names.map((name, i) => [name, tabs[i].id]));
}
const tabNames = () => state().tabs.map((tab) => tab.name);
const activeName = () => selectActiveTab(state())?.name ?? null;

beforeEach(() => {
  store = createAppStore({ storage: memoryStorage() });
});
afterEach(() => {
  store.reset();
  vi.useRealTimers();
});

describe("initial state", () => {
  it("starts with one new active tab and the personal workspace", () => {
    const s = state();
    expect(s.tabs).toHaveLength(1);
    expect(s.activeTabId).toBe(s.tabs[0].id);
    expect(s.tabs[0]).toMatchObject({ name: "Untitled Request", requestId: null, dirty: false, status: "idle" });
    expect(s.activeWorkspace).toEqual({ key: "local", id: null, name: "Personal", role: null, personal: true });
    expect(s).toMatchObject({ theme: "light", sidebarView: "collections", infoPanelOpen: true, syncStatus: "off" });
  });
});

describe("closeTab", () => {
  it.each<[string, string[], string, string, string[], string | null]>([
    ["active middle activates the next", ["A", "B", "C"], "B", "B", ["A", "C"], "C"],
    ["active last activates the new last", ["A", "B", "C"], "C", "C", ["A", "B"], "B"],
    ["inactive keeps the active one", ["A", "B", "C"], "B", "A", ["B", "C"], "B"],
    ["only tab leaves none", ["A"], "A", "A", [], null],
    ["active first activates the second", ["A", "B"], "A", "A", ["B"], "B"],
  ])("%s", (_name, names, active, closing, remaining, nextActive) => {
    const ids = withTabs(names, active);
    store.getState().closeTab(ids[closing]);
    expect(tabNames()).toEqual(remaining);
    expect(activeName()).toBe(nextActive);
    if (nextActive === null) expect(state().activeTabId).toBeNull();
  });

  it("unknown id changes nothing", () => {
    withTabs(["A"], "A");
    const before = state().tabs;
    state().closeTab("tab_nope");
    expect(state().tabs).toBe(before);
  });

  it("aborts the tab's running send first", () => {
    const ids = withTabs(["A"], "A");
    const controller = new AbortController();
    registerSend(ids.A, controller);
    state().closeTab(ids.A);
    expect(controller.signal.aborted).toBe(true);
    expect(isSending(ids.A)).toBe(true); // the send itself forgets its entry when it ends
  });
});

describe("tab actions", () => {
  it("newTab appends an active untitled tab", () => {
    withTabs(["A"], "A");
    state().newTab();
    expect(tabNames()).toEqual(["A", "Untitled Request"]);
    expect(activeName()).toBe("Untitled Request");
  });

  it("setActiveTab ignores unknown ids", () => {
    const ids = withTabs(["A", "B"], "A");
    state().setActiveTab("nope");
    expect(activeName()).toBe("A");
    state().setActiveTab(ids.B);
    expect(activeName()).toBe("B");
  });

  it("duplicateTab gives an unlinked dirty copy with its own rows", () => {
    store.setState({ collections: tree() });
    state().openRequest("r1");
    const source = selectActiveTab(state())!;
    state().updateDraft(source.id, { params: [makeKeyValue("a", "1")] });
    state().duplicateTab(source.id);
    const copy = selectActiveTab(state())!;
    expect(copy).toMatchObject({ name: "Get user Copy", requestId: null, dirty: true });
    expect(copy.id).not.toBe(source.id);
    expect(copy.draft.params[0]).toEqual(state().tabs.find((t) => t.id === source.id)!.draft.params[0]);
    expect(copy.draft.params[0]).not.toBe(state().tabs.find((t) => t.id === source.id)!.draft.params[0]);
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ["pane switch", { configTab: "headers" }, false],
    ["response mode", { responseMode: "raw", responseTab: "cookies" }, false],
    ["same name", { name: "A" }, false],
    ["new name", { name: "B" }, true],
    ["explicit dirty (an unlinked request)", { requestId: null, dirty: true }, true],
  ])("updateTab with %s → dirty %s", (_name, fields, dirty) => {
    const ids = withTabs(["A"], "A");
    state().updateTab(ids.A, fields);
    expect(state().tabs[0]).toMatchObject({ ...fields, dirty });
  });

  it("updateTab keeps a dirty tab dirty; only a save clears it", () => {
    const ids = withTabs(["A"], "A");
    state().updateDraft(ids.A, { url: "x" });
    state().updateTab(ids.A, { configTab: "body" });
    state().updateTab(ids.A, { dirty: false });
    expect(state().tabs[0].dirty).toBe(true);
  });

  it.each<[string, Parameters<ReturnType<AppStore["getState"]>["updateDraft"]>[1], string]>([
    ["fields", { url: "https://new" }, "https://new"],
    ["function", (draft) => ({ url: `${draft.url}/more` }), "/more"],
    ["same value still dirty", { url: "" }, ""],
  ])("updateDraft with %s marks the tab dirty", (_name, change, url) => {
    const ids = withTabs(["A", "B"], "A");
    const other = state().tabs[1];
    state().updateDraft(ids.A, change);
    expect(state().tabs[0]).toMatchObject({ dirty: true, draft: { url } });
    expect(state().tabs[1]).toBe(other);
  });

  it("openRequest reuses an open tab, opens a new one otherwise, ignores unknown ids", () => {
    store.setState({ collections: tree() });
    const before = state().tabs.length;
    state().openRequest("r1");
    expect(state().tabs).toHaveLength(before + 1);
    expect(selectActiveTab(state())).toMatchObject({ requestId: "r1", name: "Get user", dirty: false });
    state().newTab();
    state().openRequest("r1");
    expect(state().tabs).toHaveLength(before + 2);
    expect(selectActiveTab(state())?.requestId).toBe("r1");
    state().openRequest("nope");
    state().openRequest("f1");
    expect(state().tabs).toHaveLength(before + 2);
  });

  it("an opened tab's draft shares no rows with the tree", () => {
    const collections = tree();
    store.setState({ collections });
    state().openRequest("r1");
    const stored = (collections[0].children[0] as { children: { auth: object }[] }).children[0];
    expect(selectActiveTab(state())!.draft.auth).not.toBe(stored.auth);
  });
});

describe("saveTab", () => {
  it("saves a linked tab in place and keeps the operation key", () => {
    store.setState({ collections: tree() });
    state().openRequest("r1");
    const tab = selectActiveTab(state())!;
    state().updateDraft(tab.id, { url: "/users/2" });
    state().updateTab(tab.id, { name: "Get user 2" });
    const untouched = state().collections[1];
    state().saveTab(tab.id);
    const node = findRequest(state().collections, "r1");
    expect(node).toMatchObject({ id: "r1", name: "Get user 2", url: "/users/2", operationKey: "GET /users/{id}" });
    expect(state().collections[1]).toBe(untouched);
    expect(selectActiveTab(state())!.dirty).toBe(false);
    expect(state().toasts.map((t) => [t.message, t.tone])).toEqual([['Saved "Get user 2"', "success"]]);
  });

  it("does nothing for an unsaved tab without a target, or an unknown tab", () => {
    const ids = withTabs(["A"], "A");
    const before = { ...state() };
    state().saveTab(ids.A);
    state().saveTab("nope", { name: "x", parentId: "c1" });
    expect(state().collections).toBe(before.collections);
    expect(state().toasts).toEqual([]);
  });

  it.each<[string, string, string]>([
    ["given name, trimmed", "  Fetch  ", "Fetch"],
    ["blank name takes the tab's", "   ", "Draft"],
  ])("with a target: %s", (_name, given, expected) => {
    store.setState({ collections: tree(), expanded: { c1: false } });
    const ids = withTabs(["Draft"], "Draft");
    state().updateDraft(ids.Draft, { url: "/new" });
    store.setState({ savePromptOpen: true });
    state().saveTab(ids.Draft, { name: given, parentId: "f1" });
    const s = state();
    const folder = s.collections[0].children[0] as { children: { id: string; name: string; url: string }[] };
    const created = folder.children[1];
    expect(created).toMatchObject({ name: expected, url: "/new" });
    expect(created.id).toMatch(/^req_/);
    expect(s.expanded).toEqual({ c1: true, f1: true });
    expect(s.revealNodeId).toBe(created.id);
    expect(s.savePromptOpen).toBe(false);
    expect(s.tabs[0]).toMatchObject({ requestId: created.id, name: expected, dirty: false });
    expect(s.toasts.at(-1)).toMatchObject({ message: `Saved "${expected}"`, tone: "success" });
  });

  it("with a target that is gone saves nothing and keeps the tab unsaved", () => {
    store.setState({ collections: tree() });
    const ids = withTabs(["Draft"], "Draft");
    state().saveTab(ids.Draft, { name: "x", parentId: "gone" });
    expect(state().tabs[0].requestId).toBeNull();
    expect(state().toasts).toEqual([]);
  });
});

describe("requestSave", () => {
  it("opens the save form for an unsaved tab", () => {
    const ids = withTabs(["A"], "A");
    store.setState({ infoPanelOpen: false });
    state().requestSave(ids.A);
    expect(state()).toMatchObject({ savePromptOpen: true, infoPanelOpen: true });
  });

  it("saves a linked tab in place", () => {
    store.setState({ collections: tree() });
    state().openRequest("r1");
    const tab = selectActiveTab(state())!;
    state().updateDraft(tab.id, { url: "/changed" });
    state().requestSave(tab.id);
    expect(selectActiveTab(state())!.dirty).toBe(false);
    expect(state().savePromptOpen).toBe(false);
  });
});

describe("view-only guard", () => {
  beforeEach(() => {
    store.setState({ activeWorkspace: { key: "team-7", id: 7, name: "Team", role: "viewer", personal: false } });
  });

  it("refuses guarded actions with the view-only toast", () => {
    const ids = withTabs(["A"], "A");
    store.setState({ collections: tree() });
    state().addEnvironment();
    state().saveTab(ids.A, { name: "x", parentId: "c1" });
    state().requestSave(ids.A);
    expect(state().environments).toEqual([]);
    expect(state().collections).toEqual(tree());
    expect(state().savePromptOpen).toBe(false);
    expect(state().toasts.map((t) => [t.message, t.tone])).toEqual(
      Array(3).fill(['You have view-only access to "Team"', "info"]),
    );
  });

  it("updateEnvironment refuses silently; sending-side actions stay allowed", () => {
    const env: Environment = { id: "env_1", name: "Dev", variables: [] };
    store.setState({ environments: [env] });
    state().updateEnvironment("env_1", { name: "Prod" });
    expect(state().environments[0]).toBe(env);
    expect(state().toasts).toEqual([]);
    state().setActiveEnvironment("env_1");
    state().newTab();
    expect(state().activeEnvironmentId).toBe("env_1");
    expect(state().canEdit(true)).toBe(false);
    expect(state().toasts).toEqual([]);
  });
});

describe("history", () => {
  const entry = (n: number): Omit<HistoryEntry, "id"> => ({
    requestId: null,
    name: `n${n}`,
    method: "GET",
    url: `/u${n}`,
    status: 200,
    timeMs: 5,
    timestamp: n,
  });

  it("puts entries first and cuts to 100", () => {
    for (let n = 1; n <= 101; n++) state().addHistoryEntry(entry(n));
    const { history } = state();
    expect(history).toHaveLength(100);
    expect(history[0].name).toBe("n101");
    expect(history[99].name).toBe("n2");
    expect(history[0].id).toMatch(/^hist_/);
  });

  it("opens the saved request while it exists, else a new tab with method and URL", () => {
    store.setState({ collections: tree() });
    const linked = state().addHistoryEntry({ ...entry(1), requestId: "r1", name: "Get user" });
    const orphan = state().addHistoryEntry({ ...entry(2), requestId: "deleted", method: "DELETE", name: "Gone" });
    state().openHistoryEntry(linked.id);
    expect(selectActiveTab(state())?.requestId).toBe("r1");
    state().openHistoryEntry(orphan.id);
    const tab = selectActiveTab(state())!;
    expect(tab).toMatchObject({ requestId: null, name: "Gone", dirty: false });
    expect(tab.draft).toEqual({ ...makeRequestDraft({ method: "DELETE", url: "/u2" }), params: [], headers: [] });
    const count = state().tabs.length;
    state().openHistoryEntry("nope");
    expect(state().tabs).toHaveLength(count);
  });

  it("clearHistory empties the list", () => {
    state().addHistoryEntry(entry(1));
    state().clearHistory();
    expect(state().history).toEqual([]);
  });
});

describe("environments", () => {
  it("names new environments uniquely and opens each in the editor", () => {
    for (let i = 0; i < 3; i++) state().addEnvironment();
    const { environments, activeEnvironmentId, editingEnvironmentId } = state();
    expect(environments.map((env) => env.name)).toEqual(["New Environment", "New Environment 2", "New Environment 3"]);
    expect(activeEnvironmentId).toBe(environments[2].id);
    expect(editingEnvironmentId).toBe(environments[2].id);
    expect(environments[2].variables).toEqual([
      { id: expect.stringMatching(/^var_/), key: "baseUrl", value: "", secret: false },
    ]);
  });

  it.each<[string, string, boolean, string[]]>([
    ["active one with a name", "Dev", true, ['Deleted "Dev"']],
    ["unnamed one shows no toast", "", false, []],
  ])("deleting the %s", (_name, name, active, toasts) => {
    const env: Environment = { id: "env_1", name, variables: [] };
    const other: Environment = { id: "env_2", name: "Other", variables: [] };
    store.setState({
      environments: [env, other],
      activeEnvironmentId: active ? "env_1" : "env_2",
      editingEnvironmentId: "env_1",
    });
    state().deleteEnvironment("env_1");
    expect(state().environments).toEqual([other]);
    expect(state().activeEnvironmentId).toBe(active ? null : "env_2");
    expect(state().editingEnvironmentId).toBeNull();
    expect(state().toasts.map((t) => t.message)).toEqual(toasts);
  });

  it("updateEnvironment lays fields over one environment", () => {
    const a: Environment = { id: "env_1", name: "A", variables: [] };
    const b: Environment = { id: "env_2", name: "B", variables: [] };
    store.setState({ environments: [a, b] });
    const variables = [{ id: "var_1", key: "k", value: "v", secret: true }];
    state().updateEnvironment("env_1", { variables });
    expect(state().environments[0]).toEqual({ id: "env_1", name: "A", variables });
    expect(state().environments[1]).toBe(b);
  });

  it("selectors give the active environment and its variables", () => {
    expect(selectActiveVariables(state())).toEqual([]);
    expect(selectActiveVariables(state())).toBe(selectActiveVariables(state()));
    const env: Environment = {
      id: "env_1",
      name: "A",
      variables: [{ id: "var_1", key: "k", value: "v", secret: false }],
    };
    store.setState({ environments: [env], activeEnvironmentId: "env_1" });
    expect(selectActiveEnvironment(state())).toBe(env);
    expect(selectActiveVariables(state())).toBe(env.variables);
  });
});

describe("applyEnvironmentChanges", () => {
  const env = (): Environment => ({
    id: "env_1",
    name: "Dev",
    variables: [
      { id: "var_a", key: "a", value: "1", secret: true },
      { id: "var_b", key: "b", value: "2", secret: false },
      { id: "var_c", key: "c", value: "3", secret: false },
    ],
  });

  it.each<[string, Record<string, string>, string[], [string, string, string, boolean][]]>([
    [
      "set existing keeps id and secret, appends new keys in order",
      { a: "x", z: "26", y: "25" },
      [],
      [
        ["var_a", "a", "x", true],
        ["var_b", "b", "2", false],
        ["var_c", "c", "3", false],
        ["new", "z", "26", false],
        ["new", "y", "25", false],
      ],
    ],
    [
      "unset removes",
      {},
      ["b", "missing"],
      [
        ["var_a", "a", "1", true],
        ["var_c", "c", "3", false],
      ],
    ],
    [
      "unset then set of the same key appends it anew",
      { c: "9" },
      ["c"],
      [
        ["var_a", "a", "1", true],
        ["var_b", "b", "2", false],
        ["new", "c", "9", false],
      ],
    ],
  ])("%s", (_name, set, unset, expected) => {
    store.setState({ environments: [env()], activeEnvironmentId: "env_1" });
    expect(state().applyEnvironmentChanges(set, unset)).toEqual({});
    const got = state().environments[0].variables.map((v) => [
      v.id.startsWith("var_") && !["var_a", "var_b", "var_c"].includes(v.id) ? "new" : v.id,
      v.key,
      v.value,
      v.secret,
    ]);
    expect(got).toEqual(expected);
  });

  it("with no active environment stores nothing and gives the set values back", () => {
    const environments = [env()];
    store.setState({ environments, activeEnvironmentId: null });
    expect(state().applyEnvironmentChanges({ token: "t" }, ["a"])).toEqual({ token: "t" });
    expect(state().environments).toBe(environments);
  });

  it("with nothing to apply changes nothing", () => {
    const environments = [env()];
    store.setState({ environments, activeEnvironmentId: "env_1" });
    expect(state().applyEnvironmentChanges({}, [])).toEqual({});
    expect(state().applyEnvironmentChanges({ a: "1" }, [])).toEqual({});
    expect(state().environments).toBe(environments);
  });
});

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());

  it("live 2400 ms", () => {
    state().notify("Hello");
    expect(state().toasts).toEqual([{ id: expect.stringMatching(/^toast_/), message: "Hello", tone: "info" }]);
    vi.advanceTimersByTime(2399);
    expect(state().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(state().toasts).toEqual([]);
  });

  it("a fourth toast pushes out the first", () => {
    for (const message of ["1", "2", "3", "4"]) state().notify(message, "error");
    expect(state().toasts.map((t) => t.message)).toEqual(["2", "3", "4"]);
    vi.advanceTimersByTime(2400);
    expect(state().toasts).toEqual([]);
  });

  it("dismissToast removes one toast early; unknown ids do nothing", () => {
    const first = state().notify("a");
    state().notify("b", "success");
    state().dismissToast(first);
    expect(state().toasts.map((t) => t.message)).toEqual(["b"]);
    const toasts = state().toasts;
    state().dismissToast("nope");
    expect(state().toasts).toBe(toasts);
  });

  it("reset drops pending dismissals", () => {
    state().notify("a");
    store.reset();
    state().notify("b");
    vi.advanceTimersByTime(2399);
    expect(state().toasts.map((t) => t.message)).toEqual(["b"]);
  });
});

describe("view and settings actions", () => {
  it("toggles the theme, lays settings over, switches views and panels", () => {
    state().toggleTheme();
    expect(state().theme).toBe("dark");
    state().toggleTheme();
    expect(state().theme).toBe("light");
    state().updateSettings({ editorFontSize: 14 });
    expect(state().settings).toMatchObject({ editorFontSize: 14, requestTimeoutMs: 30000, codeTarget: "curl" });
    state().setSidebarView("history");
    state().setInfoPanelOpen(false);
    state().setSavePromptOpen(true);
    expect(state()).toMatchObject({ sidebarView: "history", infoPanelOpen: false, savePromptOpen: true });
  });
});

describe("updates replace only the keys they change", () => {
  it.each<[string, () => void, string[]]>([
    ["updateDraft", () => state().updateDraft(state().tabs[0].id, { url: "x" }), ["tabs"]],
    ["notify", () => state().notify("x"), ["toasts"]],
    ["toggleTheme", () => state().toggleTheme(), ["theme"]],
    ["addEnvironment", () => state().addEnvironment(), ["environments", "activeEnvironmentId", "editingEnvironmentId"]],
    ["newTab", () => state().newTab(), ["tabs", "activeTabId"]],
  ])("%s", (_name, act, changed) => {
    store.setState({ collections: tree() });
    const before = state();
    act();
    const after = state();
    const differing = Object.keys(after).filter(
      (key) =>
        (after as unknown as Record<string, unknown>)[key] !== (before as unknown as Record<string, unknown>)[key],
    );
    expect(differing.sort()).toEqual(changed.sort());
  });
});

describe("shared store", () => {
  it("resetStore restores the initial values and keeps the actions", () => {
    useStore.setState({ importCurl: () => true });
    useStore.getState().newTab();
    useStore.getState().toggleTheme();
    resetStore();
    const s = useStore.getState();
    expect(s.tabs).toHaveLength(1);
    expect(s.theme).toBe("light");
    expect(s.importCurl("tab", "curl x")).toBe(true);
  });
});
