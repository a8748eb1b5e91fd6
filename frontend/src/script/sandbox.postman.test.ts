// The parts of the script interface that collections written for the popular
// client rely on: libraries, negated and path checks, the URL's query list,
// cookies, sendRequest, the visualizer, iteration data and the runner's controls.

import { describe, expect, it } from "vitest";
import { executeScript } from "./sandbox";
import type { ScriptHttpRequest, ScriptInput, ScriptResponse, ScriptServices } from "./types";

const response: ScriptResponse = {
  code: 404,
  status: "Not Found",
  headers: [
    { key: "Content-Type", value: "application/json; charset=utf-8" },
    { key: "Set-Cookie", value: "session=abc; Path=/; HttpOnly" },
    { key: "Set-Cookie", value: "theme=dark" },
  ],
  body: '{"id":1,"user":{"name":"Ada","tags":["a","b"]},"items":[{"n":1}]}',
  responseTime: 12,
  responseSize: 64,
};

function input(code: string, fields: Partial<ScriptInput> = {}): ScriptInput {
  return {
    phase: "tests",
    code,
    requestName: "Get user",
    request: { method: "GET", url: "{{base}}/users?page=1&sort#top", headers: [], body: "" },
    response,
    environment: { base: "http://localhost" },
    variables: {},
    ...fields,
  };
}

const run = (code: string, fields: Partial<ScriptInput> = {}, services?: ScriptServices) =>
  executeScript(input(code, fields), services);
const messages = (out: { logs: { message: string }[] }) => out.logs.map((l) => l.message);

describe("require", () => {
  it("loads every bundled library on first use and under its legacy global", async () => {
    const out = await run(`
      const _ = require("lodash");
      const CryptoJSModule = require("crypto-js");
      const moment = require("moment");
      const uuid = require("uuid");
      const Ajv = require("ajv");
      const xml2js = require("xml2js");
      const cheerioModule = require("cheerio");
      const parse = require("csv-parse/lib/sync");
      console.log(_.get({ a: [{ b: 3 }] }, "a[0].b"), _ === require("lodash"));
      console.log(CryptoJSModule.MD5("abc").toString(), CryptoJS.enc.Base64.stringify(CryptoJS.enc.Utf8.parse("hi")));
      console.log(moment.utc(0).format("YYYY-MM-DD"));
      console.log(/^[0-9a-f-]{36}$/.test(uuid()), /^[0-9a-f-]{36}$/.test(uuid.v4()));
      console.log(new Ajv().validate({ type: "object", required: ["id"] }, { id: 1 }));
      let parsed; xml2js.parseString("<a><b>1</b></a>", (e, r) => { parsed = r; });
      console.log(JSON.stringify(parsed));
      console.log(cheerioModule.load("<p class='x'>hey</p>")(".x").text(), cheerio.load("<i>i</i>")("i").text());
      console.log(JSON.stringify(parse("a,b\\n1,2", { columns: true })));
      console.log(tv4.validate({ id: 1 }, { type: "object" }));
      console.log(JSON.stringify(xml2Json("<r><v>2</v></r>")));
    `);
    expect(out.error).toBeNull();
    expect(messages(out)).toEqual([
      "3 true",
      "900150983cd24fb0d6963f7d28e17f72 aGk=",
      "1970-01-01",
      "true true",
      "true",
      '{"a":{"b":["1"]}}',
      "hey i",
      '[{"a":"1","b":"2"}]',
      "true",
      '{"r":{"v":"2"}}',
    ]);
  });

  it("loads nothing a script does not name", async () => {
    const out = await run(`try { require(["lo", "dash"].join("")); } catch (e) { console.log(e.message); }`);
    expect(messages(out)).toEqual(["require('lodash') needs the module name written as text in the script"]);
  });
});

