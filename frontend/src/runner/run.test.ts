// The runner against a stand-in for the backend's sender (answers from the
// URL) and the real sandbox in-process: order, variable scopes, data rows,
// the scripts' controls, bail and delay, as tables.

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { HttpRequest, HttpResponse } from "../bridge/backend";
import { makeKeyValue, makeRequestDraft, type RequestDraft } from "../request/model";
import { executeScript } from "../script/sandbox";
import type { Collection, FolderNode, RequestNode } from "../tree/tree";
import { parseDataFile } from "./data";
import { findRunTarget } from "./plan";
import { cliLines, cliSummary } from "./reporters/cli";
import { jsonReport } from "./reporters/json";
import { junitReport } from "./reporters/junit";
import { runCollection, runFailed, type RunOptions, type RunnerDeps } from "./run";
import type { RunEvent } from "./types";

let ids = 0;
const request = (name: string, fields: Partial<RequestDraft> = {}): RequestNode => ({
  kind: "request",
  id: `req_${++ids}`,
  name,
  ...makeRequestDraft({ url: `http://api/${name}`, ...fields }),
});
const folder = (name: string, children: FolderNode["children"]): FolderNode => ({
  kind: "folder",
  id: `fld_${++ids}`,
  name,
  children,
});
const collection = (children: Collection["children"]): Collection => ({ id: "col_1", name: "Shop", children });

function harness(answer: (request: HttpRequest) => Partial<HttpResponse> = () => ({})) {
  const sent: HttpRequest[] = [];
  const slept: number[] = [];
  const deps: RunnerDeps = {
    sender: async (req) => {
      sent.push(req);
      if (req.url.includes("unreachable")) throw new Error("could not connect: connection refused");
      return {
        status: 200,
        statusText: "OK",
        headers: [{ key: "Content-Type", value: "application/json" }],
        cookies: null,
        body: JSON.stringify({ url: req.url }),
        bodyEncoding: "text",
        contentType: "application/json",
        timeMs: 7,
        sizeBytes: 20,
        truncated: false,
        ...answer(req),
      };
    },
    cancel: () => {},
    runScript: (input) =>
      executeScript(input, {
        sendRequest: async () => ({
          code: 204,
          status: "No Content",
          headers: [],
          body: "",
          responseTime: 1,
          responseSize: 0,
        }),
      }),
    sleep: async (ms) => {
      slept.push(ms);
    },
  };
  const events: RunEvent[] = [];
  const run = (options: RunOptions) => runCollection(options, deps, (event) => events.push(event));
  return { sent, slept, events, run, deps };
}

const urls = (sent: HttpRequest[]) => sent.map((r) => r.url.replace("http://api/", ""));

describe("runCollection order", () => {
  const tree = collection([request("a"), folder("F", [request("b"), folder("G", [request("c")])]), request("d")]);

  it.each([
    ["the collection, depth first", tree, undefined, ["a", "b", "c", "d"]],
    ["a folder only", tree.children[1] as FolderNode, ["Shop"], ["b", "c"]],
  ])("runs %s", async (_, target, parents, expected) => {
    const { sent, run } = harness();
    const result = await run({ target, parents });
    expect(urls(sent)).toEqual(expected);
    expect(result.executions.map((e) => e.item.path.join("/"))).toEqual(
      target === tree ? ["Shop", "Shop/F", "Shop/F/G", "Shop"] : ["Shop/F", "Shop/F/G"],
    );
  });

  it("finds a target by name or id, collections before folders", () => {
    expect(findRunTarget([tree], "G")).toMatchObject({ target: { name: "G" }, parents: ["Shop", "F"] });
    expect(findRunTarget([tree], "col_1")).toMatchObject({ target: { name: "Shop" }, parents: [] });
    expect(findRunTarget([tree], "nope")).toBeNull();
  });

  it.each([
    ["jumps to a named request", "a", `if (pm.info.iteration === 0) pm.execution.setNextRequest("d")`, ["a", "d"]],
    ["stops the iteration on null", "b", "postman.setNextRequest(null)", ["a", "b"]],
    ["stops on an unknown name", "a", `pm.execution.setNextRequest("zzz")`, ["a"]],
    [
      "loops until a variable says stop",
      "b",
      `const n = Number(pm.environment.get("n") || 0) + 1; pm.environment.set("n", n); if (n < 3) pm.execution.setNextRequest("b");`,
      ["a", "b", "b", "b", "c", "d"],
    ],
  ])("setNextRequest %s", async (_, where, code, expected) => {
    const requests = ["a", "b", "c", "d"].map((name) => request(name, name === where ? { tests: code } : {}));
    const { sent, run } = harness();
    await run({ target: collection(requests) });
    expect(urls(sent)).toEqual(expected);
  });

  it("skips a request whose pre-request script asks, and counts it", async () => {
    const { sent, run } = harness();
    const result = await run({
      target: collection([
        request("a", { preRequestScript: "pm.execution.skipRequest()", tests: "pm.test('x', () => {})" }),
        request("b"),
      ]),
    });
    expect(urls(sent)).toEqual(["b"]);
    expect(result.executions[0]).toMatchObject({ skipped: true, tests: [], response: null });
    expect(result.totals).toMatchObject({ requests: 1, skippedRequests: 1, tests: 0 });
  });
});

