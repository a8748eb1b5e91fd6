// A big response body in the page: drawn a few rows at a time by the big body
// view instead of the code editor, searched in the format worker, moved
// through with the keys.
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
  await page.goto(ui.url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await urlField().waitFor();
});

const urlField = () => page.getByRole("textbox", { name: "Request URL" });
const responsePane = () => page.getByRole("region", { name: "Response", exact: true }).last();

/** The drawn rows of the named view once all its rows are known, as "number|text". */
async function rows(name) {
  const view = responsePane().getByRole("textbox", { name, exact: true });
  await view.and(page.locator('[aria-busy="false"]')).waitFor();
  return view.evaluate((element) =>
    [...element.querySelectorAll(".vt-big-text__row")].map(
      (row) => `${row.children[0].textContent}|${row.children[1].textContent}`,
    ),
  );
}

test("a 3 MB JSON body: pretty rows drawn a screen at a time, searched, and moved through by keys", async () => {
  await urlField().fill(`${api.url}/json?bytes=3000000`);
  await page.getByRole("button", { name: "Send", exact: true }).click();
  await responsePane().getByTitle("Status").getByText("200 OK").waitFor();

  const first = await rows("Response body");
  assert.deepEqual(first.slice(0, 4), ["1|[", "2|  {", '3|    "id": 0,', '4|    "name": "item 0",']);
  assert.ok(first.length < 100, `${first.length} rows drawn`);
  assert.equal(await responsePane().locator(".monaco-editor").count(), 0);
  assert.equal(await responsePane().getByRole("button", { name: "Wrap long lines" }).isDisabled(), true);

  // The search runs in the worker; the current match is brought into view, its line numbered as Pretty lays it out.
  const view = responsePane().getByRole("textbox", { name: "Response body", exact: true });
  await view.click();
  await page.keyboard.press("ControlOrMeta+F");
  const search = responsePane().getByRole("search", { name: "Search in response body" });
  const input = search.getByRole("textbox", { name: "Search in response body" });
  await input.fill('"name": "item 30000"');
  await search.getByText("1 of 1").waitFor();
  const current = view.locator("mark.vt-search-match--current").first();
  await current.waitFor();
  const row = await current.evaluate((mark) => mark.closest(".vt-big-text__row").textContent);
  assert.equal(row, `${4 + 12 * 30000}    "name": "item 30000",`);
  await input.fill("item 1");
  await search.getByText("1 of 1000+").waitFor();
  await input.press("Escape");

  await view.focus();
  await page.keyboard.press("End");
  assert.equal((await rows("Response body")).at(-1).split("|")[1], "]");
  await page.keyboard.press("Home");
  assert.equal((await rows("Response body"))[0], "1|[");

  // Raw shows the body's one line split into rows; the continuations carry no number.
  await responsePane().getByRole("radio", { name: "Raw" }).click();
  const raw = await rows("Raw response body");
  assert.match(raw[0], /^1\|\[\{"id":0,"name":"item 0"/);
  assert.match(raw[1], /^\|/);
});
