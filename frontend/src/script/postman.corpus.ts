// Runs every script of the Postman collections found under POSTMAN_CORPUS_DIR
// through the sandbox, as the script worker would, and counts how many run
// without a ReferenceError or TypeError. Test scripts get the request's first
// saved example response when the collection has one, else a small JSON answer;
// pm.sendRequest answers the same way. Started by scripts/postman-corpus.

import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { executeScript } from "./sandbox";
import type { ScriptInput, ScriptOutput, ScriptResponse } from "./types";

type Json = Record<string, unknown>;

interface CorpusScript {
  file: string;
  item: string;
  phase: "pre-request" | "tests";
  code: string;
  request: ScriptInput["request"];
  response: ScriptResponse;
}

const STUB: ScriptResponse = {
  code: 200,
  status: "OK",
  headers: [{ key: "Content-Type", value: "application/json" }],
  body: "{}",
  responseTime: 5,
  responseSize: 2,
};

function files(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    // The run folder links to the cached packages.
    if (entry.isDirectory() || (entry.isSymbolicLink() && statSync(path).isDirectory())) out.push(...files(path));
    else if (entry.name.endsWith(".json") && entry.name !== "package.json") out.push(path);
  }
  return out.sort();
}

const text = (value: unknown): string =>
  typeof value === "string" ? value : value == null ? "" : JSON.stringify(value);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function scriptText(event: Json): string {
  const exec = (event.script as Json | undefined)?.exec;
  return Array.isArray(exec) ? exec.map(text).join("\n") : text(exec);
}

function exampleResponse(item: Json): ScriptResponse {
  const example = list(item.response)[0] as Json | undefined;
  if (!example) return STUB;
  const headers = list(example.header)
    .map((h) => ({ key: text((h as Json).key), value: text((h as Json).value) }))
    .filter((h) => h.key !== "");
  const body = text(example.body);
  return {
    code: typeof example.code === "number" ? example.code : 200,
    status: text(example.status) || "OK",
    headers: headers.length > 0 ? headers : STUB.headers,
    body,
    responseTime: 5,
    responseSize: body.length,
  };
}

function requestOf(item: Json): ScriptInput["request"] {
  const request = (typeof item.request === "string" ? { url: item.request } : (item.request ?? {})) as Json;
  const url =
    typeof request.url === "object" && request.url !== null ? text((request.url as Json).raw) : text(request.url);
  return {
    method: text(request.method) || "GET",
    url,
    headers: list(request.header).map((h) => ({ key: text((h as Json).key), value: text((h as Json).value) })),
    body: text((request.body as Json | undefined)?.raw),
  };
}

/** Every non-blank script of a collection: its own, its folders' and each request's. */
function collectionScripts(file: string, root: Json): CorpusScript[] {
  const found: CorpusScript[] = [];
  const walk = (node: Json, name: string, request: ScriptInput["request"], response: ScriptResponse) => {
    for (const event of list(node.event)) {
      const code = scriptText(event as Json);
      const listen = (event as Json).listen;
      if (code.trim() === "" || (listen !== "prerequest" && listen !== "test")) continue;
      found.push({ file, item: name, phase: listen === "test" ? "tests" : "pre-request", code, request, response });
    }
    for (const child of list(node.item)) {
      const item = child as Json;
      const isFolder = Array.isArray(item.item);
      walk(
        item,
        text(item.name) || "Untitled",
        isFolder ? request : requestOf(item),
        isFolder ? response : exampleResponse(item),
      );
    }
  };
  walk(
    root,
    text((root.info as Json | undefined)?.name) || file,
    { method: "GET", url: "", headers: [], body: "" },
    STUB,
  );
  return found;
}

function isCollection(value: unknown): value is Json {
  const info = (value as Json | null)?.info as Json | undefined;
  return typeof info === "object" && info !== null && Array.isArray((value as Json).item);
}

/** A failure from an API the sandbox lacks looks like one of these. */
const MISSING =
  /is not defined$|is not a function|is not a constructor|Cannot read propert|undefined is not an object|null is not an object|Cannot set propert/;

function failures(output: ScriptOutput): string[] {
  const out: string[] = [];
  if (output.error !== null) out.push(output.error);
  for (const test of output.tests) if (test.error !== null) out.push(test.error);
  return out;
}

/** Failures that point at the script interface (pm, postman, a legacy global) rather than at the data. */
const API_NAMES =
  /\b(pm|postman|responseBody|responseCode|responseHeaders|responseCookies|tests|environment|globals|data|iteration|request|_|CryptoJS|cheerio|tv4|xml2Json|atob|btoa|require|moment|uuid|Ajv|xml2js)\b/;

const corpusDir = process.env.POSTMAN_CORPUS_DIR ?? "";

describe.runIf(corpusDir !== "")("real-world collection scripts", () => {
  it("run without a ReferenceError or TypeError from a missing API", async () => {
    const scripts: CorpusScript[] = [];
    let collections = 0;
    for (const file of files(corpusDir)) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(readFileSync(file, "utf8"));
      } catch {
        continue;
      }
      if (!isCollection(parsed)) continue;
      collections += 1;
      scripts.push(...collectionScripts(relative(corpusDir, file), parsed));
    }

    const services = { sendRequest: async () => STUB };
    let clean = 0;
    const typeOrReference: { where: string; message: string }[] = [];
    const otherFailures: { where: string; message: string }[] = [];
    for (const script of scripts) {
      const input: ScriptInput = {
        phase: script.phase,
        code: script.code,
        requestName: script.item,
        request: script.request,
        response: script.phase === "tests" ? script.response : null,
        environment: {},
        variables: {},
        iterationData: {},
      };
      const output = await Promise.race([
        executeScript(input, services),
        new Promise<ScriptOutput>((resolve) =>
          setTimeout(
            () =>
              resolve({
                ...input,
                error: "did not finish within 10 s",
                tests: [],
                logs: [],
                environmentSet: {},
                environmentUnset: [],
              }),
            10_000,
          ),
        ),
      ]);
      const where = `${script.file} › ${script.item} (${script.phase})`;
      const found = failures(output);
      const missing = found.filter((message) => MISSING.test(message));
      if (missing.length === 0) clean += 1;
      for (const message of missing) typeOrReference.push({ where, message });
      for (const message of found.filter((m) => !MISSING.test(m))) otherFailures.push({ where, message });
    }

    const distinct = new Set(scripts.map((s) => s.code)).size;
    const apiMisses = typeOrReference.filter((f) => API_NAMES.test(f.message));
    console.log(`postman-corpus: ${collections} collections, ${scripts.length} scripts (${distinct} distinct)`);
    console.log(`postman-corpus: ${clean} of ${scripts.length} ran without a ReferenceError or TypeError`);
    console.log(
      `postman-corpus: ${typeOrReference.length} ReferenceError/TypeError, ${apiMisses.length} naming the script interface`,
    );
    console.log(
      `postman-corpus: ${otherFailures.length} other failures (assertions on the stub data, thrown by the script)`,
    );
    for (const f of typeOrReference)
      console.log(`  ${API_NAMES.test(f.message) ? "API " : "data"} ${f.where}: ${f.message}`);
    expect(scripts.length).toBeGreaterThan(0);
    expect(apiMisses).toEqual([]);
  });
});
