// The request editor and the response viewer as a user works them: the URL
// and its Params rows kept as one, a GraphQL body on the wire, history
// searched and reopened, and the JSON body filtered and searched.
import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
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
});

after(async () => {
  await browser?.close();
  ui?.close();
  api?.close();
});

beforeEach(async () => {
  // A fresh page: the workspace of the previous test is forgotten.
  await page.goto(ui.url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await urlField().waitFor();
});

const urlField = () => page.getByRole("textbox", { name: "Request URL" });
const config = () => page.getByRole("tablist", { name: "Request configuration" });
const configPane = () => page.locator(".vt-config__pane");
const responsePane = () => page.getByRole("region", { name: "Response", exact: true }).last();
const values = (locator) => locator.evaluateAll((inputs) => inputs.map((input) => input.value));

/** Clicks Send and returns the JSON the API's /echo received. */
async function sendToEcho() {
  const echoed = page.waitForResponse((response) => response.url().startsWith(`${api.url}/echo`));
  await page.getByRole("button", { name: "Send", exact: true }).click();
  return (await echoed).json();
}

async function chooseMethod(method) {
  await page.getByRole("button", { name: /^HTTP method: / }).click();
  await page.getByRole("menuitemradio", { name: method, exact: true }).click();
}

/** Replaces the text of the named Monaco editor with `text`. */
async function typeInEditor(name, text) {
  const box = page.getByRole("textbox", { name });
  await box.waitFor({ state: "attached" });
  await box.locator("xpath=ancestor::div[contains(@class,'monaco-editor')]").locator(".view-lines").click();
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.insertText(text);
  // Closing brackets the editor added ahead of the caret.
  await page.keyboard.press("Shift+ControlOrMeta+End");
  await page.keyboard.press("Delete");
}

test("the URL's query and the Params rows follow each other, and the URL goes out as shown", async () => {
  await urlField().fill(`${api.url}/echo?page=2&tag=a&tag=b&empty=#top`);
  await config().getByRole("tab", { name: "Params" }).click();
  const keys = configPane().getByRole("textbox", { name: "Key" });
  const rowValues = configPane().getByRole("textbox", { name: "Value" });
  assert.deepEqual(await values(keys), ["page", "tag", "tag", "empty", ""]);
  assert.deepEqual(await values(rowValues), ["2", "a", "b", "", ""]);

  // A row edited, one switched off, one added: the URL follows, the fragment stays last.
  await rowValues.nth(0).fill("3");
  await configPane().getByRole("checkbox", { name: "Enable empty" }).uncheck();
  await keys.last().fill("q");
  await rowValues.nth(-2).fill("x y");
  assert.equal(await urlField().inputValue(), `${api.url}/echo?page=3&tag=a&tag=b&q=x y#top`);
  // The switched-off row stays in the table, out of the URL.
  assert.deepEqual(await values(keys), ["page", "tag", "tag", "empty", "q", ""]);
  const sent = page.waitForRequest((request) => request.url().startsWith(`${api.url}/echo?`));
  await page.getByRole("button", { name: "Send", exact: true }).click();
  assert.equal((await sent).url(), `${api.url}/echo?page=3&tag=a&tag=b&q=x%20y`);
  await responsePane().getByTitle("Status").getByText("200 OK").waitFor();

  // A path variable gets its own table and is filled in at send time.
  await urlField().fill(`${api.url}/users/:id?page=3`);
  const path = configPane().getByRole("region", { name: "Path Variables" });
  assert.deepEqual(await values(path.getByRole("textbox", { name: "Key" })), ["id"]);
  await path.getByRole("textbox", { name: "Value" }).fill("7");
  const wire = page.waitForRequest((request) => request.url().startsWith(`${api.url}/users/`));
  await page.getByRole("button", { name: "Send", exact: true }).click();
  assert.equal((await wire).url(), `${api.url}/users/7?page=3`);
});

test("a GraphQL body goes out as the standard JSON POST", async () => {
  await chooseMethod("POST");
  await urlField().fill(`${api.url}/echo`);
  await config().getByRole("tab", { name: "Body" }).click();
  await configPane().getByRole("radio", { name: "GraphQL" }).check();
  await typeInEditor("GraphQL query", "query User($id: ID!) { user(id: $id) { name } }");
  await typeInEditor("GraphQL variables", '{"id": "42"}');

  const echo = await sendToEcho();
  assert.equal(echo.method, "POST");
  assert.equal(echo.headers["content-type"], "application/json");
  assert.deepEqual(JSON.parse(echo.body), {
    query: "query User($id: ID!) { user(id: $id) { name } }",
    variables: { id: "42" },
  });
});

test("history is searched and an entry reopens the whole request", async () => {
  await chooseMethod("PUT");
  await urlField().fill(`${api.url}/echo?kind=kept`);
  await config()
    .getByRole("tab", { name: /^Headers/ })
    .click();
  await configPane().getByRole("textbox", { name: "Header" }).last().fill("X-Trace");
  await configPane().getByRole("textbox", { name: "Value" }).nth(-2).fill("abc");
  await config().getByRole("tab", { name: "Body" }).click();
  await configPane().getByRole("radio", { name: "JSON" }).check();
  await typeInEditor("JSON body", '{"kept": true}');
  await sendToEcho();

  // A second request, so the search has something to leave out.
  await page.getByRole("button", { name: "New request tab" }).click();
  await urlField().fill(`${api.url}/echo?kind=other`);
  await sendToEcho();

  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "History" }).click();
  const history = page.getByRole("region", { name: "History" });
  await history.getByRole("searchbox", { name: "Search history" }).fill("kind=kept");
  const entries = history.locator(".vt-history__entry");
  await page.waitForFunction(() => document.querySelectorAll(".vt-history__entry").length === 1);
  assert.equal(await entries.first().getAttribute("title"), `${api.url}/echo?kind=kept`);

  // Reopened: method, URL, rows, headers and body come back.
  await entries.first().click();
  await page.getByRole("button", { name: "HTTP method: PUT" }).waitFor();
  assert.equal(await urlField().inputValue(), `${api.url}/echo?kind=kept`);
  await config().getByRole("tab", { name: "Params" }).click();
  assert.deepEqual(await values(configPane().getByRole("textbox", { name: "Key" })), ["kind", ""]);
  await config()
    .getByRole("tab", { name: /^Headers/ })
    .click();
  assert.deepEqual(await values(configPane().getByRole("textbox", { name: "Header" })), ["X-Trace", ""]);
  await config().getByRole("tab", { name: "Body" }).click();
  assert.equal(await configPane().getByRole("radio", { name: "JSON" }).isChecked(), true);
  const again = await sendToEcho();
  assert.equal(again.method, "PUT");
  assert.equal(again.headers["x-trace"], "abc");
  assert.deepEqual(JSON.parse(again.body), { kept: true });
});

