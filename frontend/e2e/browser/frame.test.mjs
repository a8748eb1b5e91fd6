// The frame in a plain browser: the collection tree and its actions, the
// workspace surviving a reload through local storage, the theme, the
// automatic info panel, the split handle and the global search.
import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { launchBrowser, serveUi } from "./harness.mjs";

let ui;
let browser;
let page;
const errors = [];

before(async () => {
  ui = await serveUi();
  browser = await launchBrowser();
  page = browser.page;
  page.on("pageerror", (e) => errors.push(e.message));
});

after(async () => {
  await browser?.close();
  ui?.close();
});

beforeEach(async () => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(ui.url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.getByRole("tree", { name: "Collections" }).waitFor();
});

const tree = () => page.getByRole("tree", { name: "Collections" });
const row = (name) => tree().getByRole("treeitem", { name, exact: true });
const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("vantory-workspace") ?? "null"));

async function renameTo(text) {
  const field = page.getByRole("textbox", { name: "Name", exact: true });
  await field.waitFor();
  await field.fill(text);
  await field.press("Enter");
}

async function rowAction(name, item) {
  await row(name).hover();
  await page.getByRole("button", { name: `${name} actions`, exact: true }).click();
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}

/** Waits until the debounced save has written a document that passes `check`. */
async function savedWhere(check) {
  for (let i = 0; i < 100; i++) {
    const doc = await stored();
    if (doc && check(doc)) return doc;
    await page.waitForTimeout(50);
  }
  assert.fail("the workspace was not saved");
}

test("tree actions, tab rules and a reload that restores the workspace", async () => {
  await page.getByText("No collections yet. Create one, or import an OpenAPI file or Postman collection.").waitFor();
  await page.getByRole("button", { name: "New Collection" }).click();
  await renameTo("  Users API  ");
  await row("Users API").waitFor();

  await rowAction("Users API", "Add Folder");
  await renameTo("Accounts");
  await page.getByText("Empty — use ⋯ to add requests").waitFor();

  await rowAction("Accounts", "Add Request");
  await renameTo("Get user");
  assert.equal(await row("Get user").getAttribute("aria-selected"), "true");

  // Escape leaves rename mode without a change.
  await row("Get user").dblclick();
  await page.getByRole("textbox", { name: "Name", exact: true }).press("Escape");
  await row("Get user").waitFor();

  await rowAction("Get user", "Duplicate");
  await row("Get user Copy").waitFor();
  assert.equal(await row("Get user Copy").getAttribute("aria-selected"), "true");
  assert.equal(await row("Get user").getAttribute("aria-selected"), "false");

  await rowAction("Get user", "Delete");
  await page.getByText("Deleted from collection").waitFor();
  assert.equal(await row("Get user").count(), 0);
  // Its tab stays open as an unsaved request.
  const orphan = page
    .getByRole("tablist", { name: "Open requests" })
    .getByRole("tab", { name: "Get user", exact: true });
  assert.equal(await orphan.getByRole("img", { name: "Unsaved changes" }).count(), 1);

  await savedWhere(
    (doc) => JSON.stringify(doc).includes("Get user Copy") && !JSON.stringify(doc).includes('"Get user"'),
  );
  await page.reload();
  await row("Users API").waitFor();
  assert.equal(await row("Accounts").getAttribute("aria-expanded"), "true");
  assert.equal(await row("Get user Copy").count(), 1);
  assert.equal(await row("Get user").count(), 0);
  const doc = await stored();
  assert.equal(doc.version, 2);
  assert.deepEqual(Object.keys(doc), [
    "version",
    "collections",
    "environments",
    "activeEnvironmentId",
    "history",
    "apis",
    "expanded",
  ]);
  assert.deepEqual(errors, []);
});

test("the theme switch changes the root class and survives a reload", async () => {
  const root = () => page.evaluate(() => document.documentElement.className);
  assert.equal(await root(), "light");
  await page.getByRole("button", { name: "Switch to dark theme" }).click();
  assert.equal(await root(), "dark");
  await page.reload();
  await page.getByRole("button", { name: "Switch to light theme" }).waitFor();
  assert.equal(await root(), "dark");

  await page.getByRole("banner").getByRole("button", { name: "Settings", exact: true }).click();
  await page.getByRole("radiogroup", { name: "Theme" }).getByRole("radio", { name: "Light" }).click();
  assert.equal(await root(), "light");
});

test("the info panel hides below 1360 px and shows again when the window widens", async () => {
  const panel = () => page.getByRole("complementary", { name: "Request details" });
  assert.equal(await panel().count(), 1);
  await page.setViewportSize({ width: 1300, height: 900 });
  await panel().waitFor({ state: "detached" });
  await page.setViewportSize({ width: 1400, height: 900 });
  await panel().waitFor();
});

