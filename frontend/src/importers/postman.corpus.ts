// Imports every Postman collection found under POSTMAN_CORPUS_DIR (real-world
// collections from public npm packages, fetched by scripts/postman-corpus) and
// compares with the collection format's own library (postman-collection):
// the same number of requests, of folders and of saved example responses, and
// for each request the same method and URL. Prints the counts.

import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { Collection as PostmanCollection, ItemGroup, type Item } from "postman-collection";
import { describe, expect, it } from "vitest";
import type { TreeNode } from "../tree/tree";
import { normalizeDraft } from "../request/url";
import { convertPostmanCollection } from "./postman";

function files(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory() || (entry.isSymbolicLink() && statSync(path).isDirectory())) out.push(...files(path));
    else if (entry.name.endsWith(".json") && entry.name !== "package.json") out.push(path);
  }
  return out.sort();
}

function isCollection(value: unknown): boolean {
  if (typeof value !== "object" || value === null) return false;
  const info = (value as { info?: { schema?: unknown } }).info;
  return typeof info?.schema === "string" && /collection\/v2\.[01]/.test(info.schema);
}

interface Counts {
  requests: number;
  folders: number;
  examples: number;
  /** "METHOD url" per request, in tree order. */
  targets: string[];
}

function ours(text: string): Counts {
  const counts: Counts = { requests: 0, folders: 0, examples: 0, targets: [] };
  const walk = (nodes: readonly TreeNode[]) => {
    for (const node of nodes) {
      if (node.kind === "folder") {
        counts.folders += 1;
        walk(node.children);
      } else {
        counts.requests += 1;
        counts.examples += node.examples?.length ?? 0;
        counts.targets.push(`${node.method} ${normalizeDraft(node).url}`);
      }
    }
  };
  walk(convertPostmanCollection(text, [], []).collection.children);
  return counts;
}

function theirs(json: object): Counts {
  const counts: Counts = { requests: 0, folders: 0, examples: 0, targets: [] };
  const walk = (group: ItemGroup<Item>) => {
    group.items.each((entry) => {
      if (ItemGroup.isItemGroup(entry)) {
        counts.folders += 1;
        walk(entry as unknown as ItemGroup<Item>);
        return;
      }
      const item = entry as Item;
      counts.requests += 1;
      counts.examples += item.responses.count();
      // The library's own URL text; "{{x}}" stays as written, as in ours.
      counts.targets.push(`${item.request.method} ${item.request.url.toString()}`);
    });
  };
  walk(new PostmanCollection(json));
  return counts;
}

/**
 * Two spellings that mean the same here: a path variable without a value
 * (":id") imports as a variable reference ("{{id}}") the environment can fill,
 * and a query row without a value is written "key=" (the library writes "key").
 */
function canonical(target: string): string {
  return target.replace(/\/:([A-Za-z_][A-Za-z0-9_-]*)/g, "/{{$1}}").replace(/=(?=&|#|$)/g, "");
}

const corpusDir = process.env.POSTMAN_CORPUS_DIR ?? "";

describe.runIf(corpusDir !== "")("real-world collections imported", () => {
  it("give the format library's requests, folders, examples, methods and URLs", () => {
    let collections = 0;
    let requests = 0;
    const differ: string[] = [];
    const targetsDiffer: string[] = [];
    for (const file of files(corpusDir)) {
      const text = readFileSync(file, "utf8");
      let parsed: unknown;
      try {
        parsed = JSON.parse(text.replace(/^\uFEFF/, ""));
      } catch {
        continue;
      }
      if (!isCollection(parsed)) continue;
      collections += 1;
      const name = relative(corpusDir, file);
      const got = ours(text);
      const want = theirs(parsed as object);
      requests += want.requests;
      const fields = (["requests", "folders", "examples"] as const).filter((key) => got[key] !== want[key]);
      if (fields.length > 0)
        differ.push(`${name}: ${fields.map((key) => `${key} ${got[key]} ≠ ${want[key]}`).join(", ")}`);
      got.targets.forEach((target, index) => {
        if (canonical(target) !== canonical(want.targets[index] ?? ""))
          targetsDiffer.push(`${name}: ${target} ≠ ${want.targets[index]}`);
      });
    }
    console.log(`postman-import-corpus: ${collections} collections, ${requests} requests`);
    console.log(`postman-import-corpus: ${collections - differ.length} of ${collections} with the library's counts`);
    console.log(
      `postman-import-corpus: ${requests - targetsDiffer.length} of ${requests} requests with the library's method and URL`,
    );
    for (const line of [...differ, ...targetsDiffer].slice(0, 30)) console.log(`  ${line}`);
    expect(collections).toBeGreaterThan(0);
    expect(differ).toEqual([]);
    expect(targetsDiffer).toEqual([]);
  });
});
