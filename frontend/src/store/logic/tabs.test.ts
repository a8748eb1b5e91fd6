import { describe, expect, it } from "vitest";
import { makeSavedExample } from "../../examples/examples";
import { makeRequestDraft } from "../../request/model";
import { findRequest, makeRequestNode, type Collection } from "../../tree/tree";
import { makeTab } from "../records";
import { initialData, type StoreData } from "../state";
import type { Tab } from "../types";
import * as tabs from "./tabs";

const VIEWER = { key: "team-7", id: 7, name: "Team", role: "viewer" as const, personal: false };

/** col > fld > req ("Get user", from an operation). */
function collections(): Collection[] {
  const req = {
    ...makeRequestNode("req", "Get user", makeRequestDraft({ url: "/u/1" })),
    operationKey: "GET /u/{id}",
    description: "Reads one user.",
    examples: [makeSavedExample({ name: "OK", status: 200, contentType: "application/json", body: '{"id":1}' })],
  };
  return [{ id: "col", name: "API", children: [{ kind: "folder", id: "fld", name: "Users", children: [req] }] }];
}

function state(tabList: Tab[], overrides: Partial<StoreData> = {}): StoreData {
  return {
    ...initialData(),
    collections: collections(),
    tabs: tabList,
    activeTabId: tabList[0]?.id ?? null,
    ...overrides,
  };
}

const tab = (id: string, fields: Partial<Tab> = {}) => makeTab(null, { id, name: id.toUpperCase(), ...fields });

describe("closeTab", () => {
  it.each<[string, string[], string, string, string | null]>([
    ["the active middle one activates the next", ["a", "b", "c"], "b", "b", "c"],
    ["the active last one activates the new last", ["a", "b", "c"], "c", "c", "b"],
    ["an inactive one keeps the active one", ["a", "b", "c"], "b", "a", "b"],
    ["the only one leaves none", ["a"], "a", "a", null],
  ])("%s", (_name, ids, active, closing, next) => {
    const { patch } = tabs.closeTab(
      state(
        ids.map((id) => tab(id)),
        { activeTabId: active },
      ),
      closing,
    );
    expect(patch!.tabs!.map((t) => t.id)).toEqual(ids.filter((id) => id !== closing));
    expect(patch!.activeTabId === undefined ? active : patch!.activeTabId).toBe(next);
  });

  it("an unknown id changes nothing", () => {
    expect(tabs.closeTab(state([tab("a")]), "nope")).toEqual({});
  });
});

describe("what makes a tab dirty", () => {
  it.each<[string, (s: StoreData) => ReturnType<typeof tabs.updateTab>, boolean]>([
    ["a pane switch", (s) => tabs.updateTab(s, "a", { configTab: "headers", responseMode: "raw" }), false],
    ["the same name", (s) => tabs.updateTab(s, "a", { name: "A" }), false],
    ["a new name", (s) => tabs.updateTab(s, "a", { name: "B" }), true],
    ["an unlinking with dirty: true", (s) => tabs.updateTab(s, "a", { requestId: null, dirty: true }), true],
    ["a draft edit to the same value", (s) => tabs.updateDraft(s, "a", { url: "" }), true],
  ])("%s → %s", (_name, decide, dirty) => {
    expect(decide(state([tab("a")])).patch!.tabs![0].dirty).toBe(dirty);
  });

  it("a dirty tab stays dirty whatever updateTab is given", () => {
    expect(tabs.updateTab(state([tab("a", { dirty: true })]), "a", { dirty: false }).patch!.tabs![0].dirty).toBe(true);
  });
});

