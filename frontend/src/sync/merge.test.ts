import { describe, expect, it } from "vitest";
import fc from "fast-check";
import {
  baseAfterMerge,
  canonicalJson,
  mergeById,
  mergeDocuments,
  mergeFields,
  mergeHistory,
  mergeNodes,
  normalizeCloudDocument,
  parseBaseSnapshot,
  reconcile,
  sameJson,
  unionById,
  unionDocuments,
  type CloudDocument,
  type MergeConflict,
} from "./merge";

// Compact tree notation: top-level tokens are collections "id:name[...]";
// inside, "id:name:url" is a request and "id:name[...]" a folder.
// Example: "c1:Main[r1:A:U f1:Docs[r2:B:V]] c2:Empty[]".

type Node = Record<string, unknown>;

function parseTree(text: string): Node[] {
  let pos = 0;
  const list = (top: boolean): Node[] => {
    const nodes: Node[] = [];
    for (;;) {
      while (text[pos] === " ") pos++;
      if (pos >= text.length || text[pos] === "]") return nodes;
      const start = pos;
      while (pos < text.length && !" []".includes(text[pos])) pos++;
      const [id, name, url] = text.slice(start, pos).split(":");
      if (text[pos] === "[") {
        pos++;
        const children = list(false);
        pos++; // "]"
        nodes.push(top ? { id, name, children } : { kind: "folder", id, name, children });
      } else {
        nodes.push({ kind: "request", id, name, method: "GET", url: url ?? "" });
      }
    }
  };
  return list(true);
}

function showTree(nodes: unknown[]): string {
  return nodes
    .map((raw) => {
      const node = raw as Node;
      if (Array.isArray(node.children)) return `${node.id}:${node.name ?? ""}[${showTree(node.children)}]`;
      return `${node.id}:${node.name}:${node.url}`;
    })
    .join(" ");
}

function doc(collections: string, extra: Partial<CloudDocument> = {}): CloudDocument {
  return { schema: 1, collections: parseTree(collections), environments: [], history: [], apis: [], ...extra };
}

describe("sameJson", () => {
  it.each([
    ["key order", { a: 1, b: 2 }, { b: 2, a: 1 }, true],
    ["undefined member vs absent", { a: 1, b: undefined }, { a: 1 }, true],
    ["null member vs absent", { a: 1, b: null }, { a: 1 }, false],
    ["undefined vs null", undefined, null, true],
    ["undefined in a list", [undefined], [null], true],
    ["empty list vs empty object", [], {}, false],
    ["number vs its text", 1, "1", false],
    ["nested difference", { a: [{ b: 1 }] }, { a: [{ b: 2 }] }, false],
    ["nested equal", { a: [{ b: 1, c: "x" }] }, { a: [{ c: "x", b: 1 }] }, true],
    ["list order", [1, 2], [2, 1], false],
    ["minus zero", -0, 0, true],
    ["NaN writes as null", NaN, null, true],
  ])("%s", (_name, a, b, same) => {
    expect(sameJson(a, b)).toBe(same);
    expect(canonicalJson(a) === canonicalJson(b)).toBe(same);
  });
});

describe("unionById and mergeHistory", () => {
  it("keeps the first list's item and appends the second's new ids", () => {
    const first = [
      { id: "a", v: 1 },
      { id: "b", v: 1 },
    ];
    const second = [
      { id: "c", v: 2 },
      { id: "a", v: 2 },
    ];
    expect(unionById(first, second)).toEqual([
      { id: "a", v: 1 },
      { id: "b", v: 1 },
      { id: "c", v: 2 },
    ]);
  });

  it("merges 60 local and 60 remote entries to the newest 100, local copy first", () => {
    const entry = (id: string, timestamp: number, side: string) => ({ id, timestamp, side });
    const local = Array.from({ length: 60 }, (_, i) => entry(`l${i}`, 2000 - i * 2, "local"));
    const remote = Array.from({ length: 60 }, (_, i) => entry(`r${i}`, 1999 - i * 2, "remote"));
    remote[0] = entry("l0", 2000, "remote");
    const merged = mergeHistory(remote, local);
    expect(merged).toHaveLength(100);
    expect(merged[0]).toEqual(entry("l0", 2000, "local"));
    expect(merged.map((e) => e.timestamp)).toEqual([...merged.map((e) => e.timestamp)].sort((a, b) => b - a));
    expect(merged[99].timestamp).toBe(merged.map((e) => e.timestamp).sort((a, b) => b - a)[99]);
    expect(new Set(merged.map((e) => e.id)).size).toBe(100);
  });

  it("keeps the union's order for equal times", () => {
    const merged = mergeHistory([{ id: "r", timestamp: 5 }], [{ id: "l", timestamp: 5 }]);
    expect(merged.map((e) => e.id)).toEqual(["l", "r"]);
  });
});

