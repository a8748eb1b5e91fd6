// The request editor and response viewer in the real window, sending through
// the backend to a local server: the URL and its rows as one, no unresolved
// reference on the wire, variables marked and set from their hover, a GraphQL
// body, a per-request setting, the response's tools, history reopened, and the
// prompt when a changed tab is closed. (Files, saving a response and tabs after
// a restart are in editor-files.test.mjs.)
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { launchApp } from "./harness.mjs";

let app;
let server;
let base;
const received = [];

before(async () => {
  server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      received.push({ method: req.method, url: req.url, headers: req.headers, body });
      if (req.url === "/redirect") {
        res.writeHead(302, { Location: "/json" }).end();
      } else if (req.url.startsWith("/json")) {
        const items = Array.from({ length: 5 }, (_, id) => ({ id, name: `item ${id}` }));
        res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ items }));
      } else {
        res.writeHead(200, { "Content-Type": "text/plain" }).end(`ok ${req.method} ${req.url}`);
      }
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  app = await launchApp();
});

after(async () => {
  await app?.stop();
  server?.closeAllConnections?.();
  server?.close();
});

const byLabel = (label) => By.css(`[aria-label="${label}"]`);
const buttonNamed = (name) => By.xpath(`//button[normalize-space(.)="${name}" or @aria-label="${name}"]`);
const tabNamed = (name) => By.xpath(`//*[@role="tab"][starts-with(normalize-space(.), "${name}")]`);
const bodyText = () => app.driver.executeScript("return document.body.innerText");

async function waitForText(text, timeout = 20000) {
  try {
    await app.driver.wait(async () => (await bodyText()).includes(text), timeout);
  } catch {
    assert.fail(`no "${text}" in the window, which shows:\n${(await bodyText()).slice(-2000)}`);
  }
}

/** Replaces a field's text by typing, as a user does. */
async function typeInto(locator, text) {
  // A field drawn again as the response arrives is looked up once more.
  for (let attempt = 1; ; attempt++) {
    try {
      const field = await app.driver.wait(until.elementLocated(locator), 20000);
      await app.driver.executeScript("arguments[0].focus(); arguments[0].select();", field);
      await field.sendKeys(text);
      return field;
    } catch (error) {
      if (attempt === 3 || !/NoSuchElement|StaleElement/.test(error.name)) throw error;
      await app.driver.sleep(300);
    }
  }
}

/** The input a visible label names. */
const labelled = (text) => By.xpath(`//input[@id=//label[normalize-space(.)="${text}"]/@for]`);

/** Clicks Send and waits for the next request on the server. */
async function send() {
  const before = received.length;
  await app.driver.findElement(buttonNamed("Send")).click();
  await app.driver.wait(() => received.length > before, 20000, "nothing reached the server");
  return received[received.length - 1];
}

async function chooseMethod(method) {
  const d = app.driver;
  await d.findElement(By.xpath('//button[starts-with(@aria-label, "HTTP method: ")]')).click();
  await d
    .wait(until.elementLocated(By.xpath(`//*[@role="menuitemradio"][normalize-space(.)="${method}"]`)), 5000)
    .click();
}

/** The values of the inputs of a key/value table (its Key or Value column). */
const columnValues = (table, column) =>
  app.driver.executeScript(
    (t, c) => [...document.querySelectorAll(`[aria-label="${t}"] input[aria-label="${c}"]`)].map((i) => i.value),
    table,
    column,
  );

test("the URL and its Params rows are one; path variables are filled in; no unresolved reference goes out", async () => {
  const d = app.driver;
  await typeInto(byLabel("Request URL"), `${base}/users/:id?page=2&token={{missing}}`);
  await d.findElement(tabNamed("Params")).click();
  assert.deepEqual(await columnValues("Query Parameters", "Key"), ["page", "token", ""]);
  assert.deepEqual(await columnValues("Path Variables", "Key"), ["id"]);
  await typeInto(By.css('[aria-label="Path Variables"] input[aria-label="Value"]'), "7");

  // The unresolved reference stops the send: nothing reaches the server.
  const count = received.length;
  await d.findElement(buttonNamed("Send")).click();
  await waitForText('Variable "missing" is not defined');
  assert.equal(received.length, count);

  // Removing the row rewrites the URL, which is then sent as shown.
  await d.findElement(By.xpath('(//*[@aria-label="Query Parameters"]//button[@aria-label="Remove row"])[2]')).click();
  assert.equal(await d.findElement(byLabel("Request URL")).getAttribute("value"), `${base}/users/:id?page=2`);
  const request = await send();
  assert.equal(request.url, "/users/7?page=2");
});

