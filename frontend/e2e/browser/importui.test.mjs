// Requests in and out of the editor: a cURL command pasted into the URL field
// or typed into the "Import cURL" dialog fills the tab; the Code snippet
// dialog and "Copy as cURL" put code on the clipboard. The clipboard is the
// shell's function, stood in for by one that keeps what it was given.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, serveApi, serveUi } from "./harness.mjs";

let ui;
let api;
let browser;
let page;

before(async () => {
  ui = await serveUi();
  api = await serveApi();
  browser = await launchBrowser();
  page = browser.page;
  await page.addInitScript(() => {
    window.__copied = [];
    window.vantory = { clipboardSetText: async (text) => (window.__copied.push(text), true) };
  });
  await page.goto(ui.url);
  await urlField().waitFor();
});

after(async () => {
  await browser?.close();
  api?.close();
  ui?.close();
});

const urlField = () => page.getByRole("textbox", { name: "Request URL" });
const copied = () => page.evaluate(() => window.__copied.slice());
const sendMenu = async (entry) => {
  await page.getByRole("button", { name: "More send options" }).click();
  await page.getByRole("menuitem", { name: entry }).click();
};

/**
 * A paste as the browser delivers it, with the text on the event's clipboard
 * data; gives back whether the page kept the text from being inserted.
 */
async function paste(locator, text) {
  return locator.evaluate((element, value) => {
    const data = new DataTransfer();
    data.setData("text/plain", value);
    element.focus();
    const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    element.dispatchEvent(event);
    return event.defaultPrevented;
  }, text);
}

/** Waits until Monaco draws text matching `pattern` in the editor named `label`. */
async function editorShows(label, pattern) {
  await page.waitForFunction(
    ([name, source]) => {
      const input = document.querySelector(`[aria-label="${name}"]`);
      const lines = input?.closest(".monaco-editor")?.querySelector(".view-lines");
      return new RegExp(source).test((lines?.textContent ?? "").replace(/\u00a0/g, " "));
    },
    [label, pattern.source],
  );
}

/** Waits until the response body view draws rows matching `pattern`. */
async function responseShows(pattern) {
  await page.waitForFunction((source) => {
    const view = document.querySelector('.vt-response [aria-label="Response body"]');
    const text = [...(view?.querySelectorAll(".vt-big-text__line") ?? [])].map((line) => line.textContent).join("\n");
    return new RegExp(source).test(text);
  }, pattern.source);
}

test("a cURL command pasted into the URL field fills the request and sends", async () => {
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const command = `curl -X PUT '${api.url}/echo?page=2' \\\n  -H 'X-Trace: abc' \\\n  -H 'Authorization: Bearer tok' \\\n  --data-raw '{"name":"Ada"}'`;
  assert.equal(await paste(urlField(), command), true);

  await page.getByText("Imported from cURL: PUT, 1 header, Bearer token, JSON body").waitFor();
  // The query stays in the URL: the params are its rows.
  assert.equal(await urlField().inputValue(), `${api.url}/echo?page=2`);
  await page.getByRole("button", { name: "HTTP method: PUT" }).waitFor();
  const config = page.getByRole("tablist", { name: "Request configuration" });
  assert.equal(await config.getByRole("tab", { name: /^Headers/ }).textContent(), "Headers(1)");

  // The imported request goes out as the command described it.
  await page.getByRole("button", { name: "Send", exact: true }).click();
  await responseShows(/"method": "PUT"/);
  await responseShows(/"page": "2"/);
  await responseShows(/"x-trace": "abc"/);
  // Authorisation and body as the command gave them.
  await config.getByRole("tab", { name: "Authorization" }).click();
  assert.equal(await page.getByRole("button", { name: "Authorization type" }).innerText(), "Bearer Token");
  await config.getByRole("tab", { name: "Body" }).click();
  await editorShows("JSON body", /\{ *"name": "Ada" *\}/);

  // Text that is no cURL command is left to the browser to insert.
  assert.equal(await paste(urlField(), "curlx https://example.invalid"), false);
  assert.deepEqual(errors, []);
});

test("the Import cURL dialog imports with Ctrl+Enter and stays open after a failure", async () => {
  await sendMenu("Import from cURL…");
  const dialog = page.getByRole("dialog", { name: "Import cURL" });
  const field = dialog.getByRole("textbox", { name: "cURL command" });
  assert.equal(await field.evaluate((element) => element === document.activeElement), true);
  assert.equal(await dialog.getByRole("button", { name: "Import" }).isDisabled(), true);

  await field.fill("curl -X TRACE https://example.invalid");
  await field.press("Control+Enter");
  await page.getByText("Could not read cURL command: Unsupported HTTP method TRACE").waitFor();
  assert.equal(await field.inputValue(), "curl -X TRACE https://example.invalid");

  await field.fill(`curl -G '${api.url}/echo' -d a=1 -d b=2`);
  await field.press("Control+Enter");
  await dialog.waitFor({ state: "detached" });
  assert.equal(await urlField().inputValue(), `${api.url}/echo?a=1&b=2`);
  await page.getByRole("button", { name: "HTTP method: GET" }).waitFor();

  // Ctrl+Enter in the dialog imported; it sent nothing (history holds only the first test's send).
  await page.getByRole("button", { name: "History" }).click();
  assert.equal(await page.locator(".vt-history__entry").count(), 1);
  await page.getByRole("button", { name: "Collections" }).click();
});

test("the Code snippet dialog shows the request as code, remembers the target and copies", async () => {
  // A URL typed without a query leaves no params: the rows are the URL's query.
  await urlField().fill("{{baseUrl}}/users");
  await page.getByRole("button", { name: "Generate code snippet" }).click();
  const dialog = page.getByRole("dialog", { name: "Code snippet" });
  const nav = dialog.getByRole("navigation", { name: "Languages" });
  assert.equal(await nav.getByRole("button", { name: "cURL", exact: true }).getAttribute("aria-current"), "true");
  await editorShows("cURL code", /curl --location --request GET '\{\{baseUrl\}\}\/users/);

  await nav.getByRole("button", { name: "HTTPie" }).click();
  await editorShows("HTTPie code", /http --follow GET/);
  await dialog.getByRole("button", { name: "Copy code" }).click();
  await dialog.getByRole("button", { name: "Copied" }).waitFor();
  assert.match((await copied()).at(-1), /^http --follow GET '\{\{baseUrl\}\}\/users'/);

  await dialog.getByRole("switch", { name: "Use environment values" }).click();
  await dialog.getByText("(keeps {{variables}})").waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });

  // Reopened from the send menu, on the target chosen before.
  await sendMenu("Generate code…");
  assert.equal(await nav.getByRole("button", { name: "HTTPie" }).getAttribute("aria-current"), "true");
  await page.keyboard.press("Escape");

  await sendMenu("Copy as cURL");
  await page.getByText("Copied request as cURL").waitFor();
  assert.equal((await copied()).at(-1), "curl --location --request GET '{{baseUrl}}/users'");
});

test("Import outside the desktop app says where it works", async () => {
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await page.getByText("Importing files is only available in the desktop app.").waitFor();
  await page.getByRole("button", { name: "APIs" }).click();
  await page.getByText("Import an OpenAPI or Swagger file to create a collection from it.").waitFor();
});
