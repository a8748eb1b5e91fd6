import { describe, expect, it } from "vitest";
import { makeRequestDraft } from "../../request/model";
import { findRequest, makeRequestNode, type Collection } from "../../tree/tree";
import { makeTab } from "../records";
import { initialData, type StoreData } from "../state";
import type { Outcome } from "./outcome";
import * as tree from "./tree";

/** Ids col_1, req_2, tab_3 … in the order they are asked for. */
function counter() {
  let n = 0;
  return (prefix: string) => `${prefix}_${++n}`;
}

const VIEWER = { key: "team-7", id: 7, name: "Team", role: "viewer" as const, personal: false };

/** col_a > fld_a > req_a; col_a > req_b ("Get user", made from an operation); col_b. Tab "t" shows req_a. */
function state(overrides: Partial<StoreData> = {}): StoreData {
  const reqB = { ...makeRequestNode("req_b", "Get user", makeRequestDraft({ url: "/u" })), operationKey: "GET /u" };
  const collections: Collection[] = [
    {
      id: "col_a",
      name: "A",
      children: [
        { kind: "folder", id: "fld_a", name: "F", children: [makeRequestNode("req_a", "R", makeRequestDraft())] },
        reqB,
      ],
    },
    { id: "col_b", name: "New Collection", children: [] },
  ];
  const tab = makeTab(findRequest(collections, "req_a"), { id: "t" });
  return { ...initialData(), collections, tabs: [tab], activeTabId: "t", ...overrides };
}

const refusal: Outcome = { notice: { message: 'You have view-only access to "Team"', tone: "info" } };

describe("tree decisions", () => {
  it.each<[string, Partial<StoreData>, (s: StoreData) => Outcome, Outcome]>([
    [
      "toggle opens a closed node",
      {},
      (s) => tree.toggleExpanded(s, "col_a"),
      { patch: { expanded: { col_a: true } } },
    ],
    ["toggle to the value it has", { expanded: { col_a: true } }, (s) => tree.toggleExpanded(s, "col_a", true), {}],
    [
      "reveal opens every ancestor, not the node",
      { sidebarView: "history" },
      (s) => tree.revealNode(s, "req_a"),
      { patch: { sidebarView: "collections", revealNodeId: "req_a", expanded: { col_a: true, fld_a: true } } },
    ],
    [
      "reveal a collection opens nothing",
      {},
      (s) => tree.revealNode(s, "col_b"),
      { patch: { sidebarView: "collections", revealNodeId: "col_b" } },
    ],
    ["reveal an unknown id", {}, (s) => tree.revealNode(s, "nope"), {}],
    ["clear a reveal that is not set", {}, (s) => tree.clearReveal(s), {}],
    ["rename mode to the same id", { renamingNodeId: "req_a" }, (s) => tree.setRenaming(s, "req_a"), {}],
    [
      "a new collection takes the next free name",
      {},
      (s) => tree.addCollection(s, counter()),
      {
        patch: {
          collections: [...state().collections, { id: "col_1", name: "New Collection 2", children: [] }],
          sidebarView: "collections",
          expanded: { col_1: true },
          renamingNodeId: "col_1",
          revealNodeId: "col_1",
        },
      },
    ],
    ["a folder under a request", {}, (s) => tree.addFolder(s, "req_b", counter()), {}],
    ["a request under nothing", {}, (s) => tree.addRequest(s, "nope", counter()), {}],
    ["a viewer adds a collection", { activeWorkspace: VIEWER }, (s) => tree.addCollection(s, counter()), refusal],
    [
      "a viewer adds under nothing: no guard",
      { activeWorkspace: VIEWER },
      (s) => tree.addFolder(s, "nope", counter()),
      {},
    ],
    ["a viewer deletes nothing: no guard", { activeWorkspace: VIEWER }, (s) => tree.deleteNode(s, "nope"), {}],
    ["a viewer duplicates", { activeWorkspace: VIEWER }, (s) => tree.duplicateRequest(s, "req_b", counter()), refusal],
    [
      "a blank name leaves rename mode",
      { renamingNodeId: "fld_a" },
      (s) => tree.renameNode(s, "fld_a", "  "),
      { patch: { renamingNodeId: null } },
    ],
    ["a blank name out of rename mode", {}, (s) => tree.renameNode(s, "fld_a", "  "), {}],
    [
      "renaming an unknown id leaves rename mode",
      { renamingNodeId: "x" },
      (s) => tree.renameNode(s, "x", "Y"),
      { patch: { renamingNodeId: null } },
    ],
    [
      "a viewer renames: refused, rename mode left",
      { activeWorkspace: VIEWER, renamingNodeId: "fld_a" },
      (s) => tree.renameNode(s, "fld_a", "X"),
      { ...refusal, patch: { renamingNodeId: null } },
    ],
  ])("%s", (_name, overrides, decide, expected) => {
    expect(decide(state(overrides))).toEqual(expected);
  });

  it("renames a request and its tabs with the trimmed name, leaving them clean", () => {
    const before = state({ renamingNodeId: "req_a" });
    const { patch } = tree.renameNode(before, "req_a", "  Users ");
    expect(findRequest(patch!.collections!, "req_a")?.name).toBe("Users");
    expect(patch!.collections![1]).toBe(before.collections[1]);
    expect(patch!.tabs![0]).toMatchObject({ name: "Users", dirty: false, requestId: "req_a" });
    expect(patch!.renamingNodeId).toBeNull();
  });

  it("adds a request under a folder, open in a new active tab, in rename mode", () => {
    const { patch } = tree.addRequest(state(), "fld_a", counter());
    expect(findRequest(patch!.collections!, "req_1")).toMatchObject({ name: "New Request", method: "GET" });
    expect(patch).toMatchObject({
      expanded: { fld_a: true },
      activeTabId: "tab_2",
      renamingNodeId: "req_1",
      revealNodeId: "req_1",
    });
    expect(patch!.tabs!.map((tab) => [tab.id, tab.requestId, tab.dirty])).toEqual([
      ["t", "req_a", false],
      ["tab_2", "req_1", false],
    ]);
  });

  it("deletes a folder: its open tabs stay, unlinked and unsaved; API definitions into it go with a collection", () => {
    const apis = [
      {
        id: "api_1",
        name: "Pets",
        version: "1",
        spec: "OpenAPI 3.0.3",
        endpoints: 1,
        collectionId: "col_a",
        sourcePath: "",
        importedAt: 0,
      },
    ];
    const folder = tree.deleteNode(state({ apis }), "fld_a");
    expect(folder.notice).toEqual({ message: tree.DELETED_MESSAGE, tone: "info" });
    expect(folder.patch!.tabs![0]).toMatchObject({ requestId: null, dirty: true });
    expect(folder.patch!.apis).toBeUndefined();
    expect(findRequest(folder.patch!.collections!, "req_a")).toBeUndefined();
    expect(tree.deleteNode(state({ apis }), "col_a").patch!.apis).toEqual([]);
  });

  it("duplicates a request right after it, without its operation key, opened and revealed in one update", () => {
    const { patch } = tree.duplicateRequest(state(), "req_b", counter());
    const children = patch!.collections![0].children;
    expect(children.map((node) => node.name)).toEqual(["F", "Get user", "Get user Copy"]);
    expect(children[2]).not.toHaveProperty("operationKey");
    expect(patch).toMatchObject({ revealNodeId: "req_1", activeTabId: "tab_2" });
    expect(patch!.tabs!.at(-1)).toMatchObject({ requestId: "req_1", name: "Get user Copy", dirty: false });
  });
});
