// The collection runner in the window, in Chromium against a local server:
// a collection with its own variables, authorization, headers and scripts,
// run over a CSV data file, with live results, "Run failed again" and the
// JSON report, and a collection variable a script keeps.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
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
});

after(async () => {
  await browser?.close();
  ui?.close();
  api?.close();
});

const row = (key, value) => ({ id: `kv_${key}`, key, value, description: "", enabled: true });
const auth = (fields) => ({
  type: "none",
  bearerToken: "",
  basicUsername: "",
  basicPassword: "",
  apiKeyName: "X-API-Key",
  apiKeyValue: "",
  apiKeyLocation: "header",
  ...fields,
});
const request = (id, name, url, tests) => ({
  kind: "request",
  id,
  name,
  method: "GET",
  url,
  params: [],
  headers: [],
  auth: auth({ type: "inherit" }),
  body: { type: "none", json: "", raw: "", formData: [], urlencoded: [] },
  preRequestScript: "",
  tests,
});

function workspace() {
  return {
    version: 2,
    collections: [
      {
        id: "col_shop",
        name: "Shop",
        variables: [row("base", api.url), row("runs", "0")],
        auth: auth({ type: "bearer", bearerToken: "{{token}}" }),
        headers: [row("X-Shop", "collection")],
        preRequestScript: "pm.collectionVariables.set('runs', String(Number(pm.collectionVariables.get('runs')) + 1));",
        tests: "pm.test('collection test', () => pm.response.to.have.status(200));",
        children: [
          {
            kind: "folder",
            id: "fld_users",
            name: "Users",
            variables: [row("who", "folder")],
            children: [
              request(
                "req_echo",
                "Echo",
                "{{base}}/echo?user={{user}}&who={{who}}",
                [
                  "const body = pm.response.json();",
                  "pm.test('bearer inherited', () => pm.expect(body.headers.authorization).to.equal('Bearer secret'));",
                  "pm.test('collection header', () => pm.expect(body.headers['x-shop']).to.equal('collection'));",
                  "pm.test('data row', () => pm.expect(body.query.user).to.equal(pm.iterationData.get('user')));",
                  "pm.test('folder variable', () => pm.expect(body.query.who).to.equal('folder'));",
                ].join("\n"),
              ),
              request("req_missing", "Missing", "{{base}}/status/404", ""),
            ],
          },
        ],
      },
    ],
    environments: [],
    activeEnvironmentId: null,
    history: [],
    apis: [],
    expanded: { col_shop: true },
    globals: [{ id: "var_token", key: "token", value: "secret", secret: false }],
  };
}

test("runs a collection over a data file, shows progress and results, and runs the failed ones again", async () => {
  await page.goto(ui.url);
  await page.evaluate((text) => {
    localStorage.clear();
    localStorage.setItem("vantory-workspace", text);
  }, JSON.stringify(workspace()));
  await page.reload();

  await page.getByRole("button", { name: "Shop actions" }).click();
  await page.getByRole("menuitem", { name: "Run" }).click();
  const dialog = page.getByRole("dialog", { name: "Collection Runner" });
  await dialog.waitFor();

  await dialog.getByLabel("Data file (CSV or JSON)").setInputFiles({
    name: "users.csv",
    mimeType: "text/csv",
    buffer: Buffer.from("user\nann\nbob\n"),
  });
  await dialog.getByText("users.csv: 2 rows").waitFor();
  assert.equal(await dialog.getByLabel("Iterations").inputValue(), "2");
  await dialog.getByRole("switch", { name: "Keep variable values" }).click();
  await dialog.getByRole("button", { name: "Start Run" }).click();

  const summary = dialog.getByLabel("Run summary");
  await summary.waitFor();
  assert.match(await summary.innerText(), /2 iterations · 4 requests · 10 passed · 2 failed/);
  assert.equal(await dialog.getByRole("progressbar", { name: "Run progress" }).getAttribute("aria-valuenow"), "100");
  const rows = dialog.getByRole("list", { name: "Run requests" }).getByRole("listitem").filter({ hasText: "GET" });
  assert.equal(await rows.count(), 4);
  assert.match(
    await rows.nth(0).innerText(),
    /Echo[\s\S]*user=ann[\s\S]*200 OK[\s\S]*PASS bearer inherited[\s\S]*PASS folder variable/,
  );
  assert.match(await rows.nth(1).innerText(), /Missing[\s\S]*404[\s\S]*FAIL collection test/);
  assert.match(await rows.nth(2).innerText(), /user=bob/);

  // The JSON report as it is saved.
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    dialog.getByRole("button", { name: "Export JSON" }).click(),
  ]);
  assert.equal(download.suggestedFilename(), "vantory-report.json");
  const report = JSON.parse(await readFile(await download.path(), "utf8"));
  assert.equal(report.executions.length, 4);

  // Only the failed request goes again, once per iteration.
  await dialog.getByRole("button", { name: "Run failed again" }).click();
  await page.waitForFunction(() => /2 iterations · 2 requests · 0 passed · 2 failed/.test(document.body.innerText));
  assert.equal(await rows.count(), 2);
  assert.match(await rows.nth(0).innerText(), /Missing/);

  // The collection variable the pre-request script counts with was kept: 4 sends, then 2.
  await page.waitForFunction(() => {
    const doc = JSON.parse(localStorage.getItem("vantory-workspace") ?? "{}");
    return doc.collections?.[0]?.variables?.find((v) => v.key === "runs")?.value === "6";
  });
});

test("the settings pane edits a folder's variables and a new request inherits authorization", async () => {
  await page.goto(ui.url);
  await page.evaluate((text) => {
    localStorage.clear();
    localStorage.setItem("vantory-workspace", text);
  }, JSON.stringify(workspace()));
  await page.reload();
  await page.getByRole("button", { name: "Users actions" }).click();
  await page.getByRole("menuitem", { name: "Settings" }).click();
  const dialog = page.getByRole("dialog", { name: "Folder settings: Users" });
  await dialog.waitFor();
  await dialog.getByRole("tab", { name: "Authorization" }).click();
  await dialog.getByText('Sends the authorization of collection "Shop" (Bearer Token).').waitFor();
  await dialog.getByRole("button", { name: "Done" }).click();

  await page.getByRole("button", { name: "Users actions" }).click();
  await page.getByRole("menuitem", { name: "Add Request" }).click();
  await page.keyboard.press("Enter");
  await page.getByRole("tab", { name: "Authorization" }).click();
  await page.getByText('Sends the authorization of collection "Shop" (Bearer Token).').waitFor();
});