describe("mergeFields", () => {
  it.each([
    ["remote change of a field local left alone", { a: 1 }, { a: 2 }, { a: 1 }, { a: 2 }],
    ["local change wins", { a: 1 }, { a: 2 }, { a: 3 }, { a: 3 }],
    ["key added remotely", { a: 1 }, { a: 1, b: 2 }, { a: 1 }, { a: 1, b: 2 }],
    ["key removed remotely, unchanged locally", { a: 1, b: 2 }, { a: 1 }, { a: 1, b: 2 }, { a: 1 }],
    ["key removed remotely, changed locally", { a: 1, b: 2 }, { a: 1 }, { a: 1, b: 3 }, { a: 1, b: 3 }],
    ["key added locally", { a: 1 }, { a: 1 }, { a: 1, c: 1 }, { a: 1, c: 1 }],
    ["skipped key keeps local", { s: 1 }, { s: 2 }, { s: 1 }, { s: 1 }],
  ])("%s", (_name, base, remote, local, expected) => {
    const merged = mergeFields<Record<string, number>>(base, remote, local, ["s"]);
    expect(merged).toEqual(expected);
    expect(merged).not.toBe(local);
  });
});

describe("mergeDocuments: collections", () => {
  it.each([
    ["rename remote + URL change local", "c[r1:A:U]", "c[r1:B:U]", "c[r1:A:V]", "c:[r1:B:V]"],
    ["both sides change one field: local wins", "c[r1:A:U]", "c[r1:A:V]", "c[r1:A:W]", "c:[r1:A:W]"],
    ["removed remotely, unchanged locally", "c[r1:A:U r2:B:U]", "c[r2:B:U]", "c[r1:A:U r2:B:U]", "c:[r2:B:U]"],
    ["removed remotely, changed locally", "c[r1:A:U r2:B:U]", "c[r2:B:U]", "c[r1:A:V r2:B:U]", "c:[r1:A:V r2:B:U]"],
    ["removed locally, unchanged remotely", "c[r1:A:U r2:B:U]", "c[r1:A:U r2:B:U]", "c[r2:B:U]", "c:[r2:B:U]"],
    ["removed locally, changed remotely", "c[r1:A:U r2:B:U]", "c[r1:X:U r2:B:U]", "c[r2:B:U]", "c:[r2:B:U r1:X:U]"],
    [
      "adds on both sides",
      "c[r1:A:U]",
      "c[r1:A:U r3:C: r4:D:]",
      "c[r2:B: r1:A:U r5:E:]",
      "c:[r2:B: r1:A:U r5:E: r3:C: r4:D:]",
    ],
    ["kind clash keeps the local node", "c[x:A:U]", "c[x:A[r9:Z:U]]", "c[x:B:U]", "c:[x:B:U]"],
    ["kind clash, local folder", "c[x:A:U]", "c[x:B:U]", "c[x:A[r9:Z:U]]", "c:[x:A[r9:Z:U]]"],
    [
      "folder renamed remotely, child added locally",
      "c[f:D[r1:A:U]]",
      "c[f:E[r1:A:U]]",
      "c[f:D[r1:A:U r2:B:]]",
      "c:[f:E[r1:A:U r2:B:]]",
    ],
    [
      "edits deep in a folder on both sides",
      "c[f:D[g:G[r1:A:U r2:B:U]]]",
      "c[f:D[g:G[r1:X:U r2:B:U]]]",
      "c[f:D[g:G[r1:A:U r2:B:V]]]",
      "c:[f:D[g:G[r1:X:U r2:B:V]]]",
    ],
    [
      "collection renamed remotely, request added locally",
      "c:Old[r1:A:U]",
      "c:New[r1:A:U]",
      "c:Old[r1:A:U r2:B:]",
      "c:New[r1:A:U r2:B:]",
    ],
    ["collection removed remotely, unchanged locally", "c[r1:A:U] d[]", "d[]", "c[r1:A:U] d[]", "d:[]"],
    ["collection removed remotely, changed inside locally", "c[r1:A:U] d[]", "d[]", "c[r1:A:V] d[]", "c:[r1:A:V] d:[]"],
    [
      "no base snapshot: nothing deleted, local first",
      null,
      "d[] c[r1:A:X]",
      "c[r1:A:U r2:B:U]",
      "c:[r1:A:U r2:B:U] d:[]",
    ],
  ])("%s", (_name, base, remote, local, expected) => {
    const merged =
      base === null ? reconcile(null, doc(remote), doc(local)) : mergeDocuments(doc(base), doc(remote), doc(local));
    expect(showTree(merged.collections)).toBe(expected);
  });

  it("merges a request's fields one by one", () => {
    const base = { kind: "request", id: "r", name: "A", url: "U", headers: [{ id: "h", key: "X", value: "1" }] };
    const remote = { ...base, name: "B", tests: "pm.test()" };
    const local = { ...base, url: "V", headers: [] };
    expect(mergeNodes([base], [remote], [local])).toEqual([
      { kind: "request", id: "r", name: "B", url: "V", headers: [], tests: "pm.test()" },
    ]);
  });
});

