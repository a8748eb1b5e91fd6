// Three-way merge of a large workspace document.
//
// Run from the repository root:
//   cd frontend && npx vitest bench --run --root .. merge.bench.ts
//
// The workspace holds 10,000 requests in 10 collections of 10 folders each
// (100 requests per folder). Each side changes 1 % of them (100 requests): the
// remote side renames, the local side edits URLs, and both sides touch 10
// requests in common so the field merge runs too. The figure to record is the
// mean time of one `mergeDocuments` call.

import { bench, describe } from "vitest";
import { mergeDocuments, type CloudDocument } from "../frontend/src/sync/merge";

type Node = Record<string, unknown>;

function request(id: string, i: number): Node {
  return {
    kind: "request",
    id,
    name: `Request ${i}`,
    method: "GET",
    url: `{{baseUrl}}/items/${i}`,
    params: [{ id: `${id}-p`, key: "page", value: "1", description: "", enabled: true }],
    headers: [{ id: `${id}-h`, key: "Accept", value: "application/json", description: "", enabled: true }],
    auth: {
      type: "none",
      bearerToken: "",
      basicUsername: "",
      basicPassword: "",
      apiKeyName: "X-API-Key",
      apiKeyValue: "",
      apiKeyLocation: "header",
    },
    body: { type: "none", json: "{\n  \n}", raw: "", formData: [], urlencoded: [] },
    preRequestScript: "",
    tests: "",
  };
}

function workspace(): CloudDocument {
  const collections: Node[] = [];
  let n = 0;
  for (let c = 0; c < 10; c++) {
    const folders: Node[] = [];
    for (let f = 0; f < 10; f++) {
      const children: Node[] = [];
      for (let r = 0; r < 100; r++, n++) children.push(request(`req_${n}`, n));
      folders.push({ kind: "folder", id: `fld_${c}_${f}`, name: `Folder ${f}`, children });
    }
    collections.push({ id: `col_${c}`, name: `Collection ${c}`, children: folders });
  }
  return { schema: 1, collections, environments: [], history: [], apis: [] };
}

/** A copy of the document with `change` applied to every request whose number passes `pick`. */
function changed(doc: CloudDocument, pick: (n: number) => boolean, change: (node: Node) => Node): CloudDocument {
  const collections = (doc.collections as Node[]).map((col) => ({
    ...col,
    children: (col.children as Node[]).map((folder) => ({
      ...folder,
      children: (folder.children as Node[]).map((node) => {
        const n = Number(String(node.id).slice(4));
        return pick(n) ? change(node) : structuredClone(node);
      }),
    })),
  }));
  return { ...doc, collections };
}

const base = workspace();
// 100 requests per side; the 10 numbered by a multiple of 1000 are changed on both.
const remote = changed(base, (n) => n % 100 === 0, (node) => ({ ...node, name: `${node.name} (renamed)` }));
const local = changed(
  base,
  (n) => n % 1000 === 0 || (n % 100 === 50 && n % 1000 !== 50),
  (node) => ({ ...node, url: `${node.url}?v=2` }),
);

describe("mergeDocuments", () => {
  bench("10,000 requests, 1 % changed on each side", () => {
    mergeDocuments(base, remote, local);
  }, { time: 3000 });
});