test("a reference is marked, set from its hover and completed in an auth field", async () => {
  const d = app.driver;
  const url = await typeInto(byLabel("Request URL"), `${base}/auth`);
  await url.sendKeys(Key.END, "?k={{apiToken}}");
  const mark = await d.wait(until.elementLocated(By.css('.vt-varfield__ref[data-ref="apiToken"]')), 5000);
  assert.match(await mark.getAttribute("class"), /vt-varfield__ref--missing/);

  // Hovering the mark (under the transparent input) opens the hover; Set adds the variable to the globals.
  // WebDriver's pointer cannot aim at a box under another element: the move is dispatched where the mark is.
  await d.executeScript(
    `const mark = arguments[0];
     const box = mark.getBoundingClientRect();
     const input = mark.closest(".vt-varfield").querySelector("input");
     input.dispatchEvent(new MouseEvent("mousemove", {
       bubbles: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));`,
    mark,
  );
  const hover = await d.wait(until.elementLocated(byLabel("Variable apiToken")), 5000);
  assert.match(await hover.getText(), /Not defined in any scope/);
  await typeInto(byLabel("Value of apiToken"), "t-123");
  await hover.findElement(buttonNamed("Set")).click();
  await d.wait(
    async () => !/--missing/.test(await d.findElement(By.css('[data-ref="apiToken"]')).getAttribute("class")),
    5000,
    "the reference stayed unresolved",
  );

  // The Bearer token field completes the name and sends the value.
  await d.findElement(tabNamed("Authorization")).click();
  await d.findElement(buttonNamed("Authorization type")).click();
  await d
    .wait(until.elementLocated(By.xpath('//*[@role="menuitemradio"][normalize-space(.)="Bearer Token"]')), 5000)
    .click();
  const token = await typeInto(labelled("Token"), "{{apiT");
  const option = await d.wait(until.elementLocated(By.css('[role="option"]')), 5000);
  assert.match(await option.getText(), /apiToken\s*Globals/);
  await token.sendKeys(Key.ENTER);
  assert.equal(await token.getAttribute("value"), "{{apiToken}}");
  const request = await send();
  assert.equal(request.url, "/auth?k=t-123");
  assert.equal(request.headers.authorization, "Bearer t-123");
});

test("a GraphQL body goes out as the standard JSON POST", async () => {
  const d = app.driver;
  await d.findElement(tabNamed("Authorization")).click();
  await d.findElement(buttonNamed("Authorization type")).click();
  await d
    .wait(until.elementLocated(By.xpath('//*[@role="menuitemradio"][normalize-space(.)="No Auth"]')), 5000)
    .click();
  await typeInto(byLabel("Request URL"), `${base}/graphql`);
  await chooseMethod("POST");
  await d.findElement(tabNamed("Body")).click();
  await d.wait(until.elementLocated(By.xpath('//label[normalize-space(.)="GraphQL"]//input')), 5000).click();
  const query = await d.wait(until.elementLocated(By.css('textarea[aria-label="GraphQL query"]')), 10000);
  await d.executeScript("arguments[0].focus()", query);
  await query.sendKeys("query Ping");
  await d.sleep(300);
  const request = await send();
  assert.equal(request.method, "POST");
  assert.equal(request.headers["content-type"], "application/json");
  assert.deepEqual(JSON.parse(request.body), { query: "query Ping" });
});

