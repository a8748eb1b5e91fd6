// Files in the real window: a binary body chosen with the file dialog reaches a
// local server byte for byte, a binary response is saved to a file with the
// bytes received, and open tabs with their drafts come back after a restart.
// Under --automation the file dialogs answer with the paths in
// VANTORY_AUTOMATION_OPEN_PATH and VANTORY_AUTOMATION_SAVE_PATH.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { launchApp } from "./harness.mjs";

const UPLOAD = randomBytes(3 * 1024 * 1024 + 5);
const DOWNLOAD = Buffer.concat([Buffer.from("%PDF-1.7\n\0\xff\xfe", "latin1"), randomBytes(70_000)]);

let app;
let server;
let base;
let received = null;
const files = mkdtempSync(join(tmpdir(), "vantory-editor-files-"));
const uploadPath = join(files, "upload.bin");
const savePath = join(files, "saved.pdf");

before(async () => {
  writeFileSync(uploadPath, UPLOAD);
  server = createServer((req, res) => {
    if (req.url === "/upload") {
      const chunks = [];
      req.on("data", (chunk) => chunks.push(chunk));
      req.on("end", () => {
        received = { method: req.method, type: req.headers["content-type"], body: Buffer.concat(chunks) };
        res.writeHead(200, { "Content-Type": "text/plain" }).end(`got ${received.body.length} bytes`);
      });
    } else if (req.url === "/report.pdf") {
      res.writeHead(200, { "Content-Type": "application/pdf" }).end(DOWNLOAD);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  app = await launchApp({
    env: { VANTORY_AUTOMATION_OPEN_PATH: uploadPath, VANTORY_AUTOMATION_SAVE_PATH: savePath },
  });
});

after(async () => {
  await app?.stop();
  server?.closeAllConnections?.();
  server?.close();
});

const byLabel = (label) => By.css(`[aria-label="${label}"]`);
const buttonNamed = (name) => By.xpath(`//button[normalize-space(.)="${name}" or @aria-label="${name}"]`);

async function typeUrl(url) {
  const d = app.driver;
  const field = await d.wait(until.elementLocated(byLabel("Request URL")), 20000);
  await d.executeScript("arguments[0].focus(); arguments[0].select();", field);
  await field.sendKeys(url);
}

async function waitForStatus(text) {
  const d = app.driver;
  await d.wait(
    async () => (await d.executeScript("return document.body.innerText")).includes(text),
    20000,
    `no "${text}" in the window`,
  );
}

test("a binary body chosen with the file dialog reaches the server byte for byte", async () => {
  const d = app.driver;
  await typeUrl(`${base}/upload`);
  await d.findElement(buttonNamed("HTTP method: GET")).click();
  await d.wait(until.elementLocated(By.xpath('//*[@role="menuitemradio"][normalize-space(.)="POST"]')), 5000).click();
  await d.findElement(By.xpath('//*[@role="tab"][starts-with(normalize-space(.), "Body")]')).click();
  await d.wait(until.elementLocated(By.xpath('//label[normalize-space(.)="Binary"]//input')), 5000).click();
  await d.wait(until.elementLocated(byLabel("Choose the file to send")), 5000).click();
  // The chosen file shows with its name.
  await d.wait(until.elementLocated(byLabel("Choose the file to send: upload.bin")), 10000);
  await d.findElement(buttonNamed("Send")).click();
  await waitForStatus(`got ${UPLOAD.length} bytes`);
  assert.equal(received.method, "POST");
  assert.equal(received.type, "application/octet-stream");
  assert.ok(received.body.equals(UPLOAD), "the bytes on the server are the file's");
});

test("Save response to file writes the bytes received", async () => {
  const d = app.driver;
  await typeUrl(`${base}/report.pdf`);
  await d.findElement(buttonNamed("HTTP method: POST")).click();
  await d.wait(until.elementLocated(By.xpath('//*[@role="menuitemradio"][normalize-space(.)="GET"]')), 5000).click();
  await d.findElement(buttonNamed("Send")).click();
  await waitForStatus("200");
  const save = await d.wait(until.elementLocated(byLabel("Save response to file")), 20000);
  await d.wait(until.elementIsVisible(save), 5000);
  await save.click();
  await d.wait(
    () => {
      try {
        return readFileSync(savePath).length === DOWNLOAD.length;
      } catch {
        return false;
      }
    },
    20000,
    "the response was not saved",
  );
  assert.ok(readFileSync(savePath).equals(DOWNLOAD), "the saved file holds the bytes received");
});

test("open tabs and their drafts come back after a restart", async () => {
  const d = app.driver;
  await typeUrl(`${base}/draft-kept?after=restart`);
  // Drafts are written shortly after the last keystroke.
  await d.sleep(1500);
  const env = app.env;
  const home = app.home;
  await app.stop();
  app = await launchApp({ home, env });
  const field = await app.driver.wait(until.elementLocated(byLabel("Request URL")), 20000);
  await app.driver.wait(
    async () => (await field.getAttribute("value")) === `${base}/draft-kept?after=restart`,
    20000,
    "the draft URL did not come back",
  );
});