describe("save rules", () => {
  const linked = () =>
    tab("a", { requestId: "req", name: "Get user 2", draft: makeRequestDraft({ url: "/u/2" }), dirty: true });
  const saved = (name: string) => ({ message: `Saved "${name}"`, tone: "success" });
  const ids = () => "req_new";

  it.each<[string, Tab, Partial<StoreData>, tabs.SaveTarget | undefined, Record<string, unknown> | null, unknown]>([
    ["an unknown tab", tab("x"), {}, undefined, null, undefined],
    ["an unsaved tab without a target", tab("a"), {}, undefined, null, undefined],
    ["a link to a request that is gone", tab("a", { requestId: "gone" }), {}, undefined, null, undefined],
    ["a target that is gone", tab("a"), {}, { name: "x", parentId: "gone" }, null, undefined],
    ["a target that is a request", tab("a"), {}, { name: "x", parentId: "req" }, null, undefined],
    [
      "on a view-only workspace",
      linked(),
      { activeWorkspace: VIEWER },
      undefined,
      null,
      { message: 'You have view-only access to "Team"', tone: "info" },
    ],
    [
      "a linked tab in place",
      linked(),
      {},
      undefined,
      { dirty: false, requestId: "req", name: "Get user 2" },
      saved("Get user 2"),
    ],
    [
      "with a target, name trimmed",
      tab("a"),
      {},
      { name: "  Fetch ", parentId: "fld" },
      { requestId: "req_new", name: "Fetch", dirty: false },
      saved("Fetch"),
    ],
    [
      "with a blank target name, the tab's",
      tab("a"),
      {},
      { name: " ", parentId: "col" },
      { requestId: "req_new", name: "A", dirty: false },
      saved("A"),
    ],
  ])("%s", (_name, saving, overrides, target, tabAfter, notice) => {
    // The store holds tab "a": the saving tab itself, or another one when it is unknown.
    const before = state([saving.id === "a" ? saving : tab("a")], overrides);
    const outcome = tabs.saveTab(before, saving.id, target, ids);
    expect(outcome.notice).toEqual(notice);
    if (tabAfter === null) expect(outcome.patch).toBeUndefined();
    else expect(outcome.patch!.tabs![0]).toMatchObject(tabAfter);
  });

  it("in place keeps the stored operation key, description, saved examples and the rest of the tree", () => {
    const before = state([linked()]);
    const stored = findRequest(before.collections, "req")!;
    const { patch } = tabs.saveTab(before, "a");
    expect(findRequest(patch!.collections!, "req")).toMatchObject({
      name: "Get user 2",
      url: "/u/2",
      operationKey: "GET /u/{id}",
      description: "Reads one user.",
      examples: stored.examples,
    });
  });

  it("with a target opens every ancestor of the parent and the parent, reveals the request, closes the form", () => {
    const { patch } = tabs.saveTab(
      state([tab("a")], { expanded: { col: false }, savePromptOpen: true }),
      "a",
      { name: "N", parentId: "fld" },
      ids,
    );
    expect(patch).toMatchObject({ expanded: { col: true, fld: true }, revealNodeId: "req_new", savePromptOpen: false });
    expect(findRequest(patch!.collections!, "req_new")?.name).toBe("N");
  });

  it.each<[string, Tab, Partial<StoreData> | undefined]>([
    ["an unsaved tab opens the save form in the info panel", tab("a"), { savePromptOpen: true, infoPanelOpen: true }],
    ["a linked tab is saved in place", linked(), undefined],
  ])("requestSave: %s", (_name, saving, patch) => {
    const outcome = tabs.requestSave(state([saving], { infoPanelOpen: false }), "a");
    if (patch) expect(outcome.patch).toEqual(patch);
    else expect(outcome.patch!.tabs![0].dirty).toBe(false);
  });
});

describe("opening", () => {
  it.each<[string, string, string[], string]>([
    ["a request already open activates its tab", "req", ["a", "b"], "b"],
    ["a request not open gets a new tab", "req", ["a"], "tab_new"],
  ])("%s", (_name, requestId, open, active) => {
    const list = open.map((id) => tab(id, id === "b" ? { requestId: "req" } : {}));
    const { patch } = tabs.openRequest(state(list), requestId, () => "tab_new");
    expect(patch!.activeTabId).toBe(active);
  });

  it.each(["nope", "fld"])("an id that names no request (%s) changes nothing", (id) => {
    expect(tabs.openRequest(state([tab("a")]), id)).toEqual({});
  });

  it("duplicates a tab as an unlinked, dirty copy with rows of its own", () => {
    const source = tab("a", {
      requestId: "req",
      name: "Get user",
      draft: makeRequestDraft({ headers: [{ id: "h", key: "k", value: "v", description: "", enabled: true }] }),
    });
    const { patch } = tabs.duplicateTab(state([source]), "a", () => "tab_copy");
    const copy = patch!.tabs![1];
    expect(copy).toMatchObject({ id: "tab_copy", name: "Get user Copy", requestId: null, dirty: true });
    expect(copy.draft.headers[0]).toEqual(source.draft.headers[0]);
    expect(copy.draft.headers[0]).not.toBe(source.draft.headers[0]);
    expect(patch!.activeTabId).toBe("tab_copy");
  });
});
