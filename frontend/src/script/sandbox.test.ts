import { describe, expect, it } from "vitest";
import { executeScript, failureText, valueToText } from "./sandbox";
import type { ScriptInput, ScriptResponse } from "./types";

const response404: ScriptResponse = {
  code: 404,
  status: "Not Found",
  headers: [
    { key: "Content-Type", value: "application/json" },
    { key: "X-Trace", value: "a" },
    { key: "x-trace", value: "b" },
  ],
  body: '{"id":1,"token":"t0"}',
  responseTime: 42,
  responseSize: 21,
};

function input(code: string, fields: Partial<ScriptInput> = {}): ScriptInput {
  return {
    phase: "pre-request",
    code,
    requestName: "Get user",
    request: {
      method: "GET",
      url: "{{base}}/users",
      headers: [{ key: "Accept", value: "*/*" }],
      body: "",
    },
    response: null,
    environment: { base: "http://localhost", token: "abc" },
    variables: {},
    ...fields,
  };
}

const run = (code: string, fields: Partial<ScriptInput> = {}) => executeScript(input(code, fields));
const runTests = (code: string, response: ScriptResponse = response404) =>
  executeScript(input(code, { phase: "tests", response }));

describe("valueToText", () => {
  const cycle: Record<string, unknown> = {};
  cycle.self = cycle;
  const noStack = new TypeError("bad");
  noStack.stack = undefined;
  const withStack = new Error("boom");
  const framesOnly = new Error("lost");
  framesOnly.stack = "run@app://localhost/worker.js:1:2";
  const fn = function named() {};
  it.each([
    ["a string", "text", "text"],
    ["a number", 5, "5"],
    ["null", null, "null"],
    ["an object", { a: 1, b: [true] }, '{\n  "a": 1,\n  "b": [\n    true\n  ]\n}'],
    ["undefined", undefined, "undefined"],
    ["a function", fn, String(fn)],
    ["a cycle", cycle, "[object Object]"],
    ["a BigInt", 5n, "5"],
    ["a symbol", Symbol("s"), "Symbol(s)"],
    ["an error without stack", noStack, "TypeError: bad"],
    ["an error with stack", withStack, withStack.stack],
    ["an error whose stack lacks the message", framesOnly, "Error: lost\nrun@app://localhost/worker.js:1:2"],
    ["a null-prototype object", Object.assign(Object.create(null), { a: 1 }), '{\n  "a": 1\n}'],
  ])("%s", (_, value, expected) => {
    expect(valueToText(value)).toBe(expected);
  });

  it("failureText takes an error's message and turns other values into text", () => {
    expect(failureText(new RangeError("out"))).toBe("out");
    expect(failureText({ code: 1 })).toBe('{\n  "code": 1\n}');
    expect(failureText("plain")).toBe("plain");
    expect(failureText(new TypeError())).toBe("TypeError");
  });
});

