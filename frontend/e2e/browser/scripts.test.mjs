// The built script worker in Chromium: every library a script may require
// loads from its own chunk and works, and a script's pm.sendRequest message
// reaches the page.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, serveUi } from "./harness.mjs";

let ui;
let browser;

before(async () => {
  ui = await serveUi();
  browser = await launchBrowser();
  await browser.page.goto(ui.url);
});

after(async () => {
  await browser?.close();
  ui?.close();
});

const dist = process.env.VANTORY_DIST ?? join(import.meta.dirname, "../../dist");
const workerUrl = () => `/assets/${readdirSync(join(dist, "assets")).find((name) => /^worker-.*\.js$/.test(name))}`;

/** Runs a test script in a fresh worker; answers its output and the messages it sent besides. */
function runInWorker(code) {
  return browser.page.evaluate(
    ([url, code]) =>
      new Promise((resolve) => {
        const worker = new Worker(url, { type: "module" });
        const asked = [];
        worker.onmessage = (event) => {
          if (event.data?.kind === "sendRequest") {
            asked.push(event.data.request);
            const body = JSON.stringify({ echo: event.data.request.url });
            worker.postMessage({
              kind: "sendResult",
              id: event.data.id,
              error: null,
              response: { code: 200, status: "OK", headers: [], body, responseTime: 1, responseSize: body.length },
            });
            return;
          }
          worker.terminate();
          resolve({ output: event.data, asked });
        };
        worker.postMessage({
          phase: "tests",
          code,
          requestName: "r",
          request: { method: "GET", url: "http://x", headers: [], body: "" },
          response: {
            code: 200,
            status: "OK",
            headers: [{ key: "Content-Type", value: "application/json" }],
            body: '{"id":7}',
            responseTime: 1,
            responseSize: 8,
          },
          environment: {},
          variables: {},
        });
      }),
    [workerUrl(), code],
  );
}

test("every library loads from its chunk and works in the worker", async () => {
  const { output } = await runInWorker(`
    const _ = require("lodash"), C = require("crypto-js"), moment = require("moment"), uuid = require("uuid");
    const Ajv = require("ajv"), xml2js = require("xml2js"), cheerio = require("cheerio");
    const parse = require("csv-parse/lib/sync"), tv4 = require("tv4");
    pm.test("lodash", () => pm.expect(_.get({ a: [1] }, "a[0]")).to.equal(1));
    pm.test("crypto-js", () => pm.expect(C.SHA256("a").toString()).to.have.lengthOf(64));
    pm.test("moment", () => pm.expect(moment.utc(0).year()).to.equal(1970));
    pm.test("uuid", () => pm.expect(uuid.v4()).to.match(/^[0-9a-f-]{36}$/));
    pm.test("ajv", () => pm.expect(new Ajv().validate({ type: "number" }, 1)).to.be.true);
    pm.test("xml2js", () => { let r; xml2js.parseString("<a>1</a>", (e, x) => { r = x; }); pm.expect(r).to.eql({ a: "1" }); });
    pm.test("cheerio", () => pm.expect(cheerio.load("<b>x</b>")("b").text()).to.equal("x"));
    pm.test("csv-parse", () => pm.expect(parse("a\\n1", { columns: true })).to.eql([{ a: "1" }]));
    pm.test("tv4", () => pm.expect(tv4.validate(1, { type: "number" })).to.be.true);
    pm.test("schema", () => pm.response.to.have.jsonSchema({ required: ["id"] }));
  `);
  assert.equal(output.error, null);
  assert.deepEqual(
    output.tests.filter((t) => !t.passed),
    [],
  );
  assert.equal(output.tests.length, 10);
});

test("pm.sendRequest asks the page and gets its answer", async () => {
  const { output, asked } = await runInWorker(`
    const res = await pm.sendRequest({ url: "http://api/ping", method: "POST", body: { mode: "raw", raw: "{}" } });
    pm.test("answer", () => pm.expect(res.json().echo).to.equal("http://api/ping"));
  `);
  assert.equal(output.error, null);
  assert.deepEqual(output.tests, [{ name: "answer", passed: true, error: null }]);
  assert.equal(asked[0].method, "POST");
});
