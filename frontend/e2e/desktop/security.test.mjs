// Only the app's own page reaches the backend, and nothing a file, a response or
// a script holds can act: in the real window, with a local server that counts
// every request it gets. Drops go over the X server as a file manager's would.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { callInApp, dropOnWindow, launchApp, useFakeBrowser } from "./harness.mjs";

let app;
let server;
let base;
const hits = new Map();
const hitsOf = (prefix) => [...hits.entries()].filter(([path]) => path.startsWith(prefix));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const PREVIEW_HTML = (origin) => `<!DOCTYPE html>
<html><head>
  <link rel="stylesheet" href="${origin}/remote/style.css">
  <link rel="prefetch" href="${origin}/remote/prefetch">
  <meta http-equiv="refresh" content="0;url=${origin}/remote/refresh">
  <style>
    @import url("${origin}/remote/import.css");
    @font-face { font-family: X; src: url("${origin}/remote/font.woff"); }
    body { font-family: X; background: url("${origin}/remote/background.png"); }
  </style>
  <script src="${origin}/remote/script.js"></script>
</head><body>
  <h1>Preview body</h1>
  <img src="${origin}/remote/image.png" alt="">
  <iframe src="${origin}/remote/frame"></iframe>
  <object data="${origin}/remote/object"></object>
  <video poster="${origin}/remote/poster.png" src="${origin}/remote/video.mp4"></video>
</body></html>`;

// The checks a script runs on what it can reach; each answers "blocked" or what got through.
const SCRIPT_CHECKS = (origin) => `
const attempt = async (work) => { try { await work(); return "reached"; } catch (e) { return "blocked"; } };
const viaFetch = await attempt(() => fetch("${origin}/leak/fetch?key=" + pm.environment.get("apiKey")));
const viaXhr = await attempt(() => new Promise((resolve, reject) => {
  const xhr = new XMLHttpRequest();
  xhr.open("GET", "${origin}/leak/xhr");
  xhr.onload = resolve;
  xhr.onerror = reject;
  xhr.send();
}));
const viaImport = await attempt(() => import("${origin}/leak/module.js"));
const viaSocket = await attempt(() => new Promise((resolve, reject) => {
  const socket = new WebSocket("${origin.replace("http", "ws")}/leak/socket");
  socket.onopen = resolve;
  socket.onerror = reject;
}));
const sent = await pm.sendRequest("${origin}/via-engine");
pm.test("fetch is blocked", () => pm.expect(viaFetch).to.equal("blocked"));
pm.test("XMLHttpRequest is blocked", () => pm.expect(viaXhr).to.equal("blocked"));
pm.test("import of remote code is blocked", () => pm.expect(viaImport).to.equal("blocked"));
pm.test("WebSocket is blocked", () => pm.expect(viaSocket).to.equal("blocked"));
pm.test("storage and channels are gone", () =>
  pm.expect([typeof indexedDB, typeof caches, typeof BroadcastChannel]).to.deep.equal(["undefined", "undefined", "undefined"]));
pm.test("pm.sendRequest goes through the engine", () => pm.expect(sent.json().via).to.equal("engine"));
`;

function collection(origin) {
  return {
    info: { name: "Dropped Orders", schema: "https://schema.getpostman.com/json/collection/v2.1.0/collection.json" },
    item: [
      {
        name: "Script check",
        request: { method: "GET", url: `${origin}/target` },
        event: [{ listen: "test", script: { type: "text/javascript", exec: SCRIPT_CHECKS(origin).split("\n") } }],
      },
    ],
  };
}

before(async () => {
  server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    hits.set(path, (hits.get(path) ?? 0) + 1);
    if (path === "/page.html") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(PREVIEW_HTML(base));
    } else if (path === "/via-engine" || path === "/target") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ via: "engine" }));
    } else {
      res.writeHead(200, { "Content-Type": "text/plain" });
      res.end("reached");
    }
  });
  server.on("upgrade", (req, socket) => {
    hits.set(req.url, (hits.get(req.url) ?? 0) + 1);
    socket.destroy();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  const home = mkdtempSync(join(tmpdir(), "vantory-home-"));
  useFakeBrowser(home);
  app = await launchApp({ home });
  await app.driver.wait(until.elementLocated(By.xpath('//button[normalize-space(.)="New Collection"]')), 20000);
});

