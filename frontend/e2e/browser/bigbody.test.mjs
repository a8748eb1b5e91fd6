// Response bodies in the page: drawn a few rows at a time by the body view,
// never the code editor. A big one searched in the format worker and moved
// through with the keys; a small one folded, wrapped and copied whole.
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
  await page.addInitScript(() => {
    window.__copied = [];
    window.vantory = { clipboardSetText: async (text) => (window.__copied.push(text), true) };
  });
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

test("a small JSON body: folded from the gutter, wrapped to the view's width, copied whole with Ctrl+A", async () => {
  await urlField().fill(`${api.url}/echo?long=${"x".repeat(400)}`);
  await page.getByRole("button", { name: "Send", exact: true }).click();
  await responsePane().getByTitle("Status").getByText("200 OK").waitFor();
  const view = responsePane().getByRole("textbox", { name: "Response body", exact: true });
  const unfolded = await rows("Response body");
  assert.equal(await page.locator(".monaco-editor").count(), 0);

  const headers = view.locator(".vt-big-text__row", { hasText: '"headers": {' });
  await headers.getByRole("button", { name: "Fold" }).click();
  const folded = await rows("Response body");
  assert.ok(
    folded.some((row) => /^\d+\| {2}"headers": \{…\},? \d+ rows$/.test(row)),
    folded.join("\n"),
  );
  await headers.getByRole("button", { name: "Unfold" }).click();
  assert.deepEqual(await rows("Response body"), unfolded);

  // The 400 characters of the query become several rows, the ones after the first unnumbered.
  await responsePane().getByRole("button", { name: "Wrap long lines" }).click();
  await view.and(page.locator('[data-wrap="true"]')).waitFor();
  const wrapped = await rows("Response body");
  assert.ok(wrapped.filter((row) => /^\|x+/.test(row)).length >= 2, wrapped.join("\n"));
  assert.ok(await view.evaluate((element) => element.scrollWidth <= element.clientWidth));

  await view.click();
  await page.keyboard.press("ControlOrMeta+A");
  await page.waitForFunction(() => window.__copied.length > 0);
  const [text] = await page.evaluate(() => window.__copied);
  assert.equal(text, JSON.stringify(JSON.parse(text), null, 2));
  assert.equal(JSON.parse(text).query.long, "x".repeat(400));
});