describe("environment scope", () => {
  it.each([
    ["a number", "pm.environment.set('v', 5)", { v: "5" }],
    ["an object", "pm.environment.set('v', { a: 1 })", { v: '{\n  "a": 1\n}' }],
    ["undefined", "pm.environment.set('v', undefined)", { v: "undefined" }],
    ["a string", "pm.environment.set('v', 'x')", { v: "x" }],
    ["a later set wins", "pm.environment.set('v', 1); pm.environment.set('v', 2)", { v: "2" }],
    ["through globals", "pm.globals.set('v', 'g')", { v: "g" }],
    [
      "through postman",
      "postman.setEnvironmentVariable('v', 'p'); postman.setGlobalVariable('w', 1)",
      { v: "p", w: "1" },
    ],
  ])("set of %s stores its text", async (_, code, expected) => {
    const out = await run(code);
    expect(out.error).toBeNull();
    expect(out.environmentSet).toEqual(expected);
    expect(out.environmentUnset).toEqual([]);
  });

  it.each([
    ["set then unset", "pm.environment.set('v', 1); pm.environment.unset('v')", {}, ["v"]],
    ["unset then set", "pm.environment.unset('v'); pm.environment.set('v', 1)", { v: "1" }, []],
    ["legacy clear", "postman.clearEnvironmentVariable('token')", {}, ["token"]],
    ["globals unset", "pm.globals.unset('token')", {}, ["token"]],
  ])("%s reports the name in one list only", async (_, code, set, unset) => {
    const out = await run(code);
    expect(out.environmentSet).toEqual(set);
    expect(out.environmentUnset).toEqual(unset);
  });

  it("reads the current values and replaces references", async () => {
    const out = await run(`
      console.log(pm.environment.get("token"), pm.environment.get("nope"));
      pm.environment.set("n", 1);
      pm.environment.unset("token");
      console.log(pm.environment.has("n"), pm.environment.has("token"), pm.globals === pm.environment);
      console.log(pm.environment.toObject());
      pm.variables.set("base", "http://scoped");
      console.log(pm.environment.replaceIn("{{ base }}/{{n}}/{{missing}}/{{ bad name }}"));
      console.log(postman.getEnvironmentVariable("n"), postman.getGlobalVariable("n"));
    `);
    expect(out.error).toBeNull();
    expect(out.logs.map((l) => l.message)).toEqual([
      "abc undefined",
      "true false true",
      '{\n  "base": "http://localhost",\n  "n": "1"\n}',
      "http://scoped/1/{{missing}}/{{ bad name }}",
      "1 1",
    ]);
  });

  it("works on a copy of the input", async () => {
    const given = input("pm.environment.set('base', 'x'); pm.variables.set('a', 'b'); pm.request.headers.add('X: 1')");
    const before = structuredClone(given);
    await executeScript(given);
    expect(given).toEqual(before);
  });
});

describe("request scope", () => {
  it("falls back to the environment and never writes it", async () => {
    const out = await run(
      `
      console.log(pm.variables.get("token"), pm.variables.get("scoped"), pm.variables.get("nope"));
      pm.variables.set("token", { t: 1 });
      pm.collectionVariables.set("extra", 7);
      pm.variables.unset("scoped");
      console.log(pm.variables.has("base"), pm.variables.has("scoped"), pm.collectionVariables === pm.variables);
      console.log(JSON.stringify(pm.variables.toObject()));
      console.log(pm.variables.replaceIn("{{token}}|{{base}}"));
    `,
      { variables: { scoped: "s" } },
    );
    expect(out.error).toBeNull();
    expect(out.logs.map((l) => l.message)).toEqual([
      "abc s undefined",
      "true false true",
      JSON.stringify({ base: "http://localhost", token: '{\n  "t": 1\n}', extra: "7" }),
      '{\n  "t": 1\n}|http://localhost',
    ]);
    expect(out.variables).toEqual({ token: '{\n  "t": 1\n}', extra: "7" });
    expect(out.environmentSet).toEqual({});
  });
});

