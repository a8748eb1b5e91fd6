import { describe, expect, it } from "vitest";
import { makeKeyValue, makeRequestDraft } from "../request/model";
import {
  containerOptions,
  findNode,
  findRequest,
  insertAfter,
  insertChild,
  isContainer,
  makeRequestNode,
  mapNodes,
  nodeKind,
  pathToNode,
  removeNode,
  renameNode,
  requestIdsUnder,
  searchTree,
  uniqueName,
  updateNode,
  type Collection,
  type FolderNode,
  type RequestNode,
  type TreeNode,
} from "./tree";

const req = (id: string, name = id, url = `https://x/${id}`): RequestNode =>
  makeRequestNode(id, name, makeRequestDraft({ url }));
const folder = (id: string, children: TreeNode[], name = id): FolderNode => ({ kind: "folder", id, name, children });

// c1: [ f1: [ r1, f2: [ r2 ] ], r3 ]   c2: [ r4 ]   c3: []
function fixture(): Collection[] {
  return [
    { id: "c1", name: "Shop", children: [folder("f1", [req("r1"), folder("f2", [req("r2")])]), req("r3")] },
    { id: "c2", name: "Other", children: [req("r4")] },
    { id: "c3", name: "Empty", children: [] },
  ];
}

const ids = (nodes: readonly { id: string }[]) => nodes.map((node) => node.id);
const f1Of = (tree: Collection[]) => tree[0].children[0] as FolderNode;

describe("findRequest", () => {
  it.each([
    ["nested request", "r2", "r2"],
    ["top-level request", "r4", "r4"],
    ["folder is not a request", "f1", undefined],
    ["collection is not a request", "c1", undefined],
    ["unknown", "nope", undefined],
  ])("%s", (_name, id, expected) => {
    expect(findRequest(fixture(), id)?.id).toBe(expected);
  });
});

describe("findNode and isContainer", () => {
  it.each<[string, string, string | undefined, boolean]>([
    ["collection", "c3", "collection", true],
    ["nested folder", "f2", "folder", true],
    ["nested request", "r2", "request", false],
    ["unknown", "nope", undefined, false],
  ])("%s", (_name, id, kind, container) => {
    const node = findNode(fixture(), id);
    expect(node?.id).toBe(kind === undefined ? undefined : id);
    expect(node && nodeKind(node)).toBe(kind);
    expect(isContainer(fixture(), id)).toBe(container);
  });
});

describe("renameNode", () => {
  it.each<[string, string, (tree: Collection[]) => string]>([
    ["collection", "c2", (tree) => tree[1].name],
    ["folder", "f2", (tree) => (f1Of(tree).children[1] as FolderNode).name],
    ["request", "r3", (tree) => tree[0].children[1].name],
  ])("%s", (_name, id, nameOf) => {
    const tree = fixture();
    const renamed = renameNode(tree, id, "New");
    expect(nameOf(renamed)).toBe("New");
    expect(renamed[2]).toBe(tree[2]);
  });

  it("unknown id gives the same list", () => {
    const tree = fixture();
    expect(renameNode(tree, "nope", "New")).toBe(tree);
  });
});

describe("pathToNode", () => {
  it.each<[string, string, string[] | undefined]>([
    ["collection", "c1", []],
    ["folder", "f2", ["c1", "f1"]],
    ["deep request", "r2", ["c1", "f1", "f2"]],
    ["request in collection", "r3", ["c1"]],
    ["second collection", "r4", ["c2"]],
    ["unknown", "nope", undefined],
  ])("%s", (_name, id, expected) => {
    expect(pathToNode(fixture(), id)).toEqual(expected);
  });
});

describe("mapNodes", () => {
  it.each<[string, (node: TreeNode) => TreeNode | undefined, string[]]>([
    ["identity keeps all", (node) => node, ["f1", "r3"]],
    ["drop requests", (node) => (node.kind === "request" ? undefined : node), ["f1"]],
    ["drop a folder drops its children", (node) => (node.id === "f1" ? undefined : node), ["r3"]],
  ])("%s", (_name, fn, topIds) => {
    expect(ids(mapNodes(fixture()[0].children, fn))).toEqual(topIds);
  });

  it("maps a folder's children after replacing the folder", () => {
    const seen: string[] = [];
    const result = mapNodes(fixture()[0].children, (node) => {
      seen.push(node.id);
      if (node.id === "f1") return folder("f1", [req("new")]);
      return node.kind === "request" ? { ...node, name: node.name.toUpperCase() } : node;
    });
    expect(seen).toEqual(["f1", "new", "r3"]);
    expect((result[0] as FolderNode).children.map((n) => n.name)).toEqual(["NEW"]);
  });

  it("returns the same list and nodes when nothing changes", () => {
    const nodes = fixture()[0].children;
    expect(mapNodes(nodes, (node) => node)).toBe(nodes);
  });

  it("keeps untouched siblings", () => {
    const nodes = fixture()[0].children;
    const result = mapNodes(nodes, (node) => (node.id === "r3" ? { ...node, name: "x" } : node));
    expect(result).not.toBe(nodes);
    expect(result[0]).toBe(nodes[0]);
  });
});

