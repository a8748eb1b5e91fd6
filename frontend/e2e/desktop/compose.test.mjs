// Compose, send and inspect in the real window, through the real backend.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, test } from "node:test";
import { gzipSync } from "node:zlib";
import { By, until } from "selenium-webdriver";
import { launchApp } from "./harness.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

let app;
let server;
let base;

before(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (url.pathname === "/gzip") {
      res.writeHead(200, { "Content-Type": "application/json", "Content-Encoding": "gzip" });
      res.end(gzipSync(JSON.stringify({ compressed: true, items: [1, 2, 3] })));
    } else if (url.pathname === "/png") {
      res.writeHead(200, { "Content-Type": "image/png" });
      res.end(PNG);
    } else if (url.pathname === "/redirect") {
      res.writeHead(302, { Location: "/landed" });
      res.end();
    } else if (url.pathname === "/landed") {
      res.writeHead(200, { "Content-Type": "text/plain" });
      res.end("after the redirect");
    } else if (url.pathname === "/slow") {
      const timer = setTimeout(() => res.end("too late"), 20000);
      req.on("close", () => clearTimeout(timer));
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  app = await launchApp();
});

after(async () => {
  await app?.stop();
  server?.closeAllConnections?.();
  server?.close();
});

const byLabel = (label) => By.css(`[aria-label="${label}"]`);
const buttonNamed = (name) => By.xpath(`//button[normalize-space(.)="${name}" or @aria-label="${name}"]`);

async function send(url) {
  const d = app.driver;
  const field = await d.wait(until.elementLocated(byLabel("Request URL")), 20000);
  // Typing over a selection replaces the previous URL as a user would.
  await d.executeScript("arguments[0].focus(); arguments[0].select();", field);
  await field.sendKeys(url);
  await d.findElement(buttonNamed("Send")).click();
}

async function statusText() {
  const d = app.driver;
  const status = await d.wait(until.elementLocated(By.css('.vt-response [title="Status"]')), 20000);
  await d.wait(async () => /\d{3}/.test(await status.getText()), 20000);
  return status.getText();
}

async function responseText(pattern) {
  return app.driver.wait(async () => {
    const text = await app.driver.executeScript(
      "const el = document.querySelector('.vt-response'); return el ? el.innerText.replace(/\\u00a0/g, ' ') : '';",
    );
    return pattern.test(text) ? text : null;
  }, 20000);
}

test("a gzip response is shown decompressed", async () => {
  await send(`${base}/gzip`);
  assert.match(await statusText(), /200 OK/);
  await responseText(/"compressed": true/);
});

test("a PNG response is shown as an image", async () => {
  await send(`${base}/png`);
  assert.match(await statusText(), /200 OK/);
  const img = await app.driver.wait(until.elementLocated(By.css(".vt-response img")), 20000);
  assert.match(await img.getAttribute("src"), /^data:image\/png;base64,iVBORw0KGgo/);
});

test("a redirect is followed", async () => {
  await send(`${base}/redirect`);
  await responseText(/after the redirect/);
});

test("a slow request can be cancelled", async () => {
  await send(`${base}/slow`);
  const cancel = await app.driver.wait(until.elementLocated(buttonNamed("Cancel")), 20000);
  await cancel.click();
  await app.driver.wait(
    async () => (await app.driver.executeScript("return document.body.innerText")).includes("Request cancelled"),
    20000,
  );
  // The previous response stays on screen.
  await responseText(/after the redirect/);
  await app.driver.wait(until.elementLocated(buttonNamed("Send")), 20000);
});