/** Waits until the response body view draws rows matching `pattern`; gives their text back, a line per row. */
async function responseText(pattern) {
  const handle = await page.waitForFunction((source) => {
    const view = document.querySelector('.vt-response [aria-label="Response body"]');
    const text = [...(view?.querySelectorAll(".vt-big-text__line") ?? [])].map((line) => line.textContent).join("\n");
    return new RegExp(source).test(text) ? text : null;
  }, pattern.source);
  return handle.jsonValue();
}

test("a JSONPath filter narrows the JSON body, and Ctrl+F searches it", async () => {
  await urlField().fill(`${api.url}/json?bytes=300`);
  await page.getByRole("button", { name: "Send", exact: true }).click();
  await responsePane().getByTitle("Status").getByText("200 OK").waitFor();
  await responseText(/"name": "item 0"/);

  const filter = responsePane().getByRole("textbox", { name: "Filter with JSONPath" });
  await filter.fill("$[*].name");
  await responsePane()
    .getByRole("status")
    .getByText(/^\d+ matches$/)
    .waitFor();
  const filtered = await responseText(/"item 1"/);
  assert.doesNotMatch(filtered, /"nested"/);
  await filter.fill("$[?(@.id >)]");
  await responsePane()
    .getByRole("alert")
    .getByText(/^Invalid JSONPath: /)
    .waitFor();
  await filter.fill("");
  await responseText(/"nested"/);

  // Ctrl+F in the body opens the body's own search; Enter steps through the matches.
  await responsePane().getByRole("textbox", { name: "Response body", exact: true }).click();
  await page.keyboard.press("ControlOrMeta+F");
  const search = responsePane().getByRole("search", { name: "Search in response body" });
  const input = search.getByRole("textbox", { name: "Search in response body" });
  await page.waitForFunction(() => document.activeElement?.getAttribute("placeholder") === "Search in body");
  await input.fill("item 1");
  await search.getByText(/^1 of \d+$/).waitFor();
  const total = Number((await search.getByText(/^1 of \d+$/).innerText()).split(" of ")[1]);
  assert.ok(total >= 1);
  await input.press("Enter");
  await search.getByText(total > 1 ? `2 of ${total}` : `1 of ${total}`).waitFor();
  await input.fill("no such text");
  await search.getByText("No results").waitFor();
  await input.press("Escape");
  await search.waitFor({ state: "detached" });
});