describe("updateNode", () => {
  const rename = (node: TreeNode) => ({ ...node, name: "renamed" });
  it.each<[string, string, string | undefined]>([
    ["deep request", "r2", "r2"],
    ["folder", "f2", "f2"],
    ["collection is not matched", "c1", undefined],
    ["unknown", "nope", undefined],
  ])("%s", (_name, id, changed) => {
    const tree = fixture();
    const next = updateNode(tree, id, rename);
    if (changed === undefined) {
      expect(next).toBe(tree);
      expect(next[0].name).toBe("Shop");
    } else {
      expect(pathToNode(next, id)).toEqual(pathToNode(tree, id));
      const all: TreeNode[] = [];
      mapNodes(
        next.flatMap((c) => c.children),
        (node) => (all.push(node), node),
      );
      expect(all.find((node) => node.id === id)?.name).toBe("renamed");
    }
  });

  it("copies only the path to the change", () => {
    const tree = fixture();
    const next = updateNode(tree, "r2", rename);
    expect(next).not.toBe(tree);
    expect(next[0]).not.toBe(tree[0]);
    expect(f1Of(next)).not.toBe(f1Of(tree));
    expect(f1Of(next).children[0]).toBe(f1Of(tree).children[0]); // r1
    expect(next[0].children[1]).toBe(tree[0].children[1]); // r3
    expect(next[1]).toBe(tree[1]);
    expect(next[2]).toBe(tree[2]);
    expect(tree[0].children[0]).toEqual(fixture()[0].children[0]); // input untouched
  });
});

describe("removeNode", () => {
  it.each<[string, string, string[], string[]]>([
    ["collection", "c2", ["c1", "c3"], ["f1", "r3"]],
    ["folder with its children", "f1", ["c1", "c2", "c3"], ["r3"]],
    ["top request", "r3", ["c1", "c2", "c3"], ["f1"]],
    ["deep request", "r2", ["c1", "c2", "c3"], ["f1", "r3"]],
  ])("%s", (_name, id, collectionIds, firstChildren) => {
    const next = removeNode(fixture(), id);
    expect(ids(next)).toEqual(collectionIds);
    expect(ids(next[0].children)).toEqual(firstChildren);
    expect(pathToNode(next, id)).toBeUndefined();
  });

  it("unknown id gives the same list", () => {
    const tree = fixture();
    expect(removeNode(tree, "nope")).toBe(tree);
  });

  it("keeps untouched subtrees", () => {
    const tree = fixture();
    const next = removeNode(tree, "r2");
    expect(f1Of(next).children[0]).toBe(f1Of(tree).children[0]);
    expect(next[1]).toBe(tree[1]);
  });
});

describe("insertChild", () => {
  const node = req("new");
  it.each<[string, string, string[] | undefined]>([
    ["collection", "c3", ["c3"]],
    ["collection appends at end", "c1", ["c1"]],
    ["nested folder", "f2", ["c1", "f1", "f2"]],
    ["request parent changes nothing", "r1", undefined],
    ["unknown parent changes nothing", "nope", undefined],
  ])("%s", (_name, parentId, path) => {
    const tree = fixture();
    const next = insertChild(tree, parentId, node);
    if (path === undefined) {
      expect(next).toBe(tree);
      return;
    }
    expect(pathToNode(next, "new")).toEqual(path);
    expect(findRequest(next, "new")).toBe(node);
    expect(next[1]).toBe(tree[1]);
  });

  it("appends after existing children", () => {
    expect(ids(insertChild(fixture(), "c1", req("new"))[0].children)).toEqual(["f1", "r3", "new"]);
  });
});

describe("insertAfter", () => {
  it.each<[string, string, string[] | undefined]>([
    ["after a deep request", "r1", ["r1", "new", "f2"]],
    ["after a folder", "f2", ["r1", "f2", "new"]],
    ["collection id is not matched", "c1", undefined],
    ["unknown", "nope", undefined],
  ])("%s", (_name, siblingId, f1Children) => {
    const tree = fixture();
    const next = insertAfter(tree, siblingId, req("new"));
    if (f1Children === undefined) expect(next).toBe(tree);
    else {
      expect(ids(f1Of(next).children)).toEqual(f1Children);
      expect(next[0].children[1]).toBe(tree[0].children[1]);
      expect(next[1]).toBe(tree[1]);
    }
  });

  it("inserts in a collection's own list", () => {
    expect(ids(insertAfter(fixture(), "r4", req("new"))[1].children)).toEqual(["r4", "new"]);
  });
});

