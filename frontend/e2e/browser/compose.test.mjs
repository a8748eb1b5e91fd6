// Composing a request in the editor: params, headers, API-key auth and a JSON
// body sent to the local API's /echo, then filed into a collection through the
// save form and reopened after a reload.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, serveApi, serveUi } from "./harness.mjs";

let ui;
let api;
let browser;

before(async () => {
  ui = await serveUi();
  api = await serveApi();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  api?.close();
  ui?.close();
});

const BODY = '{"name":"Ada","tags":["x"]}';

/** The text Monaco draws for an editor, with its non-breaking spaces made plain. */
// The editor's text once it matches: after a reload the editor fills in a moment after its tab shows.
async function editorText(locator, pattern, ms = 10000) {
  const until = Date.now() + ms;
  for (;;) {
    const text = (await locator.locator(".view-lines").innerText()).replace(/\u00a0/g, " ");
    if (pattern.test(text) || Date.now() > until) return text;
    await new Promise((done) => setTimeout(done, 50));
  }
}

async function fillRow(pane, keyName, key, value) {
  await pane.getByRole("textbox", { name: keyName }).last().fill(key);
  // The empty row became the row; its value input is now the second to last.
  await pane.getByRole("textbox", { name: "Value" }).nth(-2).fill(value);
}

test("compose, send to /echo, save into a collection, reload and reopen", async () => {
  const { page } = browser;
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(ui.url);

  const url = page.getByRole("textbox", { name: "Request URL" });
  await url.waitFor();

  // Method and URL.
  await page.getByRole("button", { name: "HTTP method: GET" }).click();
  await page.getByRole("menuitemradio", { name: "POST" }).click();
  await url.fill(`${api.url}/echo`);

  const config = page.getByRole("tablist", { name: "Request configuration" });
  const pane = page.locator(".vt-config__pane");

  // Params, then headers (the Headers tab counts the enabled ones).
  await config.getByRole("tab", { name: "Params" }).click();
  await fillRow(pane, "Key", "page", "2");
  await config.getByRole("tab", { name: /^Headers/ }).click();
  await fillRow(pane, "Header", "X-Trace", "abc");
  assert.equal(await config.getByRole("tab", { name: /^Headers/ }).textContent(), "Headers(1)");

  // API key in a header (a custom header needs no special CORS allowance).
  await config.getByRole("tab", { name: "Authorization" }).click();
  await page.getByRole("button", { name: "Authorization type" }).click();
  await page.getByRole("menuitemradio", { name: "API Key" }).click();
  await pane.getByLabel("Value", { exact: true }).fill("k123");

  // JSON body, written into the code editor and beautified.
  await config.getByRole("tab", { name: "Body" }).click();
  await pane.getByRole("radio", { name: "JSON" }).check();
  // Monaco's input element is invisible; clicking its text area focuses it.
  await pane.getByRole("textbox", { name: "JSON body" }).waitFor({ state: "attached" });
  await pane.locator(".monaco-editor .view-lines").click();
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.insertText(BODY);
  // Closing brackets and quotes the editor added ahead of the caret.
  await page.keyboard.press("Shift+ControlOrMeta+End");
  await page.keyboard.press("Delete");
  await pane.getByRole("button", { name: "Beautify" }).click();
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".view-line")].some(
      (line) => line.textContent.replace(/\u00a0/g, " ") === '  "name": "Ada",',
    ),
  );

  // Send and read the echo.
  const echoed = page.waitForResponse(
    (response) => response.url().startsWith(`${api.url}/echo`) && response.request().method() === "POST",
  );
  await page.getByRole("button", { name: "Send", exact: true }).click();
  const echo = await (await echoed).json();
  assert.equal(echo.method, "POST");
  assert.deepEqual(echo.query, { page: "2" });
  assert.equal(echo.headers["x-trace"], "abc");
  assert.equal(echo.headers["x-api-key"], "k123");
  assert.equal(echo.headers["content-type"], "application/json");
  assert.deepEqual(JSON.parse(echo.body), JSON.parse(BODY));

  await page.waitForFunction(() =>
    [...document.querySelectorAll('[aria-label="Response"] .vt-big-text__line')].some((line) =>
      line.textContent.includes('"method": "POST"'),
    ),
  );

  // A collection to save into, then the save form.
  await page.getByRole("button", { name: "New Collection" }).click();
  await page.getByRole("textbox", { name: "Name" }).press("Enter");
  await page.getByRole("button", { name: "Save Request" }).click();
  const form = page.getByRole("form", { name: "Save request" });
  const name = form.getByPlaceholder("e.g. Get Users");
  assert.equal(await name.inputValue(), "");
  assert.equal(await form.getByRole("button", { name: "Save", exact: true }).isDisabled(), true);
  await name.fill("Echo test");
  await form.getByRole("button", { name: "Save", exact: true }).click();
  await form.waitFor({ state: "detached" });
  await page.getByRole("tab", { name: /Echo test/ }).waitFor();

  // The document is written 300 ms after the change; wait for it rather than for time.
  await page.waitForFunction(() => (localStorage.getItem("vantory-workspace") ?? "").includes("Echo test"));
  await page.reload();

  await page.getByRole("treeitem", { name: /Echo test/ }).click();
  await page.getByRole("tab", { name: /Echo test/ }).waitFor();
  // The params are the URL's query, shown in the URL field as they are sent.
  assert.equal(await page.getByRole("textbox", { name: "Request URL" }).inputValue(), `${api.url}/echo?page=2`);
  await page.getByRole("button", { name: "HTTP method: POST" }).waitFor();

  await config.getByRole("tab", { name: "Params" }).click();
  assert.deepEqual(
    await pane.getByRole("textbox", { name: "Key" }).evaluateAll((inputs) => inputs.map((i) => i.value)),
    ["page", ""],
  );
  await config.getByRole("tab", { name: /^Headers/ }).click();
  assert.deepEqual(
    await pane.getByRole("textbox", { name: "Header" }).evaluateAll((inputs) => inputs.map((i) => i.value)),
    ["X-Trace", ""],
  );
  await config.getByRole("tab", { name: "Authorization" }).click();
  assert.equal(await page.getByRole("button", { name: "Authorization type" }).innerText(), "API Key");
  assert.equal(await pane.getByLabel("Value", { exact: true }).inputValue(), "k123");
  await config.getByRole("tab", { name: "Body" }).click();
  assert.equal(await pane.getByRole("radio", { name: "JSON" }).isChecked(), true);
  assert.match(await editorText(pane, /"name": "Ada"/), /"name": "Ada"/);
  assert.deepEqual(errors, []);
});