describe("pm.request", () => {
  it.each([
    ["method is upper-cased", "pm.request.method = 'post'", { method: "POST" }],
    ["url assignment", "pm.request.url = 'http://a/b'", { url: "http://a/b" }],
    ["url update", "pm.request.url.update('http://c')", { url: "http://c" }],
    ["url object assigned back", "pm.request.url = pm.request.url", { url: "{{base}}/users" }],
    ["body update", "pm.request.body.update({ a: 1 })", { body: "[object Object]" }],
    [
      "header text split at the first colon",
      "pm.request.headers.add('X-A: b:c')",
      {
        headers: [
          { key: "Accept", value: "*/*" },
          { key: "X-A", value: "b:c" },
        ],
      },
    ],
    [
      "header record with a missing value",
      "pm.request.headers.add({ key: 'X-N' }); pm.request.headers.add({ key: 'X-M', value: 3 })",
      {
        headers: [
          { key: "Accept", value: "*/*" },
          { key: "X-N", value: "" },
          { key: "X-M", value: "3" },
        ],
      },
    ],
    [
      "remove drops every header of the name",
      "pm.request.headers.add('X-A: 1'); pm.request.headers.add('x-a: 2'); pm.request.headers.remove('x-a')",
      { headers: [{ key: "Accept", value: "*/*" }] },
    ],
    [
      "upsert replaces the first of the name",
      "pm.request.headers.upsert({ key: 'accept', value: 'text/html' }); pm.request.headers.upsert('X-T: 1')",
      {
        headers: [
          { key: "accept", value: "text/html" },
          { key: "X-T", value: "1" },
        ],
      },
    ],
  ])("%s", async (_, code, changed) => {
    const out = await run(code);
    expect(out.error).toBeNull();
    expect(out.request).toEqual({ ...input("").request, ...changed });
  });

  it("reads url, body and headers", async () => {
    const out = await run(
      `
      const url = pm.request.url;
      pm.request.url = "http://next";
      console.log(url.raw, String(url), pm.request.url.toString());
      const body = pm.request.body;
      body.update("two");
      console.log(body.raw, body.toString(), pm.request.body.raw);
      pm.request.headers.add("X-A: 1");
      pm.request.headers.add("x-a: 2");
      const h = pm.request.headers;
      console.log(h.get("ACCEPT"), h.get("nope"), h.has("x-A"), JSON.stringify(h.toObject()));
      const seen = [];
      h.each((r) => { seen.push(r.key); r.key = "changed"; });
      h.all()[0].value = "changed";
      console.log(seen.join(","), h.get("accept"));
    `,
      { request: { method: "GET", url: "http://first", headers: [{ key: "Accept", value: "*/*" }], body: "one" } },
    );
    expect(out.error).toBeNull();
    expect(out.logs.map((l) => l.message)).toEqual([
      "http://next http://next http://next",
      "one two two",
      `*/* undefined true ${JSON.stringify({ Accept: "*/*", "X-A": "1", "x-a": "2" })}`,
      "Accept,X-A,x-a */*",
    ]);
  });
});

describe("pm.test", () => {
  it("keeps declaration order with synchronous and asynchronous tests", async () => {
    const out = await runTests(`
      pm.test("sync pass", () => pm.expect(1).to.equal(1));
      pm.test("late reject", () => new Promise((_, reject) => setTimeout(() => reject(new Error("late")), 5)));
      pm.test("sync fail", () => pm.expect(1, "one").to.equal(2));
      pm.test("async pass", async () => { await null; pm.test("nested", () => {}); });
      pm.test("not a function", 42);
      pm.test.skip("skipped");
      pm.test("throws a value", () => { throw { code: 7 }; });
      pm.test("rejects with text", () => Promise.reject("nope"));
      pm.test(12, () => chai.assert.strictEqual(1, 2));
      pm.test("thenable", () => ({ then: (ok) => ok() }));
      tests["legacy true"] = responseCode.code === 404;
      tests["legacy false"] = responseCode.code === 200;
    `);
    expect(out.error).toBeNull();
    expect(out.tests).toEqual([
      { name: "sync pass", passed: true, error: null },
      { name: "late reject", passed: false, error: "late" },
      { name: "sync fail", passed: false, error: "one: expected 1 to equal 2" },
      { name: "async pass", passed: true, error: null },
      { name: "not a function", passed: true, error: null },
      { name: "skipped (skipped)", passed: true, error: null },
      { name: "throws a value", passed: false, error: '{\n  "code": 7\n}' },
      { name: "rejects with text", passed: false, error: "nope" },
      { name: "12", passed: false, error: "expected 1 to equal 2" },
      { name: "thenable", passed: true, error: null },
      { name: "nested", passed: true, error: null },
      { name: "legacy true", passed: true, error: null },
      { name: "legacy false", passed: false, error: "expected truthy value" },
    ]);
  });

  it("drops tests still pending when the script fails, and keeps the settled ones", async () => {
    const out = await run(`
      pm.test("done", () => {});
      pm.test("pending", () => new Promise(() => {}));
      tests.flag = 1;
      throw new Error("stop");
    `);
    expect(out.error).toBe("stop");
    expect(out.tests).toEqual([
      { name: "done", passed: true, error: null },
      { name: "flag", passed: true, error: null },
    ]);
  });

  it("a failed assertion fails only its test", async () => {
    const out = await run(`pm.test("t", () => pm.expect([1, 2]).to.include(3)); pm.environment.set("after", "yes");`);
    expect(out.error).toBeNull();
    expect(out.tests).toEqual([{ name: "t", passed: false, error: "expected [ 1, 2 ] to include 3" }]);
    expect(out.environmentSet).toEqual({ after: "yes" });
  });
});