after(async () => {
  await app?.stop();
  server?.closeAllConnections?.();
  server?.close();
});

const byLabel = (label) => By.css(`[aria-label="${label}"]`);
const buttonNamed = (name) => By.xpath(`//button[normalize-space(.)="${name}" or @aria-label="${name}"]`);
const bodyText = () => app.driver.executeScript("return document.body.innerText");

test("a navigation attempt leaves the app in place, and no other frame or page reaches the bridge", async () => {
  const d = app.driver;
  await d.executeScript(
    `location.href = arguments[0] + "/away";
     window.open(arguments[0] + "/popup");
     const frame = document.createElement("iframe");
     frame.src = arguments[0] + "/framed";
     document.body.appendChild(frame);`,
    base,
  );
  await sleep(1500);
  assert.equal(await d.executeScript("return location.href"), "app://localhost/");
  assert.deepEqual([...hitsOf("/away"), ...hitsOf("/popup"), ...hitsOf("/framed")], []);

  // A frame of the app's own origin has no bridge, and its messages are not calls.
  await d.executeScript(
    `window.__replies = 0;
     window.addEventListener("message", (e) => { if (e.data && e.data.kind === "reply" && e.data.id === 4242) window.__replies++; });
     const frame = document.createElement("iframe");
     frame.id = "child";
     frame.srcdoc = "<p>child</p>";
     document.body.appendChild(frame);`,
  );
  const child = await d.wait(until.elementLocated(By.id("child")), 5000);
  await d.switchTo().frame(child);
  const inChild = await d.executeScript(
    `const call = { tag: "vantory-bridge", kind: "call", id: 4242, method: "SaveWorkspaceFile", args: '["forged", "{}"]' };
     parent.postMessage(call, "*");
     window.postMessage(call, "*");
     return [typeof window.vantory, typeof window.webkit];`,
  );
  await d.switchTo().defaultContent();
  assert.deepEqual(inChild, ["undefined", "undefined"]);
  await sleep(1000);
  assert.equal(await d.executeScript("return window.__replies"), 0);
  assert.equal(existsSync(join(app.home, ".config", "Vantory", "workspaces", "forged.json")), false);
  // The page itself still has the bridge, and the page's own world never sees the handler.
  assert.equal(await d.executeScript("return typeof window.webkit"), "undefined");
  assert.equal((await callInApp(d, "LoadWorkspace")).error, undefined);
});

test("a link the user clicks opens in the default browser; a script's click opens nothing", async () => {
  const opened = join(app.home, "opened.txt");
  const d = app.driver;
  await d.executeScript(
    `for (const [id, target] of [["blank", "_blank"], ["plain", ""], ["scripted", ""]]) {
       const a = document.createElement("a");
       a.id = id;
       a.href = arguments[0] + "/clicked/" + id;
       if (target) a.target = target;
       a.textContent = id;
       a.style = "position:fixed;top:" + (10 + 30 * document.querySelectorAll("a[id]").length) + "px;left:10px;z-index:99999";
       document.body.appendChild(a);
     }
     document.getElementById("scripted").click();`,
    base,
  );
  await d.findElement(By.id("blank")).click();
  await d.findElement(By.id("plain")).click();
  await d.wait(() => existsSync(opened) && readFileSync(opened, "utf8").split("\n").filter(Boolean).length >= 2, 10000);
  await sleep(500);
  assert.deepEqual(readFileSync(opened, "utf8").split("\n").filter(Boolean).sort(), [
    `${base}/clicked/blank`,
    `${base}/clicked/plain`,
  ]);
  assert.equal(await d.executeScript("return location.href"), "app://localhost/");
  assert.deepEqual(hitsOf("/clicked"), []);
  await d.executeScript(
    'document.querySelectorAll("a[id]").forEach((a) => a.remove()); document.getElementById("child")?.remove();',
  );
});