describe("baseAfterMerge", () => {
  it.each([
    // base, remote, local → the next base
    [
      "nothing kept against a removal: the remote document",
      "c[r1:A:U r2:B:U]",
      "c[r2:B:X]",
      "c[r1:A:U r2:B:U]",
      "c:[r2:B:X]",
    ],
    [
      "a request kept against its removal keeps its base version",
      "c[r1:A:U r2:B:U]",
      "c[r2:B:U]",
      "c[r1:A:V r2:B:U]",
      "c:[r2:B:U r1:A:U]",
    ],
    [
      "deep in a folder both sides hold",
      "c[f:D[r1:A:U r2:B:U]]",
      "c[f:E[r2:B:U]]",
      "c[f:D[r1:A:V r2:B:U]]",
      "c:[f:E[r2:B:U r1:A:U]]",
    ],
    [
      "a folder kept against its removal, with its base children",
      "c[f:D[r1:A:U r2:B:U]] g[]",
      "g[]",
      "c[f:D[r1:A:V]] g[]",
      "g:[] c:[f:D[r1:A:U r2:B:U]]",
    ],
    ["an item added on this side is not in any base", "c[r1:A:U]", "c[r1:A:U]", "c[r1:A:U r3:C:]", "c:[r1:A:U]"],
  ])("%s", (_name, base, remote, local, expected) => {
    const merged = mergeDocuments(doc(base), doc(remote), doc(local));
    expect(showTree(baseAfterMerge(doc(base), doc(remote), merged).collections)).toBe(expected);
  });

  it("an item this side kept against a removal takes the others' later changes of other fields", () => {
    // One member removed r1 while this device, offline, changed its URL; another
    // member had restored it with a change of its own and a third renamed it.
    const base = doc("c[r1:A:U]");
    const removed = doc("c[]");
    const local = mergeDocuments(base, removed, doc("c[r1:A:V]"));
    const next = baseAfterMerge(base, removed, local);
    const restored = doc("c[r1:Renamed:W]");
    expect(showTree(mergeDocuments(next, restored, local).collections)).toBe("c:[r1:Renamed:V]");
    // Against the remote document alone, the restored item read as added here and all of it was local.
    expect(showTree(mergeDocuments(removed, restored, local).collections)).toBe("c:[r1:A:V]");
  });

  it("keeps an environment's variable kept against its removal, and the globals'", () => {
    const variable = (id: string, value: string) => ({ id, key: id, value, secret: false });
    const env = (variables: object[]) => ({ id: "e", name: "Dev", variables });
    const base = { ...doc(""), environments: [env([variable("a", "1")])], globals: [variable("g", "1")] };
    const remote = { ...doc(""), environments: [env([])], globals: [] };
    const local = { ...doc(""), environments: [env([variable("a", "2")])], globals: [variable("g", "2")] };
    const next = baseAfterMerge(base, remote, mergeDocuments(base, remote, local));
    expect(next.environments).toEqual([env([variable("a", "1")])]);
    expect(next.globals).toEqual([variable("g", "1")]);
  });
});