async function setFollowRedirects(choice) {
  const d = app.driver;
  await d.findElement(tabNamed("Settings")).click();
  await d.wait(until.elementLocated(byLabel("Follow redirects for this request")), 5000).click();
  await d
    .wait(until.elementLocated(By.xpath(`//*[@role="menuitemradio"][normalize-space(.)="${choice}"]`)), 5000)
    .click();
}

test("a request's own setting holds: redirects not followed show the 302", async () => {
  await chooseMethod("GET");
  await typeInto(byLabel("Request URL"), `${base}/redirect`);
  await setFollowRedirects("Off");
  await send();
  await waitForText("302");
  assert.equal(received.at(-1).url, "/redirect");
});

test("the response: JSONPath filter, Ctrl+F in the body, timing breakdown", async () => {
  const d = app.driver;
  // A new tab: the previous one no longer follows redirects.
  await d.wait(until.elementLocated(buttonNamed("New request tab")), 20000).click();
  await typeInto(byLabel("Request URL"), `${base}/json`);
  await send();
  await waitForText("200");
  await typeInto(byLabel("Filter with JSONPath"), "$.items[*].id");
  await waitForText("5 matches");

  await d
    .wait(until.elementLocated(By.css('.vt-response [role="textbox"][aria-label="Response body"]')), 10000)
    .click();
  await d.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
  const search = await d.wait(until.elementLocated(By.css('input[aria-label="Search in response body"]')), 5000);
  await search.sendKeys("3");
  await waitForText("1 of 1");

  await d.findElement(By.css('button[title="Response time"]')).click();
  const table = await d.wait(until.elementLocated(byLabel("Timing breakdown")), 5000);
  const timing = await table.getText();
  for (const phase of ["DNS", "Connect", "first byte", "Download"]) assert.match(timing, new RegExp(phase, "i"));
});

test("history finds an exchange and reopens the whole request", async () => {
  const d = app.driver;
  await d.findElement(By.css("body")).sendKeys(Key.ESCAPE);
  await d.findElement(buttonNamed("New request tab")).click();
  await typeInto(byLabel("Request URL"), `${base}/kept?from=history`);
  await chooseMethod("PUT");
  await d.findElement(tabNamed("Headers")).click();
  await typeInto(By.css('[aria-label="Headers"] input[aria-label="Header"]'), "X-Trace");
  await typeInto(By.xpath('(//*[@aria-label="Headers"]//input[@aria-label="Value"])[1]'), "abc");
  await send();

  await d
    .findElement(
      By.xpath('//nav[@aria-label="Main navigation"]//button[@aria-label="History" or normalize-space(.)="History"]'),
    )
    .click();
  await typeInto(byLabel("Search history"), "from=history");
  const entries = await d.wait(async () => {
    const found = await d.findElements(By.css(".vt-history__entry"));
    return found.length === 1 ? found : null;
  }, 5000);
  await entries[0].click();
  await d.wait(until.elementLocated(byLabel("HTTP method: PUT")), 5000);
  await d.findElement(tabNamed("Headers")).click();
  assert.deepEqual(await columnValues("Headers", "Header"), ["X-Trace", ""]);
  const request = await send();
  assert.equal(request.method, "PUT");
  assert.equal(request.headers["x-trace"], "abc");
});

test("closing a tab with unsaved changes asks first", async () => {
  const d = app.driver;
  await d.findElement(buttonNamed("New request tab")).click();
  await typeInto(byLabel("Request URL"), `${base}/unsaved`);
  const close = await d.findElement(By.xpath('(//button[starts-with(@aria-label, "Close ")])[last()]'));
  const tabs = (await d.findElements(By.css('[role="tablist"][aria-label="Open requests"] [role="tab"]'))).length;
  await d.executeScript("arguments[0].click()", close);
  const dialog = await d.wait(until.elementLocated(By.css('[role="dialog"]')), 5000);
  for (const name of ["Save", "Don't save", "Cancel"]) await dialog.findElement(buttonNamed(name));
  await dialog.findElement(buttonNamed("Cancel")).click();
  await d.wait(until.stalenessOf(dialog), 5000);
  assert.equal(
    (await d.findElements(By.css('[role="tablist"][aria-label="Open requests"] [role="tab"]'))).length,
    tabs,
  );
});