describe("response checks", () => {
  it.each([
    ["negated status", "pm.response.to.not.have.status(200)"],
    ["negated 2XX", "pm.response.to.not.be.ok; pm.response.to.not.be.success"],
    [
      "negated header",
      "pm.response.to.not.have.header('X-Nope'); pm.response.to.not.have.header('content-type', 'text/html')",
    ],
    [
      "expect on the response",
      "pm.expect(pm.response).to.have.status(404); pm.expect(pm.response).to.not.be.serverError",
    ],
    ["JSON path", "pm.response.to.have.jsonBody('user.name'); pm.response.to.have.jsonBody('user.tags[1]', 'b')"],
    ["missing JSON path negated", "pm.response.to.not.have.jsonBody('does.not.exist')"],
    [
      "whole JSON",
      "pm.response.to.have.jsonBody({ id: 1, user: { name: 'Ada', tags: ['a', 'b'] }, items: [{ n: 1 }] })",
    ],
    ["content kind", "pm.response.to.be.json; pm.response.to.not.be.html; pm.response.to.be.notFound"],
    ["status code and reason", "pm.response.to.have.statusCode(404); pm.response.to.have.statusReason('Not Found')"],
    ["body pattern", "pm.response.to.have.body(/Ada/); pm.response.to.be.withBody"],
    ["cookie", "pm.response.to.have.cookie('session'); pm.response.to.have.cookie('theme', 'dark')"],
    ["JSON schema", "pm.response.to.have.jsonSchema({ type: 'object', required: ['id', 'user'] })"],
    ["chai's own ok is untouched", "pm.expect(1).to.be.ok; pm.expect(0).to.not.be.ok"],
  ])("%s passes", async (_, checks) => {
    const out = await run(`pm.test("t", () => { ${checks}; });`);
    expect(out.tests).toEqual([{ name: "t", passed: true, error: null }]);
  });

  it.each([
    [
      "a missing JSON path",
      "pm.response.to.have.jsonBody('does.not.exist')",
      "expected response body JSON to have path 'does.not.exist'",
    ],
    [
      "a wrong value at a path",
      "pm.response.to.have.jsonBody('id', 2)",
      "expected response body JSON to have path 'id'",
    ],
    [
      "a negated status that holds",
      "pm.response.to.not.have.status(404)",
      "expected response not to have status code 404",
    ],
    [
      "a negated check that holds",
      "pm.response.to.not.be.notFound",
      "expected response code not to be 404 but got 404",
    ],
    [
      "a schema the body breaks",
      "pm.response.to.have.jsonSchema({ required: ['nope'] })",
      "expected response body to match the JSON schema",
    ],
    ["pm.expect.fail", "pm.expect.fail('stop here')", "stop here"],
  ])("%s fails with its message", async (_, check, message) => {
    const out = await run(`pm.test("t", () => { ${check}; });`);
    expect(out.tests[0]).toMatchObject({ name: "t", passed: false });
    expect(out.tests[0].error?.startsWith(message)).toBe(true);
  });
});

describe("pm.request URL", () => {
  it.each([
    ["is unchanged when untouched", "", "{{base}}/users?page=1&sort#top"],
    [
      "adds a parameter",
      "pm.request.url.query.add({ key: 'q', value: '{{term}}' })",
      "{{base}}/users?page=1&sort&q={{term}}#top",
    ],
    [
      "upserts and removes",
      "pm.request.url.query.upsert({ key: 'page', value: '2' }); pm.request.url.query.remove('sort')",
      "{{base}}/users?page=2#top",
    ],
    ["adds query text", "pm.request.addQueryParams('a=1&b=2')", "{{base}}/users?page=1&sort&a=1&b=2#top"],
    [
      "changes path and host",
      "pm.request.url.path.push('7'); pm.request.url.host = ['api', 'example', 'com']; pm.request.url.protocol = 'https'",
      "https://api.example.com/users/7?page=1&sort#top",
    ],
    ["updates the whole URL", "pm.request.url.update('http://x:8080/a?b=c')", "http://x:8080/a?b=c"],
  ])("%s", async (_, code, url) => {
    const out = await run(code, { phase: "pre-request", response: null });
    expect(out.error).toBeNull();
    expect(out.request.url).toBe(url);
  });

  it("reads the URL's parts", async () => {
    const out = await run(
      `const u = pm.request.url;
       console.log(u.protocol, u.getHost(), u.port, u.getPath(), u.getQueryString(), u.hash, u.query.get("page"), u.query.has("sort"), u.query.count());`,
      {
        request: {
          method: "GET",
          url: "https://api.example.com:8443/v1/users?page=3&sort#frag",
          headers: [],
          body: "",
        },
      },
    );
    expect(messages(out)).toEqual(["https api.example.com 8443 /v1/users page=3&sort frag 3 true 2"]);
  });
});

describe("cookies", () => {
  it("reads the response's cookies from its Set-Cookie headers or its cookie list", async () => {
    const fromHeaders = await run(
      `console.log(pm.cookies.get("session"), pm.cookies.has("theme"), pm.response.cookies.count(), JSON.stringify(pm.response.cookies.toObject()));
       console.log(pm.response.cookies.one("session").httpOnly, JSON.stringify(postman.getResponseCookie("theme").value));`,
    );
    expect(messages(fromHeaders)).toEqual(['abc true 2 {"session":"abc","theme":"dark"}', 'true "dark"']);
    const listed = await run(`console.log(pm.cookies.get("k"), pm.response.cookies.count())`, {
      response: {
        ...response,
        cookies: [
          { name: "k", value: "v", domain: "localhost", path: "/", expires: "Session", httpOnly: false, secure: false },
        ],
      },
    });
    expect(messages(listed)).toEqual(["v 1"]);
  });
});