describe("mergeDocuments: environments, apis, history", () => {
  const env = (name: string, variables: object[]) => ({ id: "e", name, variables });
  const variable = (id: string, value: string, secret = false) => ({ id, key: id, value, secret });

  it("merges variables by id; a variable changed on both sides is taken whole from local", () => {
    const base = { ...doc(""), environments: [env("Dev", [variable("a", "1"), variable("b", "1")])] };
    const remote = {
      ...doc(""),
      environments: [env("Stage", [variable("a", "2", true), variable("b", "1"), variable("c", "3")])],
    };
    const local = { ...doc(""), environments: [env("Dev", [variable("a", "9"), variable("d", "4")])] };
    expect(mergeDocuments(base, remote, local).environments).toEqual([
      env("Stage", [variable("a", "9"), variable("d", "4"), variable("c", "3")]),
    ]);
  });

  it("takes an API definition entry changed on both sides whole from local", () => {
    const entry = (name: string, endpoints: number) => ({ id: "api", name, endpoints });
    const merged = mergeDocuments(
      { ...doc(""), apis: [entry("Pets", 1)] },
      { ...doc(""), apis: [entry("Pets v2", 1)] },
      { ...doc(""), apis: [entry("Pets", 2)] },
    );
    expect(merged.apis).toEqual([entry("Pets", 2)]);
  });

  it("unions histories whatever the base", () => {
    const h = (id: string, timestamp: number) => ({ id, timestamp });
    const merged = mergeDocuments(
      { ...doc(""), history: [h("a", 1)] },
      { ...doc(""), history: [h("b", 3)] },
      { ...doc(""), history: [h("c", 2)] },
    );
    expect(merged.history).toEqual([h("b", 3), h("c", 2)]);
  });
});

describe("mergeDocuments: globals", () => {
  const v = (id: string, value: string) => ({ id, key: id, value, secret: false });
  const withGlobals = (globals?: object[]) => (globals ? { ...doc(""), globals } : doc(""));
  it.each([
    {
      name: "merges by id; both sides' edit keeps local's",
      base: [v("a", "1"), v("b", "1"), v("gone", "1")],
      remote: [v("a", "2"), v("b", "1"), v("c", "3")],
      local: [v("a", "9"), v("b", "5")],
      merged: [v("a", "9"), v("b", "5"), v("c", "3")],
      conflicts: ["a"],
    },
    {
      name: "a writer without globals changed none",
      base: [v("a", "1")],
      remote: undefined,
      local: [v("a", "1"), v("b", "2")],
      merged: [v("a", "1"), v("b", "2")],
      conflicts: [],
    },
    {
      name: "a base without globals keeps both sides'",
      base: undefined,
      remote: [v("a", "2")],
      local: [v("b", "2")],
      merged: [v("b", "2"), v("a", "2")],
      conflicts: [],
    },
    {
      name: "none anywhere stays absent",
      base: undefined,
      remote: undefined,
      local: undefined,
      merged: undefined,
      conflicts: [],
    },
  ])("$name", ({ base, remote, local, merged, conflicts }) => {
    const heard: MergeConflict[] = [];
    const result = mergeDocuments(withGlobals(base), withGlobals(remote), withGlobals(local), (c) => heard.push(c));
    expect(result.globals).toEqual(merged);
    expect(heard.map((c) => [c.kind, c.parentId, c.id])).toEqual(conflicts.map((id) => ["variable", "globals", id]));
    if (base === undefined) expect(unionDocuments(withGlobals(remote), withGlobals(local)).globals).toEqual(merged);
  });
});

