import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeRequestDraft } from "../../request/model";
import { findRequest, makeRequestNode, type Collection, type TreeNode } from "../../tree/tree";
import { memoryStorage } from "../preferences";
import { makeTab } from "../records";
import { createAppStore, type AppStore, type StoreControls } from "../store";
import { DELETED_MESSAGE } from "./tree";

let store: AppStore & StoreControls;

beforeEach(() => {
  vi.useFakeTimers();
  store = createAppStore({ storage: memoryStorage() });
});

afterEach(() => {
  store.reset();
  vi.useRealTimers();
});

const get = () => store.getState();
const request = (id: string, name = id) => makeRequestNode(id, name, makeRequestDraft({ url: `https://x.test/${id}` }));
const folder = (id: string, children: TreeNode[]): TreeNode => ({ kind: "folder", id, name: id, children });

/** col_a > fld_outer > fld_inner > req_deep; col_a > req_top */
function seed() {
  const collections: Collection[] = [
    {
      id: "col_a",
      name: "A",
      children: [folder("fld_outer", [folder("fld_inner", [request("req_deep")])]), request("req_top", "Get user")],
    },
    { id: "col_b", name: "B", children: [] },
  ];
  store.setState({ collections, expanded: {}, sidebarView: "history" });
}

const toasts = () => get().toasts.map((toast) => toast.message);
const names = () => get().collections.map((collection) => collection.name);

describe("adding", () => {
  it("names collections uniquely and reuses a freed name", () => {
    for (let i = 0; i < 3; i++) get().addCollection();
    expect(names()).toEqual(["New Collection", "New Collection 2", "New Collection 3"]);
    get().deleteNode(get().collections[1].id);
    get().addCollection();
    expect(names()).toEqual(["New Collection", "New Collection 3", "New Collection 2"]);
    const last = get().collections[2].id;
    expect([get().renamingNodeId, get().revealNodeId, get().expanded[last], get().sidebarView]).toEqual([
      last,
      last,
      true,
      "collections",
    ]);
  });

  it("adds folders without making their names unique", () => {
    seed();
    get().addFolder("col_b");
    get().addFolder("col_b");
    const children = get().collections[1].children;
    expect(children.map((node) => node.name)).toEqual(["New Folder", "New Folder"]);
    expect(get().expanded).toMatchObject({ col_b: true, [children[1].id]: true });
    expect(get().renamingNodeId).toBe(children[1].id);
  });

  it("adds a request and opens it in a new active tab", () => {
    seed();
    const tabsBefore = get().tabs.length;
    get().addRequest("fld_inner");
    const inner = (get().collections[0].children[0] as { children: TreeNode[] }).children[0] as {
      children: TreeNode[];
    };
    const added = inner.children[1];
    expect(added.name).toBe("New Request");
    expect(get().tabs).toHaveLength(tabsBefore + 1);
    expect(get().tabs.at(-1)).toMatchObject({ requestId: added.id, name: "New Request", dirty: false });
    expect(get().activeTabId).toBe(get().tabs.at(-1)!.id);
    expect(get().expanded.fld_inner).toBe(true);
  });

  it.each([["req_top"], ["nothing"]])("adds nothing under %s", (parent) => {
    seed();
    const before = get().collections;
    get().addFolder(parent);
    get().addRequest(parent);
    expect(get().collections).toBe(before);
  });
});

