import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { callInApp, launchApp } from "./harness.mjs";

let app;
let server;
let base;

before(async () => {
  server = createServer((req, res) => {
    if (req.url === "/slow") {
      res.writeHead(200, { "Content-Type": "text/plain" });
      const timer = setInterval(() => res.write("."), 100);
      req.on("close", () => clearInterval(timer));
      return;
    }
    res.writeHead(200, { "Content-Type": "application/json", "Set-Cookie": "seen=1; HttpOnly" });
    res.end(JSON.stringify({ method: req.method, url: req.url, agent: req.headers["user-agent"] }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  app = await launchApp();
});

after(async () => {
  await app?.stop();
  server?.close();
  server?.closeAllConnections?.();
});

test("the window shows the embedded page with the bound object", async () => {
  const info = await app.driver.executeScript(
    "return { href: location.href, methods: Object.keys(window.vantory.App).length, hasRoot: !!document.getElementById('root') }",
  );
  assert.equal(info.href, "app://localhost/");
  assert.equal(info.methods, 44); // every bound method of the contract
  assert.equal(info.hasRoot, true);
  const missing = await app.driver.executeAsyncScript(
    "const done = arguments[0]; fetch('/no/such/file.js').then((r) => done(r.status), (e) => done(String(e)));",
  );
  assert.equal(missing, 404);
});

test("SendHttpRequest goes through the real backend", async () => {
  const { result, error } = await callInApp(app.driver, "SendHttpRequest", {
    id: "smoke-1",
    method: "post",
    url: `${base}/hello?x=1`,
    headers: [],
    body: "",
    formFields: [],
    timeoutMs: 5000,
    followRedirects: true,
    verifySsl: true,
  });
  assert.equal(error, undefined);
  assert.equal(result.status, 200);
  assert.deepEqual(JSON.parse(result.body), { method: "POST", url: "/hello?x=1", agent: "Vantory/0.1" });
  assert.equal(result.cookies[0].name, "seen");
  assert.equal(result.cookies[0].httpOnly, true);
});

test("a bound method's error reaches the page as an Error with the backend's message", async () => {
  const { error } = await callInApp(app.driver, "SendHttpRequest", { url: "ftp://x/" });
  assert.equal(error, 'unsupported protocol "ftp": use http or https');
  const bad = await callInApp(app.driver, "CancelHttpRequest", 42);
  assert.equal(bad.error, "argument 1 must be a string");
});

test("a cancel from the page stops a slow send", async () => {
  const outcome = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const App = window.vantory.App;
     const pending = App.SendHttpRequest({ id: "slow-1", url: arguments[0], timeoutMs: 20000, followRedirects: true, verifySsl: true });
     setTimeout(() => App.CancelHttpRequest("slow-1"), 300);
     pending.then((r) => done("finished " + r.status), (e) => done(e.message));`,
    `${base}/slow`,
  );
  assert.equal(outcome, "request cancelled");
});

test("string answers arrive exactly, in one piece or several, and bad UTF-8 is replaced", async () => {
  const dir = join(app.home, ".config", "Vantory", "workspaces");
  mkdirSync(dir, { recursive: true });
  // Quotes, backslashes, controls as JSON escapes, two- to four-byte characters,
  // and the bridge's own mark characters; about 18 MiB, so more than one piece of 8 MiB.
  const unit = '{"q":"\\"a\\\\b","u":"\\u0000","t":"café € 𝄞 \u0001\u0002"}\n';
  const big = unit.repeat(Math.ceil((18 * 1024 * 1024) / Buffer.byteLength(unit)));
  writeFileSync(join(dir, "bridge-big.json"), big);
  writeFileSync(join(dir, "bridge-small.json"), unit);
  writeFileSync(join(dir, "bridge-bad.json"), Buffer.from([0x7b, 0xff, 0x7d]));
  const sha = (text) => createHash("sha256").update(text, "utf8").digest("hex");
  for (const [key, want] of [
    ["bridge-big", big],
    ["bridge-small", unit],
    ["bridge-bad", "{\ufffd}"],
  ]) {
    const got = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.vantory.App.LoadWorkspaceFile(arguments[0]).then(async (text) => {
         const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
         done({ length: text.length, sha: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("") });
       }, (e) => done({ error: String(e) }));`,
      key,
    );
    assert.deepEqual(got, { length: want.length, sha: sha(want) }, key);
  }
});