test("the split handle moves by keyboard, by dragging and back on double click", async () => {
  const handle = page.getByRole("separator", { name: "Resize request and response panels" });
  const height = async () => Number(await handle.getAttribute("aria-valuenow"));
  assert.equal(await height(), 250);
  await handle.focus();
  await handle.press("ArrowDown");
  assert.equal(await height(), 274);
  await handle.press("ArrowUp");
  await handle.press("ArrowUp");
  assert.equal(await height(), 226);

  const column = await page.locator(".vt-split").boundingBox();
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + 50, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 50, column.y + 5, { steps: 3 });
  await page.mouse.up();
  assert.equal(await height(), 120);
  await page.mouse.move(box.x + 50, 120 + column.y + 3);
  await page.mouse.down();
  await page.mouse.move(box.x + 50, column.y + column.height + 50, { steps: 3 });
  await page.mouse.up();
  assert.equal(await height(), Math.round(column.height - 180));
  await handle.press("ArrowDown");
  assert.equal(await height(), Math.round(column.height - 180));

  await handle.dblclick();
  assert.equal(await height(), 250);
});

test("the global search opens a request and reveals it", async () => {
  const request = (id, name, url) => ({
    kind: "request",
    id,
    name,
    method: "POST",
    url,
    params: [],
    headers: [],
    auth: {
      type: "none",
      bearerToken: "",
      basicUsername: "",
      basicPassword: "",
      apiKeyName: "",
      apiKeyValue: "",
      apiKeyLocation: "header",
    },
    body: { type: "none", json: "", raw: "", formData: [], urlencoded: [] },
    preRequestScript: "",
    tests: "",
  });
  const doc = {
    version: 2,
    collections: [
      {
        id: "col_shop",
        name: "Shop",
        children: [
          {
            kind: "folder",
            id: "fld_orders",
            name: "Orders",
            children: [request("req_create", "Create order", "https://shop.test/orders")],
          },
        ],
      },
    ],
    environments: [],
    activeEnvironmentId: null,
    history: [],
    apis: [],
    expanded: {},
  };
  await page.evaluate((text) => localStorage.setItem("vantory-workspace", text), JSON.stringify(doc));
  await page.reload();
  await row("Shop").waitFor();
  assert.equal(await row("Create order").count(), 0);

  await page.keyboard.press("Control+k");
  const field = page.getByRole("combobox", { name: "Search requests and collections" });
  assert.equal(await field.evaluate((el) => el === document.activeElement), true);
  await field.fill("   ");
  assert.equal(await page.getByRole("listbox").count(), 0);
  await field.fill("nothing here");
  await page.getByText("No requests or collections match “nothing here”").waitFor();

  await field.fill("order");
  await page.getByRole("option", { name: /Create order/ }).waitFor();
  await field.press("ArrowDown");
  assert.equal(await page.getByRole("option", { name: /Create order/ }).getAttribute("aria-selected"), "true");
  await field.press("Enter");

  await row("Create order").waitFor();
  assert.equal(await row("Create order").getAttribute("aria-selected"), "true");
  assert.equal(await row("Orders").getAttribute("aria-expanded"), "true");
  assert.equal(await field.inputValue(), "");
  assert.deepEqual(errors, []);
});

test("a tree of thousands of open rows draws what is in sight and scrolls through the rest", async () => {
  const request = (n) => ({
    kind: "request",
    id: `req_${n}`,
    name: `Request ${n}`,
    method: "GET",
    url: `https://shop.test/items/${n}`,
    params: [],
    headers: [],
    auth: {
      type: "none",
      bearerToken: "",
      basicUsername: "",
      basicPassword: "",
      apiKeyName: "X-API-Key",
      apiKeyValue: "",
      apiKeyLocation: "header",
    },
    body: { type: "none", json: "", raw: "", formData: [], urlencoded: [] },
    preRequestScript: "",
    tests: "",
  });
  const folders = Array.from({ length: 40 }, (_, f) => ({
    kind: "folder",
    id: `fld_${f}`,
    name: `Folder ${f}`,
    children: Array.from({ length: 50 }, (_, r) => request(f * 50 + r)),
  }));
  const expanded = Object.fromEntries([["col_big", true], ...folders.map((f) => [f.id, true])]);
  const doc = {
    version: 2,
    collections: [{ id: "col_big", name: "Big", children: folders }],
    environments: [],
    activeEnvironmentId: null,
    history: [],
    apis: [],
    expanded,
  };
  await page.evaluate((text) => localStorage.setItem("vantory-workspace", text), JSON.stringify(doc));
  await page.reload();
  await row("Big").waitFor();
  const drawn = () => tree().getByRole("treeitem").count();
  assert.ok((await drawn()) < 100, `${await drawn()} rows drawn`);

  // End reaches the last of 2,041 rows; the sidebar has scrolled to it.
  await row("Big").focus();
  await page.keyboard.press("End");
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Request 1999");
  assert.ok((await drawn()) < 100);
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Request 1998");

  // Scrolling back to the middle draws the rows there.
  await page.locator(".vt-sidebar__view").evaluate((el) => {
    el.scrollTop = 1000 * 30;
  });
  await row("Request 975").waitFor();
  await page.keyboard.press("Home");
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Big");
  assert.deepEqual(errors, []);
});
