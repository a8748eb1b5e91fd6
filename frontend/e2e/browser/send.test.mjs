// Sending from the page (no desktop backend) and reading the response pane,
// driven through the names the user sees.
import assert from "node:assert/strict";
import { createServer } from "node:net";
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
  await urlField().waitFor();
});

const urlField = () => page.getByRole("textbox", { name: "Request URL" });
// The innermost region of that name is the pane itself.
const pane = () => page.getByRole("region", { name: "Response", exact: true }).last();

async function send(url) {
  await urlField().fill(url);
  await page.getByRole("button", { name: "Send", exact: true }).click();
}

/** Waits until the named body view draws rows matching `pattern`; gives their text back, a line per row. */
async function bodyText(name, pattern) {
  const handle = await page.waitForFunction(
    ([label, source]) => {
      const view = document.querySelector(`.vt-response [aria-label="${label}"]`);
      const lines = [...(view?.querySelectorAll(".vt-big-text__line") ?? [])].map((line) => line.textContent);
      const text = lines.join("\n");
      return new RegExp(source).test(text) ? text : null;
    },
    [name, pattern.source],
  );
  return handle.jsonValue();
}

/** A loopback port with nothing listening on it. */
async function closedPort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

test("a GET of JSON shows the status and the body pretty-printed", async () => {
  await send(`${api.url}/json?bytes=400`);
  await pane().getByTitle("Status").getByText("200 OK").waitFor();
  const text = await bodyText("Response body", /"name": "item 0"/);
  assert.match(text, /^\[\s*\{\s*"id": 0,/);
  // Showing a response never loads the code editor.
  assert.equal(await page.locator(".monaco-editor").count(), 0);
  assert.equal(await pane().getByRole("radio", { name: "Pretty" }).getAttribute("aria-checked"), "true");
  assert.equal(await pane().getByRole("button", { name: "Response format" }).innerText(), "JSON");
});

test("a request the page cannot make fails with its message", async () => {
  await send(`127.0.0.1:${await closedPort()}/nothing`);
  await pane().getByRole("heading", { name: "Could not send request" }).waitFor();
  const message = await pane()
    .getByText(/^Request failed: /)
    .innerText();
  assert.match(message, /\(in a browser this is often CORS; use the desktop app\)\.$/);
  await pane().getByRole("button", { name: "Try again" }).waitFor();
});

test("cancelling a slow request keeps the previous response", async () => {
  await send(`${api.url}/status/201`);
  await pane().getByTitle("Status").getByText("201 Created").waitFor();

  await send(`${api.url}/slow?ms=20000`);
  await pane().getByText("Sending request…").waitFor();
  await page.getByRole("button", { name: "Cancel", exact: true }).click();

  await page.getByText("Request cancelled").waitFor();
  await pane().getByText("Sending request…").waitFor({ state: "detached" });
  assert.equal(await pane().getByTitle("Status").innerText(), "201 Created");
  await page.getByRole("button", { name: "Send", exact: true }).waitFor();
});

test("an undefined variable fails before sending and is recorded as ERR", async () => {
  await send("{{missingHost}}/users");
  await pane().getByRole("heading", { name: "Could not send request" }).waitFor();
  await pane().getByText('Variable "missingHost" is not defined in the selected environment.').waitFor();

  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "History" }).click();
  const entry = page.getByRole("region", { name: "History" }).getByTitle("{{missingHost}}/users").first();
  await entry.waitFor();
  assert.match(await entry.innerText(), /ERR/);
});

test("the HTML preview is sandboxed and runs no scripts", async () => {
  await send(`${api.url}/html`);
  await pane().getByTitle("Status").getByText("200 OK").waitFor();
  assert.equal(await pane().getByRole("button", { name: "Response format" }).innerText(), "HTML");
  await pane().getByRole("radio", { name: "Preview" }).click();

  const frame = pane().getByTitle("Response preview");
  await frame.waitFor();
  assert.equal(await frame.getAttribute("sandbox"), "");
  const content = page.frameLocator('iframe[title="Response preview"]');
  await content.getByRole("heading", { name: "Hello" }).waitFor();
  // The body's script would have set the title.
  const inner = page
    .frames()
    .find((candidate) => candidate !== page.mainFrame() && candidate.parentFrame() === page.mainFrame());
  assert.ok(inner);
  assert.notEqual(await inner.evaluate(() => document.title), "ran");
  assert.notEqual(await page.title(), "ran");
});