describe("renaming", () => {
  it.each([
    ["blanks keep the old name", "   ", "Get user"],
    ["the name is trimmed", "  Users  ", "Users"],
  ])("%s", (_name, input, expected) => {
    seed();
    const tab = makeTab(findRequest(get().collections, "req_top"));
    store.setState({ tabs: [tab], activeTabId: tab.id, renamingNodeId: "req_top" });
    get().renameNode("req_top", input);
    expect(findRequest(get().collections, "req_top")!.name).toBe(expected);
    expect(get().tabs[0]).toMatchObject({ name: expected, dirty: false });
    expect(get().renamingNodeId).toBeNull();
  });

  it("renames collections and folders, and leaves rename mode for unknown ids", () => {
    seed();
    get().renameNode("col_b", "Billing");
    get().renameNode("fld_outer", "Outer");
    store.setState({ renamingNodeId: "gone" });
    get().renameNode("gone", "X");
    expect(names()).toEqual(["A", "Billing"]);
    expect(get().collections[0].children[0].name).toBe("Outer");
    expect(get().renamingNodeId).toBeNull();
  });

  it("refuses on a view-only workspace but leaves rename mode", () => {
    seed();
    store.setState({
      activeWorkspace: { key: "team-1", id: 1, name: "Team", role: "viewer", personal: false },
      renamingNodeId: "col_b",
    });
    get().renameNode("col_b", "Billing");
    get().addCollection();
    expect(names()).toEqual(["A", "B"]);
    expect(get().renamingNodeId).toBeNull();
    expect(toasts()).toEqual(['You have view-only access to "Team"', 'You have view-only access to "Team"']);
  });
});

describe("deleting", () => {
  it("unlinks open tabs of deleted requests and removes the collection's API definitions", () => {
    seed();
    const open = makeTab(findRequest(get().collections, "req_deep"));
    const other = makeTab(findRequest(get().collections, "req_top"));
    store.setState({
      tabs: [open, other],
      apis: [
        {
          id: "api_1",
          name: "Api",
          version: "1",
          spec: "OpenAPI 3.0.3",
          endpoints: 1,
          collectionId: "col_a",
          sourcePath: "",
          importedAt: 0,
        },
      ],
    });
    get().deleteNode("fld_outer");
    expect(get().tabs[0]).toMatchObject({ id: open.id, requestId: null, dirty: true });
    expect(get().tabs[1]).toBe(other);
    expect(get().apis).toHaveLength(1);
    get().deleteNode("col_a");
    expect(get().apis).toEqual([]);
    expect(toasts()).toEqual([DELETED_MESSAGE, DELETED_MESSAGE]);
  });

  it("does nothing and shows nothing for an unknown id", () => {
    seed();
    const before = get().collections;
    get().deleteNode("nothing");
    expect(get().collections).toBe(before);
    expect(toasts()).toEqual([]);
  });
});

describe("duplicating and revealing", () => {
  it("inserts the copy after the source without its operation key and opens it", () => {
    seed();
    const withKey = { ...findRequest(get().collections, "req_top")!, operationKey: "GET /users" };
    store.setState({
      collections: [
        { ...get().collections[0], children: [get().collections[0].children[0], withKey] },
        get().collections[1],
      ],
    });
    get().duplicateRequest("req_top");
    get().duplicateRequest("req_top");
    const children = get().collections[0].children;
    expect(children.map((node) => node.name)).toEqual(["fld_outer", "Get user", "Get user Copy", "Get user Copy"]);
    const copy = children[3];
    expect("operationKey" in copy).toBe(false);
    expect(get().revealNodeId).toBe(get().tabs.find((tab) => tab.id === get().activeTabId)!.requestId);
  });

  it.each([
    ["a nested request opens its ancestors", "req_deep", { col_a: true, fld_outer: true, fld_inner: true }],
    ["a collection opens nothing", "col_b", {}],
  ])("%s", (_name, id, expanded) => {
    seed();
    get().revealNode(id);
    expect(get().expanded).toEqual(expanded);
    expect([get().sidebarView, get().revealNodeId]).toEqual(["collections", id]);
    get().clearReveal();
    expect(get().revealNodeId).toBeNull();
  });

  it("toggles and sets the expanded flag", () => {
    get().toggleExpanded("col_x");
    expect(get().expanded.col_x).toBe(true);
    get().toggleExpanded("col_x");
    expect(get().expanded.col_x).toBe(false);
    get().toggleExpanded("col_x", true);
    expect(get().expanded.col_x).toBe(true);
  });
});