describe("runCollection variables", () => {
  // The same name in every scope; the URL shows which one won.
  it.each([
    ["globals alone", { globals: { v: "g" } }, "", "g"],
    ["collection over globals", { globals: { v: "g" }, collectionVariables: { v: "c" } }, "", "c"],
    ["collection over environment", { collectionVariables: { v: "c" }, environment: { v: "e" } }, "", "c"],
    ["data over environment", { environment: { v: "e" }, data: [{ v: "d" }] }, "", "d"],
    ["the request's own over data", { data: [{ v: "d" }] }, "pm.variables.set('v', 'local')", "local"],
    ["a global set by the script", {}, "pm.globals.set('v', 'set-g')", "set-g"],
  ])("%s", async (_, scopes: Partial<RunOptions>, pre, expected) => {
    const { sent, run } = harness();
    await run({ target: collection([request("x", { url: "http://api/{{v}}", preRequestScript: pre })]), ...scopes });
    expect(urls(sent)).toEqual([expected]);
  });

  it("carries changes from request to request and reports the final values", async () => {
    const { sent, run } = harness();
    const result = await run({
      target: collection([
        request("login", {
          tests:
            "pm.environment.set('token', pm.response.json().url.length); pm.collectionVariables.set('c', 1); pm.globals.unset('old')",
        }),
        request("me", { url: "http://api/me/{{token}}/{{c}}" }),
      ]),
      environment: { keep: "k" },
      globals: { old: "o" },
      persistVariables: true,
    });
    expect(urls(sent)).toEqual(["login", "me/16/1"]);
    expect(result).toMatchObject({
      environment: { keep: "k", token: "16" },
      collectionVariables: { c: "1" },
      globals: {},
      persistVariables: true,
    });
  });

  it("feeds each iteration its data row, repeating the last row, with dynamic values resolved", async () => {
    const { sent, run } = harness();
    const rows = parseDataFile("user,n\nada,1\nbob,2\n", "csv");
    const result = await run({
      target: collection([
        request("u", {
          url: "http://api/u/{{user}}",
          params: [makeKeyValue("id", "{{$guid}}")],
          tests:
            "pm.test('row', () => pm.expect(pm.iterationData.get('n')).to.equal(String(pm.info.iteration + 1 > 2 ? 2 : pm.info.iteration + 1)))",
        }),
      ]),
      data: rows,
      iterations: 3,
    });
    expect(sent.map((r) => r.url.replace(/id=[0-9a-f-]{36}$/, "id=<uuid>"))).toEqual([
      "http://api/u/ada?id=<uuid>",
      "http://api/u/bob?id=<uuid>",
      "http://api/u/bob?id=<uuid>",
    ]);
    expect(result.totals).toMatchObject({ iterations: 3, requests: 3, tests: 3, failedTests: 0 });
  });

  it("sends the query a pre-request script changed", async () => {
    const { sent, run } = harness();
    await run({
      target: collection([
        request("q", {
          params: [makeKeyValue("page", "1"), makeKeyValue("off", "x", "", false)],
          preRequestScript:
            "pm.request.url.query.upsert({ key: 'page', value: '{{p}}' }); pm.request.url.query.add('sort=name')",
        }),
      ]),
      environment: { p: "2" },
    });
    expect(urls(sent)).toEqual(["q?page=2&sort=name"]);
  });
});

describe("runCollection failures", () => {
  it("records script, request and test failures and keeps going", async () => {
    const { sent, run } = harness();
    const result = await run({
      target: collection([
        request("pre", { preRequestScript: "throw new Error('bad setup')" }),
        request("down", { url: "http://unreachable/" }),
        request("undefined", { url: "http://api/{{nope}}" }),
        request("tests", {
          tests: "pm.test('status', () => pm.response.to.have.status(201)); throw new Error('late')",
        }),
      ]),
    });
    expect(urls(sent)).toEqual(["http://unreachable/", "tests"]);
    expect(result.executions.map((e) => e.error)).toEqual([
      "Pre-request script error: bad setup",
      "could not connect: connection refused",
      'Variable "nope" is not defined in the selected environment.',
      null,
    ]);
    expect(result.executions[3].tests.map((t) => [t.name, t.passed])).toEqual([
      ["status", false],
      ["Test script error", false],
    ]);
    expect(result.totals).toMatchObject({ requests: 4, failedRequests: 3, tests: 2, failedTests: 2 });
    expect(runFailed(result)).toBe(true);
  });

  it.each([
    ["a failed test", { tests: "pm.test('t', () => pm.expect(1).to.equal(2))" }],
    ["a request error", { url: "http://unreachable/" }],
  ])("bails at %s", async (_, fields) => {
    const { sent, run } = harness();
    const result = await run({ target: collection([request("a", fields), request("b")]), iterations: 2, bail: true });
    expect(sent).toHaveLength(1);
    expect(result.stop).toBe("bailed");
  });

  it("pauses between requests, not before the first", async () => {
    const { slept, run } = harness();
    await run({ target: collection([request("a"), request("b")]), iterations: 2, delayMs: 50 });
    expect(slept).toEqual([50, 50, 50]);
  });

  it("ends as cancelled without recording the request in flight", async () => {
    const controller = new AbortController();
    const { run, deps } = harness();
    const sender = deps.sender!;
    deps.sender = async (req) => {
      if (req.url.endsWith("/b")) {
        controller.abort();
        throw new Error("request cancelled");
      }
      return sender(req);
    };
    const result = await run({
      target: collection([request("a"), request("b"), request("c")]),
      signal: controller.signal,
    });
    expect(result.stop).toBe("cancelled");
    expect(result.executions.map((e) => e.item.name)).toEqual(["a"]);
  });

  it("reports progress events in order", async () => {
    const { events, run } = harness();
    await run({ target: collection([request("a")]), iterations: 2 });
    expect(events.map((e) => e.type)).toEqual([
      "start",
      "iteration",
      "request",
      "execution",
      "iteration",
      "request",
      "execution",
      "done",
    ]);
  });
});