test("a dropped link does nothing", async () => {
  const outcome = await dropOnWindow(`${base}/dropped-link`);
  assert.equal(outcome.success, false);
  await sleep(1000);
  assert.equal(await app.driver.executeScript("return location.href"), "app://localhost/");
  assert.deepEqual(hitsOf("/dropped-link"), []);
  assert.doesNotMatch(await bodyText(), /dropped-link/);
});

test("an HTML preview loads nothing until remote images are allowed, and then images only", async () => {
  const d = app.driver;
  const field = await d.wait(until.elementLocated(byLabel("Request URL")), 20000);
  await d.executeScript("arguments[0].focus(); arguments[0].select();", field);
  await field.sendKeys(`${base}/page.html`);
  await d.findElement(buttonNamed("Send")).click();
  await d.wait(() => hits.get("/page.html") === 1, 20000);
  const bodyTab = By.xpath(
    '//*[contains(@class, "vt-response")]//*[@role="tab"][starts-with(normalize-space(.), "Body")]',
  );
  await (await d.wait(until.elementLocated(bodyTab), 20000)).click();
  const preview = await d.wait(
    until.elementLocated(By.xpath('//*[@role="radio"][normalize-space(.)="Preview"]')),
    20000,
  );
  await d.wait(until.elementIsVisible(preview), 20000);
  await preview.click();
  const frame = await d.wait(until.elementLocated(By.css('iframe[title="Response preview"]')), 20000);
  await d.switchTo().frame(frame);
  await d.wait(
    async () => (await d.executeScript("return document.body ? document.body.innerText : ''")).includes("Preview body"),
    10000,
  );
  await d.switchTo().defaultContent();
  await sleep(1500);
  assert.deepEqual(hitsOf("/remote"), [], "the preview fetched nothing");

  await d.findElement(By.css('[role="switch"][aria-label="Load remote resources"]')).click();
  await d.wait(() => hits.has("/remote/image.png"), 10000);
  await sleep(1500);
  const loaded = hitsOf("/remote").map(([path]) => path);
  assert.ok(
    loaded.every((path) => path.endsWith(".png")),
    `only images load: ${loaded.join(", ")}`,
  );
});

test("a dropped collection file imports through the import flow", async () => {
  const file = join(app.home, "Dropped Orders.postman_collection.json");
  writeFileSync(file, JSON.stringify(collection(base)));
  const outcome = await dropOnWindow(`file://${encodeURI(file)}`);
  assert.deepEqual(outcome, { accepted: true, finished: true, success: true });
  const d = app.driver;
  await d.wait(async () => /Dropped Orders/.test(await bodyText()), 20000);
  const saved = join(app.home, ".config", "Vantory", "workspace.json");
  await d.wait(() => existsSync(saved) && readFileSync(saved, "utf8").includes("Dropped Orders"), 20000);
});

test("a script's fetch fails while pm.sendRequest works", async () => {
  const d = app.driver;
  const entry = await d.wait(until.elementLocated(By.xpath('//*[normalize-space(.)="Script check"]')), 20000);
  await entry.click();
  await d.wait(until.elementLocated(buttonNamed("Send")), 20000);
  await d.findElement(buttonNamed("Send")).click();
  const tests = await d.wait(
    until.elementLocated(By.xpath('//*[@role="tab"][starts-with(normalize-space(.), "Test Results")]')),
    20000,
  );
  await d.wait(async () => /\(\d\/6\)/.test(await tests.getText()), 20000);
  await tests.click();
  const results = await d.executeScript("return document.querySelector('.vt-response').innerText");
  assert.match(await tests.getText(), /\(6\/6\)/, results);
  assert.deepEqual(hitsOf("/leak"), [], "nothing left the worker");
  assert.equal(hits.get("/via-engine"), 1);
});
