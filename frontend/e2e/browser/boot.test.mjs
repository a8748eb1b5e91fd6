import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, serveUi } from "./harness.mjs";

let ui;
let browser;

before(async () => {
  ui = await serveUi();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  ui?.close();
});

test("the built UI starts in an ordinary browser without a backend", async () => {
  const errors = [];
  browser.page.on("pageerror", (e) => errors.push(e.message));
  await browser.page.goto(ui.url);
  await browser.page.waitForSelector("#root *");
  assert.equal(await browser.page.evaluate(() => typeof window.vantory), "undefined");
  assert.deepEqual(errors, []);
});