describe("reporters", () => {
  const sample = async () => {
    const { run } = harness((req) => (req.url.endsWith("/b") ? { status: 404, statusText: "Not Found" } : {}));
    return run({
      target: collection([
        folder("Users <&>", [
          request("a", { tests: "pm.test('ok \"quoted\"', () => {}); console.log('hi\\u0001')" }),
          request("b", { tests: "pm.test('is 200', () => pm.response.to.have.status(200))" }),
        ]),
        request("c", { url: "http://unreachable/" }),
        request("d", { preRequestScript: "pm.execution.skipRequest()" }),
      ]),
      iterations: 2,
    });
  };

  it("writes JUnit XML that the schema accepts", async () => {
    const xml = junitReport(await sample(), "ci-host");
    expect(xml).toContain('<testsuite name="Users &lt;&amp;&gt; / a" package="Shop" id="0"');
    expect(xml).toContain(
      '<failure type="AssertionFailure" message="expected response to have status code 200 but got 404',
    );
    expect(xml).toContain('<error type="RequestError" message="could not connect: connection refused">');
    if (!existsSync("/usr/bin/xmllint")) return;
    const dir = mkdtempSync(join(tmpdir(), "vantory-junit-"));
    writeFileSync(join(dir, "report.xml"), xml);
    const schema = new URL("./junit.xsd", import.meta.url).pathname;
    execFileSync("/usr/bin/xmllint", ["--noout", "--schema", schema, join(dir, "report.xml")], { stdio: "pipe" });
  });

  it("writes JSON with totals and the failures listed", async () => {
    const report = JSON.parse(jsonReport(await sample()));
    expect(report.totals).toMatchObject({
      iterations: 2,
      requests: 6,
      failedRequests: 2,
      skippedRequests: 2,
      tests: 4,
      failedTests: 2,
    });
    expect(report.failures).toHaveLength(4);
    expect(report.executions).toHaveLength(8);
  });

  it("prints a block per request, then the summary and failures", async () => {
    const result = await sample();
    const lines = result.executions.slice(0, 2).flatMap((execution) => cliLines({ type: "execution", execution }));
    expect(lines).toEqual([
      "→ Users <&> / a",
      "  GET http://api/a [200 OK · 7 ms · 20 B]",
      "  hi\u0001",
      '  ✓ ok "quoted"',
      "→ Users <&> / b",
      "  GET http://api/b [404 Not Found · 7 ms · 20 B]",
      "  ✗ is 200: expected response to have status code 200 but got 404: expected 404 to equal 200",
    ]);
    const summary = cliSummary(result).join("\n");
    expect(summary).toContain("requests         6 (2 failed) · 2 skipped");
    expect(summary).toContain("tests            4 (2 failed)");
    expect(summary).toContain("1. Users <&> / b (iteration 1)");
  });
});

describe("data files", () => {
  it.each([
    [
      "CSV with a header row",
      "a,b\n1,x\n\n2,y",
      "csv",
      [
        { a: "1", b: "x" },
        { a: "2", b: "y" },
      ],
    ],
    [
      "CSV with quotes and a BOM",
      '\uFEFFname,note\n"Ada","says ""hi"", twice"',
      "csv",
      [{ name: "Ada", note: 'says "hi", twice' }],
    ],
    ["JSON rows", '[{"a":1,"b":{"c":true}}]', "json", [{ a: 1, b: { c: true } }]],
  ] as const)("reads %s", (_, text, format, rows) => {
    expect(parseDataFile(text, format)).toEqual(rows);
  });

  it.each([
    ["JSON that is no array", '{"a":1}', "json", "data file must hold a JSON array of objects"],
    ["a JSON row that is no object", "[1]", "json", "data file row 1 is not an object"],
    ["broken JSON", "[{", "json", "data file is not valid JSON"],
    ["broken CSV", 'a\n"unclosed', "csv", "data file is not valid CSV"],
  ] as const)("rejects %s", (_, text, format, message) => {
    expect(() => parseDataFile(text, format)).toThrow(message);
  });
});