describe("cloud document input", () => {
  it.each([
    ["not an object", 42, 0],
    ["a list", [], 0],
    ["broken lists", { schema: 7, collections: {}, environments: "x", history: null }, 0],
    ["good lists", { collections: [{ id: "c" }], apis: [{ id: "a" }] }, 2],
  ])("normalises %s", (_name, value, count) => {
    const normal = normalizeCloudDocument(value);
    expect(normal.schema).toBe(1);
    expect(normal.collections.length + normal.environments.length + normal.history.length + normal.apis.length).toBe(
      count,
    );
  });

  it.each([null, "", "  ", "{", "not json"])("treats the snapshot %j as none", (text) => {
    expect(parseBaseSnapshot(text)).toBeNull();
  });

  it("uses the snapshot when there is one", () => {
    const base = JSON.stringify(doc("c[r1:A:U r2:B:U]"));
    const merged = reconcile(base, doc("c[r2:B:U]"), doc("c[r1:A:U r2:B:U]"));
    expect(showTree(merged.collections)).toBe("c:[r2:B:U]");
  });

  it("keeps items without an id and does not double them", () => {
    expect(mergeById([], [{ v: 1 }, { v: 2 }], [{ v: 1 }])).toEqual([{ v: 1 }, { v: 2 }]);
    expect(unionById([{ v: 1 }], [{ v: 1 }, { v: 2 }])).toEqual([{ v: 1 }, { v: 2 }]);
  });
});

// ---------------------------------------------------------------------------
// Property test: random base documents, each side edited at random.

type Family = "collections" | "nodes" | "environments" | "variables" | "apis";
interface ListRef {
  family: Family;
  list: Node[];
  parent: string;
}

function listsOf(d: CloudDocument): ListRef[] {
  const lists: ListRef[] = [{ family: "collections", list: d.collections as Node[], parent: "" }];
  const walk = (nodes: Node[]) => {
    for (const node of nodes) {
      if (Array.isArray(node.children)) {
        lists.push({ family: "nodes", list: node.children as Node[], parent: node.id as string });
        walk(node.children as Node[]);
      }
    }
  };
  walk(d.collections as Node[]);
  lists.push({ family: "environments", list: d.environments as Node[], parent: "" });
  for (const e of d.environments as Node[])
    lists.push({ family: "variables", list: e.variables as Node[], parent: e.id as string });
  lists.push({ family: "apis", list: d.apis as Node[], parent: "" });
  return lists;
}

interface Located {
  item: Node;
  parent: string;
}

function flatten(d: CloudDocument): Map<string, Located> {
  const all = new Map<string, Located>();
  for (const ref of listsOf(d)) for (const item of ref.list) all.set(item.id as string, { item, parent: ref.parent });
  return all;
}

type Edit = { op: "rename" | "touch" | "remove" | "add"; list: number; index: number; text: string; folder: boolean };

const editArb: fc.Arbitrary<Edit> = fc.record({
  op: fc.constantFrom("rename", "touch", "remove", "add"),
  list: fc.nat(),
  index: fc.nat(),
  text: fc.constantFrom("a", "b", "c"),
  folder: fc.boolean(),
});

function newItem(family: Family, id: string, folder: boolean): Node {
  switch (family) {
    case "collections":
      return { id, name: id, children: [] };
    case "nodes":
      return folder ? { kind: "folder", id, name: id, children: [] } : { kind: "request", id, name: id, url: "" };
    case "environments":
      return { id, name: id, variables: [] };
    case "variables":
      return { id, key: id, value: "", secret: false };
    case "apis":
      return { id, name: id, endpoints: 0 };
  }
}