describe("pm.response", () => {
  const ok: ScriptResponse = { ...response404, code: 200, status: "OK" };
  const empty: ScriptResponse = { ...response404, code: 503, body: "" };
  // The message of a failed check is its own text, ": " and chai's description.
  it.each([
    [
      "status(200) on 404",
      response404,
      "pm.response.to.have.status(200)",
      "expected response to have status code 200 but got 404",
    ],
    [
      "status('OK') on 404",
      response404,
      "pm.response.to.have.status('OK')",
      "expected response to have status reason 'OK' but got 'Not Found'",
    ],
    ["header missing", response404, "pm.response.to.have.header('X-Nope')", "expected response to have header X-Nope"],
    [
      "header value",
      response404,
      "pm.response.to.have.header('x-trace', 'b')",
      "expected header x-trace to be 'b' but got 'a'",
    ],
    ["empty body", empty, "pm.response.to.have.body()", "expected response to have a body"],
    ["body match", response404, "pm.response.to.have.body('x')", "expected response body to match"],
    ["json body", empty, "pm.response.to.have.jsonBody()", "expected response body to be valid JSON"],
    ["ok", response404, "pm.response.to.be.ok", "expected response code to be 2XX but got 404"],
    ["success", response404, "pm.response.to.be.success", "expected response code to be 2XX but got 404"],
    ["error", ok, "pm.response.to.be.error", "expected response code to be 4XX or 5XX but got 200"],
    ["clientError", empty, "pm.response.to.be.clientError", "expected response code to be 4XX but got 503"],
    ["serverError", response404, "pm.response.to.be.serverError", "expected response code to be 5XX but got 404"],
    ["notFound", ok, "pm.response.to.be.notFound", "expected response code to be 404 but got 200"],
  ])("%s fails with its message", async (_, response, check, message) => {
    const out = await runTests(`pm.test("t", () => { ${check}; });`, response);
    expect(out.tests).toHaveLength(1);
    expect(out.tests[0].passed).toBe(false);
    expect(out.tests[0].error?.startsWith(`${message}: `)).toBe(true);
  });

  it.each([
    ["status", response404, "pm.response.to.have.status(404); pm.response.to.have.status('Not Found')"],
    ["header", response404, "pm.response.to.have.header('content-type'); pm.response.to.have.header('X-Trace', 'a')"],
    [
      "body",
      response404,
      `pm.response.to.have.body(); pm.response.to.have.body('{"id":1,"token":"t0"}'); pm.response.to.have.jsonBody()`,
    ],
    ["2XX", ok, "if (pm.response.to.be.ok !== true || pm.response.to.be.success !== true) throw 1"],
    [
      "4XX",
      response404,
      "if (!pm.response.to.be.error || !pm.response.to.be.clientError || !pm.response.to.be.notFound) throw 1",
    ],
    ["5XX", empty, "if (!pm.response.to.be.serverError || !pm.response.to.be.error) throw 1"],
  ])("%s checks pass", async (_, response, checks) => {
    const out = await runTests(`pm.test("t", () => { ${checks}; });`, response);
    expect(out.tests).toEqual([{ name: "t", passed: true, error: null }]);
  });

  it("exposes the response fields and legacy globals", async () => {
    const out = await runTests(`
      const r = pm.response;
      console.log(r.code, r.status, r.responseTime, r.responseSize, r.headers.get("x-trace"), r.text());
      console.log(r.json().token, responseBody, JSON.stringify(responseCode), responseTime);
      console.log(pm.info.eventName, pm.info.requestName);
    `);
    expect(out.error).toBeNull();
    expect(out.logs.map((l) => l.message)).toEqual([
      '404 Not Found 42 21 a {"id":1,"token":"t0"}',
      't0 {"id":1,"token":"t0"} {"code":404,"name":"Not Found"} 42',
      "test Get user",
    ]);
  });

  it("is null before the request, with the legacy globals undefined", async () => {
    const out = await run(
      `console.log(pm.response, typeof responseBody, typeof responseCode, typeof responseTime, pm.info.eventName)`,
    );
    expect(out.logs.map((l) => l.message)).toEqual(["null undefined undefined undefined prerequest"]);
  });

  it("json() of a non-JSON body throws", async () => {
    const out = await runTests("pm.response.json()", { ...response404, body: "<html>" });
    expect(out.error).toMatch(/JSON/);
  });
});

