// Import and export through the real window's dialogs: a Bruno collection
// folder chosen with the select-folder dialog becomes a collection, and one
// exchange is written as HAR through the save dialog, without its
// credentials. Under --automation the dialogs answer with the paths in
// VANTORY_AUTOMATION_FOLDER_PATH and VANTORY_AUTOMATION_SAVE_PATH.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { launchApp } from "./harness.mjs";

let app;
let server;
let base;
const files = mkdtempSync(join(tmpdir(), "vantory-import-export-"));
const folder = join(files, "Shop API");
const harPath = join(files, "exchange.har");

function bru(name, seq, method, url) {
  return `meta {\n  name: ${name}\n  type: http\n  seq: ${seq}\n}\n\n${method} {\n  url: ${url}\n}\n`;
}

before(async () => {
  mkdirSync(join(folder, "users"), { recursive: true });
  writeFileSync(join(folder, "bruno.json"), JSON.stringify({ version: "1", name: "Shop API", type: "collection" }));
  writeFileSync(join(folder, "users", "List users.bru"), bru("List users", 1, "get", "http://a.test/users"));
  writeFileSync(join(folder, "Create order.bru"), bru("Create order", 2, "post", "http://a.test/orders"));
  server = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "application/json", "Set-Cookie": "sid=abc" }).end('{"ok":true}');
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  app = await launchApp({ env: { VANTORY_AUTOMATION_FOLDER_PATH: folder, VANTORY_AUTOMATION_SAVE_PATH: harPath } });
});

after(async () => {
  await app?.stop();
  server?.closeAllConnections?.();
  server?.close();
  rmSync(files, { recursive: true, force: true });
});

const byLabel = (label) => By.css(`[aria-label="${label}"]`);
const buttonNamed = (name) => By.xpath(`//button[normalize-space(.)="${name}" or @aria-label="${name}"]`);

async function waitForText(text) {
  const d = app.driver;
  try {
    await d.wait(async () => (await d.executeScript("return document.body.innerText")).includes(text), 20000);
  } catch {
    const shown = await d.executeScript("return document.body.innerText");
    assert.fail(`no "${text}" in the window, which shows:\n${shown.slice(-2500)}`);
  }
}

test("a Bruno collection folder chosen in the folder dialog becomes a collection", async () => {
  const d = app.driver;
  const button = await d.wait(until.elementLocated(byLabel("Import a Bruno collection folder")), 20000);
  await d.wait(until.elementIsEnabled(button), 10000);
  await button.click();
  await waitForText("Shop API");
  await waitForText("Create order");
});

test("one exchange is written as HAR through the save dialog, without credentials", async () => {
  const d = app.driver;
  const field = await d.wait(until.elementLocated(byLabel("Request URL")), 20000);
  await d.executeScript("arguments[0].focus(); arguments[0].select();", field);
  await field.sendKeys(`${base}/items?page=2`);
  await d.findElement(buttonNamed("Send")).click();
  await waitForText("200");
  const exportButton = await d.wait(until.elementLocated(byLabel("Export exchange as HAR")), 20000);
  await d.wait(until.elementIsVisible(exportButton), 5000);
  await exportButton.click();
  let text = "";
  await d.wait(
    () => {
      try {
        text = readFileSync(harPath, "utf8");
        return text.length > 0;
      } catch {
        return false;
      }
    },
    20000,
    "the HAR file was not written",
  );
  const [entry] = JSON.parse(text).log.entries;
  assert.equal(entry.request.url, `${base}/items?page=2`);
  assert.equal(entry.response.status, 200);
  assert.equal(entry.response.content.text, '{"ok":true}');
  assert.ok(!text.includes("sid=abc"), "the response's cookie is left out");
});