describe("requestIdsUnder", () => {
  it.each<[string, string, string[]]>([
    ["collection", "c1", ["r1", "r2", "r3"]],
    ["folder", "f1", ["r1", "r2"]],
    ["request", "r2", ["r2"]],
    ["empty collection", "c3", []],
    ["unknown", "nope", []],
  ])("%s", (_name, id, expected) => {
    expect(requestIdsUnder(fixture(), id)).toEqual(expected);
  });
});

describe("containerOptions", () => {
  it("lists collections and folders in pre-order with depth", () => {
    expect(containerOptions(fixture())).toEqual([
      { id: "c1", label: "Shop", depth: 0 },
      { id: "f1", label: "f1", depth: 1 },
      { id: "f2", label: "f2", depth: 2 },
      { id: "c2", label: "Other", depth: 0 },
      { id: "c3", label: "Empty", depth: 0 },
    ]);
  });
});

describe("searchTree", () => {
  const tree: Collection[] = [
    {
      id: "c1",
      name: "User API",
      children: [
        folder(
          "f1",
          [req("r1", "List", "{{baseUrl}}/users"), folder("f2", [req("r2", "Deep", "/x")], "Admin")],
          "Users",
        ),
        req("r3", "Create user", "/accounts"),
      ],
    },
    { id: "c2", name: "Misc", children: [req("r4", "Health", "/health")] },
  ];

  it.each<[string, string, unknown[]]>([
    ["blank query", "   ", []],
    [
      "trimmed, case-insensitive, pre-order",
      "  USERS ",
      [
        { kind: "folder", id: "f1", name: "Users", path: "User API" },
        { kind: "request", id: "r1", name: "List", method: "GET", url: "{{baseUrl}}/users", path: "User API / Users" },
      ],
    ],
    [
      "collection and names",
      "user",
      [
        { kind: "collection", id: "c1", name: "User API", path: "Collection" },
        { kind: "folder", id: "f1", name: "Users", path: "User API" },
        { kind: "request", id: "r1", name: "List", method: "GET", url: "{{baseUrl}}/users", path: "User API / Users" },
        { kind: "request", id: "r3", name: "Create user", method: "GET", url: "/accounts", path: "User API" },
      ],
    ],
    [
      "walks into folders that do not match",
      "deep",
      [{ kind: "request", id: "r2", name: "Deep", method: "GET", url: "/x", path: "User API / Users / Admin" }],
    ],
    ["no match", "zzz", []],
  ])("%s", (_name, query, expected) => {
    expect(searchTree(tree, query)).toEqual(expected);
  });

  it("stops at the limit, 12 by default", () => {
    const many: Collection[] = [
      { id: "c", name: "c", children: Array.from({ length: 30 }, (_, i) => req(`r${i}`, `item ${i}`)) },
    ];
    expect(searchTree(many, "item")).toHaveLength(12);
    expect(ids(searchTree(many, "item", 3))).toEqual(["r0", "r1", "r2"]);
  });

  it("sees an edited node's new text", () => {
    const first = searchTree(tree, "health");
    expect(first).toHaveLength(1);
    const edited = updateNode(tree, "r4", (node) => ({ ...node, name: "Ping", url: "/ping" }));
    expect(searchTree(edited, "health")).toEqual([]);
    expect(ids(searchTree(edited, "ping"))).toEqual(["r4"]);
  });
});

describe("makeRequestNode", () => {
  it("takes draft fields only and copies rows", () => {
    const source = {
      ...req("src", "Source"),
      operationKey: "GET /pets",
      params: [makeKeyValue("a", "1")],
      extra: "x",
    };
    const node = makeRequestNode("req_9", "Copy", source);
    expect(node.kind).toBe("request");
    expect(node.id).toBe("req_9");
    expect(node.name).toBe("Copy");
    expect("operationKey" in node).toBe(false);
    expect("extra" in node).toBe(false);
    expect(node.params[0]).toEqual(source.params[0]);
    expect(node.params[0]).not.toBe(source.params[0]);
    expect(node.auth).not.toBe(source.auth);
  });
});

describe("uniqueName", () => {
  it.each<[string, string[], string]>([
    ["no names", [], "New Collection"],
    ["gap at 2", ["New Collection", "New Collection 3"], "New Collection 2"],
    ["taken through 3", ["New Collection", "New Collection 2", "New Collection 3"], "New Collection 4"],
    ["only numbered taken", ["New Collection 2"], "New Collection"],
  ])("%s", (_name, names, expected) => {
    expect(uniqueName("New Collection", names)).toBe(expected);
  });
});

describe("nodeKind", () => {
  it("counts a collection as collection", () => {
    const tree = fixture();
    expect([nodeKind(tree[0]), nodeKind(tree[0].children[0]), nodeKind(tree[0].children[1])]).toEqual([
      "collection",
      "folder",
      "request",
    ]);
  });
});
