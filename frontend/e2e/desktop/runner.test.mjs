// The collection runner in the real window, through the real backend: a
// collection's variables, authorization and scripts reach the wire, the run's
// results show, and a collection variable a script keeps is saved.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { launchApp } from "./harness.mjs";

let server;
let base;

before(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    res.writeHead(url.pathname === "/missing" ? 404 : 200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ path: url.pathname, authorization: req.headers.authorization ?? null }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
});

after(() => {
  server?.closeAllConnections?.();
  server?.close();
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
const request = (id, name, path, tests) => ({
  kind: "request",
  id,
  name,
  method: "GET",
  url: `{{base}}${path}`,
  params: [],
  headers: [],
  auth: auth({ type: "inherit" }),
  body: { type: "none", json: "", raw: "", formData: [], urlencoded: [] },
  preRequestScript: "",
  tests,
});

test("runs a collection in the window with its scopes and keeps what its scripts set", async () => {
  const home = mkdtempSync(join(tmpdir(), "vantory-home-"));
  const dir = join(home, ".config", "Vantory");
  mkdirSync(dir, { recursive: true });
  const file = join(dir, "workspace.json");
  writeFileSync(
    file,
    JSON.stringify({
      version: 2,
      collections: [
        {
          id: "col_shop",
          name: "Shop",
          variables: [row("base", base), row("seen", "")],
          auth: auth({ type: "bearer", bearerToken: "{{token}}" }),
          tests: "pm.collectionVariables.set('seen', pm.response.json().authorization);",
          children: [
            request("req_ok", "Orders", "/orders", "pm.test('ok', () => pm.response.to.have.status(200));"),
            request("req_missing", "Missing", "/missing", "pm.test('ok', () => pm.response.to.have.status(200));"),
          ],
        },
      ],
      environments: [],
      activeEnvironmentId: null,
      history: [],
      apis: [],
      expanded: { col_shop: true },
      globals: [{ id: "var_token", key: "token", value: "desk", secret: false }],
    }),
  );

  const app = await launchApp({ home });
  try {
    const d = app.driver;
    const menu = await d.wait(until.elementLocated(By.css('[aria-label="Shop actions"]')), 20000);
    await menu.click();
    const run = await d.wait(
      until.elementLocated(By.xpath('//*[@role="menuitem" and normalize-space(.)="Run"]')),
      20000,
    );
    await run.click();
    const keep = await d.wait(
      until.elementLocated(By.css('[role="switch"][aria-label="Keep variable values"]')),
      20000,
    );
    await keep.click();
    await d.findElement(By.xpath('//button[normalize-space(.)="Start Run"]')).click();
    const summary = await d.wait(until.elementLocated(By.css('[aria-label="Run summary"]')), 20000);
    assert.match(await summary.getText(), /1 iteration · 2 requests · 1 passed · 1 failed/);
    const list = await d.findElement(By.css('[aria-label="Run requests"]')).getText();
    assert.match(list, /Orders[\s\S]*200 OK[\s\S]*PASS ok/);
    assert.match(list, /Missing[\s\S]*404[\s\S]*FAIL ok/);
    // The inherited bearer token went out, and the collection variable the tests set is saved.
    await d.wait(() => {
      const doc = JSON.parse(readFileSync(file, "utf8"));
      return doc.collections[0].variables.find((v) => v.key === "seen")?.value === "Bearer desk";
    }, 20000);
  } finally {
    await app.stop();
  }
});