/** Applies edits to a deep copy; new ids carry the side's prefix so the sides never clash. */
function edited(base: CloudDocument, edits: Edit[], side: string): CloudDocument {
  const d = structuredClone(base);
  let counter = 0;
  for (const edit of edits) {
    const lists = listsOf(d);
    const ref = lists[edit.list % lists.length];
    if (edit.op === "add") {
      ref.list.splice(edit.index % (ref.list.length + 1), 0, newItem(ref.family, `${side}${counter++}`, edit.folder));
      continue;
    }
    if (ref.list.length === 0) continue;
    const at = edit.index % ref.list.length;
    const item = ref.list[at];
    if (edit.op === "remove") ref.list.splice(at, 1);
    else if (edit.op === "rename")
      ref.list[at] = { ...item, [ref.family === "variables" ? "key" : "name"]: `${item.id}-${edit.text}` };
    else {
      const field = ref.family === "variables" ? "value" : item.kind === "request" ? "url" : "note";
      ref.list[at] = { ...item, [field]: edit.text };
    }
  }
  return d;
}

const baseArb: fc.Arbitrary<CloudDocument> = fc
  .array(
    editArb.map((e): Edit => ({ ...e, op: "add" })),
    { maxLength: 30 },
  )
  .map((adds) => edited(normalizeCloudDocument({}), adds, "b"));

const scenarioArb = fc.record({
  base: baseArb,
  remoteEdits: fc.array(editArb, { maxLength: 12 }),
  localEdits: fc.array(editArb, { maxLength: 12 }),
});

describe("mergeDocuments properties", () => {
  it("keeps every item changed on either side and never brings back an unchanged removed item", () => {
    fc.assert(
      fc.property(scenarioArb, ({ base, remoteEdits, localEdits }) => {
        const remote = edited(base, remoteEdits, "r");
        const local = edited(base, localEdits, "l");
        const mergedDoc = mergeDocuments(base, remote, local);
        const merged = flatten(mergedDoc);
        // No id appears twice.
        expect(listsOf(mergedDoc).reduce((n, ref) => n + ref.list.length, 0)).toBe(merged.size);
        const b = flatten(base);
        const sides = [flatten(remote), flatten(local)];
        for (const [x, y] of [sides, [sides[1], sides[0]]]) {
          for (const [id, { item }] of x) {
            const before = b.get(id);
            if (before && sameJson(item, before.item)) continue;
            // Changed or added on side x: it survives.
            expect(merged.has(id), `changed item ${id} kept`).toBe(true);
            const other = y.get(id);
            const leaf = !Array.isArray(item.children) && !Array.isArray(item.variables);
            if (leaf && (!other || (before && sameJson(other.item, before.item)))) {
              expect(merged.get(id)!.item).toEqual(item);
            }
          }
          for (const [id, { item, parent }] of y) {
            const before = b.get(id);
            if (!before || x.has(id) || !sameJson(item, before.item)) continue;
            // Removed on side x (its container still there) and unchanged on side y: gone.
            if (parent === "" || x.has(parent)) expect(merged.has(id), `removed item ${id} stays removed`).toBe(false);
          }
        }
      }),
      { numRuns: 300 },
    );
  });

  it("is idempotent when remote equals local, and gives local when remote equals base", () => {
    fc.assert(
      fc.property(scenarioArb, ({ base, remoteEdits }) => {
        const side = edited(base, remoteEdits, "x");
        expect(canonicalJson(mergeDocuments(base, side, side))).toBe(canonicalJson(side));
        expect(canonicalJson(mergeDocuments(base, base, side))).toBe(canonicalJson(side));
        expect(canonicalJson(unionDocuments(side, side))).toBe(canonicalJson(side));
      }),
      { numRuns: 300 },
    );
  });

  it("sameJson agrees with the canonical texts", () => {
    const value = fc.jsonValue();
    fc.assert(
      fc.property(value, value, (a, b) => {
        expect(sameJson(a, b)).toBe(canonicalJson(a) === canonicalJson(b));
        expect(sameJson(a, structuredClone(a))).toBe(true);
      }),
    );
  });
});