describe("pm.sendRequest", () => {
  const sent: ScriptHttpRequest[] = [];
  const services: ScriptServices = {
    sendRequest: async (request) => {
      sent.push(request);
      if (request.url.includes("fail")) throw new Error("connection refused");
      return {
        code: 201,
        status: "Created",
        headers: [],
        body: JSON.stringify({ echo: request.body }),
        responseTime: 3,
        responseSize: 20,
      };
    },
  };

  it("answers the callback and the promise forms through the host, waiting for both", async () => {
    sent.length = 0;
    const out = await run(
      `
      pm.sendRequest({
        url: "{{base}}/token", method: "post",
        header: [{ key: "X-A", value: "{{base}}" }, { key: "X-Off", value: "1", disabled: true }],
        body: { mode: "urlencoded", urlencoded: [{ key: "grant", value: "a b" }] },
      }, (err, res) => {
        pm.environment.set("token", res.json().echo);
        pm.test("callback", () => res.to.have.status(201));
      });
      const res = await pm.sendRequest("{{base}}/ping");
      console.log(res.code, res.status, res.reason());
      pm.sendRequest("http://fail", (err, res) => console.log(err.message, res));
      try { await pm.sendRequest("http://fail/again"); } catch (e) { console.log("caught", e.message); }
    `,
      { phase: "pre-request", response: null },
      services,
    );
    expect(out.error).toBeNull();
    expect(sent[0]).toEqual({
      method: "POST",
      url: "http://localhost/token",
      headers: [
        { key: "X-A", value: "http://localhost" },
        { key: "Content-Type", value: "application/x-www-form-urlencoded" },
      ],
      body: "grant=a%20b",
      formFields: null,
    });
    expect(sent[1]).toMatchObject({ method: "GET", url: "http://localhost/ping", body: null });
    expect(out.environmentSet).toEqual({ token: "grant=a%20b" });
    expect(out.tests).toEqual([{ name: "callback", passed: true, error: null }]);
    expect(messages(out)).toEqual(["201 Created Created", "connection refused undefined", "caught connection refused"]);
  });
});

describe("runner controls and data", () => {
  it("reports the visualization, a skip and the next request", async () => {
    const out = await run(
      `pm.visualizer.set("<b>{{name}}</b>", { name: "Ada" });
       pm.execution.skipRequest();
       pm.execution.setNextRequest("Delete user");`,
      { phase: "pre-request", response: null },
    );
    expect(out).toMatchObject({
      visualization: { template: "<b>{{name}}</b>", data: { name: "Ada" }, options: null },
      skipRequest: true,
      nextRequest: "Delete user",
    });
    const stop = await run("postman.setNextRequest(null)");
    expect(stop.nextRequest).toBeNull();
    const none = await run("");
    expect("nextRequest" in none || "skipRequest" in none).toBe(false);
  });

  it("reads the iteration's data, which references resolve after local variables", async () => {
    const out = await run(
      `console.log(pm.iterationData.get("count"), pm.iterationData.has("user"), pm.variables.get("user"), pm.variables.get("base"));
       pm.variables.set("user", "local");
       console.log(pm.variables.replaceIn("{{user}}:{{count}}"), data.user, iteration, pm.info.iteration, pm.info.iterationCount);`,
      { iterationData: { user: "ada", count: 3, base: "from-data" }, iteration: 2, iterationCount: 5 },
    );
    expect(messages(out)).toEqual(["3 true ada from-data", "local:3 ada 2 2 5"]);
  });

  it("keeps globals and collection variables apart when they are given", async () => {
    const out = await run(
      `pm.globals.set("g", 1); pm.collectionVariables.set("c", 2); pm.collectionVariables.unset("old");
       console.log(pm.variables.get("g"), pm.variables.get("c"), pm.environment.has("g"));`,
      { globals: { shared: "s" }, collectionVariables: { old: "o" } },
    );
    expect(out).toMatchObject({
      environmentSet: {},
      globalsSet: { g: "1" },
      globalsUnset: [],
      collectionVariablesSet: { c: "2" },
      collectionVariablesUnset: ["old"],
    });
    expect(messages(out)).toEqual(["1 2 false"]);
  });

  it("waits for the script's timers, and a failure inside one fails the script", async () => {
    const waited = await run(`setTimeout(() => pm.environment.set("late", "yes"), 20);`);
    expect(waited.environmentSet).toEqual({ late: "yes" });
    const cleared = await run(`const t = setInterval(() => {}, 5); setTimeout(() => clearInterval(t), 15);`);
    expect(cleared.error).toBeNull();
    const failed = await run(`setTimeout(() => { throw new Error("in timer"); }, 1);`);
    expect(failed.error).toBe("in timer");
  });

  it("offers the legacy helpers older collections use", async () => {
    const out = await run(
      `console.log(responseBody.has("Ada"), postman.getResponseHeader("content-type"), responseHeaders["Content-Type"] !== undefined);
       console.log(request.method, request.url, pm.variables.replaceIn("{{$randomInt}}").length > 0, pm.variables.replaceIn("{{$nope}}"));`,
    );
    expect(out.error).toBeNull();
    expect(messages(out)).toEqual([
      "true application/json; charset=utf-8 true",
      "GET {{base}}/users?page=1&sort#top true {{$nope}}",
    ]);
  });
});