describe("console", () => {
  it("captures each level in order with the run's phase", async () => {
    const out = await runTests(`
      console.log("a", 1, { b: 2 });
      console.info(null);
      console.warn(undefined, "w");
      console.error(new TypeError("bad").message);
      console.debug();
    `);
    expect(out.logs).toEqual([
      { level: "log", phase: "tests", message: 'a 1 {\n  "b": 2\n}' },
      { level: "info", phase: "tests", message: "null" },
      { level: "warn", phase: "tests", message: "undefined w" },
      { level: "error", phase: "tests", message: "bad" },
      { level: "log", phase: "tests", message: "" },
    ]);
  });

  it("has no other members", async () => {
    const out = await run(`console.log("before"); console.table([1]);`);
    expect(out.error).toBe("console.table is not a function");
    expect(out.logs).toEqual([{ level: "log", phase: "pre-request", message: "before" }]);
  });
});

describe("script failures", () => {
  it.each([
    ["a thrown error", "throw new Error('boom')", "boom"],
    ["a thrown text", "throw 'text'", "text"],
    ["a thrown object", "throw { a: 1 }", '{\n  "a": 1\n}'],
    ["a rejection after await", "await Promise.reject(new RangeError('later'))", "later"],
    ["require of another module", "require('fs')", "require('fs') is not supported"],
    ["pm.sendRequest without a sender", "await pm.sendRequest('http://x')", "pm.sendRequest is not available here"],
    ["a reference error", "notDefined.x", "notDefined is not defined"],
  ])("%s becomes the error", async (_, code, error) => {
    const out = await run(code);
    expect(out.error).toBe(error);
  });

  it("reports a syntax error", async () => {
    const out = await run("pm.test(");
    expect(out.error).toEqual(expect.any(String));
    expect(out.error).not.toBe("");
  });

  it("keeps changes made before the failure", async () => {
    const out = await run(`pm.environment.set("a", 1); console.log("x"); throw new Error("after")`);
    expect(out).toMatchObject({ error: "after", environmentSet: { a: "1" }, logs: [{ message: "x" }] });
  });

  it("lets scripts catch unsupported calls, and require('chai') gives chai", async () => {
    const out = await run(`
      try { require("fs"); } catch (e) { console.log(e.message); }
      console.log(require("chai") === chai, typeof chai.expect, typeof chai.assert.isDefined);
      await new Promise((resolve) => setTimeout(resolve, 1));
    `);
    expect(out.error).toBeNull();
    expect(out.logs.map((l) => l.message)).toEqual(["require('fs') is not supported", "true function function"]);
  });
});
