// Collection tree: search and update on a large workspace.
//
// Run from the repository root:
//   cd frontend && npx vitest bench --run --root .. --dir ../bench tree.bench.ts
//
// The tree holds 10,000 requests in 200 folders (10 collections of 20 folders,
// 50 requests each). Budgets, as medians of single calls: `searchTree` ≤ 5 ms,
// `updateNode` ≤ 1 ms. Vitest's table reports means; each case also times its
// own calls and prints the medians of wall and CPU time, the figures to record.
//
// Search cases: a query that matches nothing (the whole tree is walked), a
// query found only in the last folder, and the same on a freshly cloned tree
// (cold: no node's lower-cased text is remembered yet). Update cases: renaming
// a request in the last folder, and one in the first.

import { afterAll, bench, describe } from "vitest";
import { makeKeyValue, makeRequestDraft } from "../frontend/src/request/model";
import {
  makeRequestNode,
  searchTree,
  updateNode,
  type Collection,
  type FolderNode,
  type TreeNode,
} from "../frontend/src/tree/tree";

function buildTree(): Collection[] {
  const collections: Collection[] = [];
  let n = 0;
  for (let c = 0; c < 10; c++) {
    const folders: TreeNode[] = [];
    for (let f = 0; f < 20; f++) {
      const children: TreeNode[] = [];
      for (let r = 0; r < 50; r++) {
        n++;
        const draft = makeRequestDraft({
          method: r % 3 === 0 ? "POST" : "GET",
          url: `{{baseUrl}}/service-${c}/resource-${f}/items/${n}`,
          params: [makeKeyValue("page", "1")],
          headers: [makeKeyValue("Accept", "application/json")],
        });
        children.push(makeRequestNode(`req_${n}`, `Request ${n} of resource ${f}`, draft));
      }
      const folder: FolderNode = { kind: "folder", id: `fld_${c}_${f}`, name: `Folder ${c}.${f}`, children };
      folders.push(folder);
    }
    collections.push({ id: `col_${c}`, name: `Collection ${c}`, children: folders });
  }
  return collections;
}

const tree = buildTree();
// Wall time and the process's CPU time of each call. On a shared, loaded
// machine the wall figure includes time spent waiting for a core; the CPU
// figure does not, and is the fairer one to hold against the budget.
const timings = new Map<string, { wall: number[]; cpu: number[] }>();

function timed<T>(name: string, run: () => T): T {
  const cpuStart = process.cpuUsage();
  const start = performance.now();
  const result = run();
  const wall = performance.now() - start;
  const cpuUsed = process.cpuUsage(cpuStart);
  let entry = timings.get(name);
  if (!entry) timings.set(name, (entry = { wall: [], cpu: [] }));
  entry.wall.push(wall);
  entry.cpu.push((cpuUsed.user + cpuUsed.system) / 1000);
  return result;
}

function median(values: number[]): number {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

afterAll(() => {
  const lines = [...timings].map(
    ([name, { wall, cpu }]) =>
      `${name.padEnd(24)} wall ${median(wall).toFixed(3)} ms  cpu ${median(cpu).toFixed(3)} ms  (${wall.length} calls)`,
  );
  console.log(`\nMedians of single calls:\n${lines.join("\n")}`);
});

let sink: unknown;

describe("searchTree, 10,000 requests", () => {
  bench("no match (full walk)", () => {
    sink = timed("searchTree no match", () => searchTree(tree, "nothing-like-this"));
  });

  bench("match in the last folder only", () => {
    sink = timed("searchTree last folder", () => searchTree(tree, "items/10000"));
  });

  let cold = structuredClone(tree);
  bench(
    "no match, cold tree",
    () => {
      const fresh = cold;
      sink = timed("searchTree cold", () => searchTree(fresh, "nothing-like-this"));
    },
    { setup: () => void (cold = structuredClone(tree)), iterations: 30, time: 0 },
  );
});

describe("updateNode, 10,000 requests", () => {
  let round = 0;
  bench("rename a request in the last folder", () => {
    round++;
    sink = timed("updateNode last", () => updateNode(tree, "req_10000", (node) => ({ ...node, name: `n${round}` })));
  });

  bench("rename a request in the first folder", () => {
    round++;
    sink = timed("updateNode first", () => updateNode(tree, "req_1", (node) => ({ ...node, name: `n${round}` })));
  });
});

void sink;
