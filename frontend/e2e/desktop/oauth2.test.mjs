// OAuth 2.0 in the real window: "Get New Access Token" against a local
// authorization server (code + PKCE through the default browser and the
// loopback redirect; then a collection's client-credentials grant from its
// settings, inherited by a request), sends that carry the tokens, and the
// tokens kept in the keyring, never in the workspace file.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { By, Key, until } from "selenium-webdriver";
import { launchApp, useFakeBrowser } from "./harness.mjs";

const CLIENT = { id: "desk-app", secret: "desk-secret" };
const keyring = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS && process.env.VANTORY_TEST_KEYRING);

let server;
let base;
const grants = new Map(); // code -> { challenge, redirectUri }
const seen = []; // the Authorization header of each call to /me
let issued = 0;

function json(res, status, body) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(body));
}

// Checks what a real authorization server checks: the client, the PKCE verifier, the redirect address.
async function token(req, res) {
  let form = "";
  for await (const chunk of req) form += chunk;
  const params = new URLSearchParams(form);
  const basic = `Basic ${Buffer.from(`${CLIENT.id}:${CLIENT.secret}`).toString("base64")}`;
  if (req.headers.authorization !== basic) return json(res, 401, { error: "invalid_client" });
  const grant = params.get("grant_type");
  if (grant === "authorization_code") {
    const g = grants.get(params.get("code"));
    grants.delete(params.get("code"));
    const verifier = params.get("code_verifier") ?? "";
    if (!g || g.redirectUri !== params.get("redirect_uri")) return json(res, 400, { error: "invalid_grant" });
    if (createHash("sha256").update(verifier).digest("base64url") !== g.challenge) {
      return json(res, 400, { error: "invalid_grant", error_description: "PKCE verifier does not match" });
    }
    return json(res, 200, { access_token: `at-code-${++issued}`, token_type: "Bearer", expires_in: 3600 });
  }
  if (grant === "client_credentials") {
    return json(res, 200, { access_token: `at-client-${++issued}`, token_type: "Bearer", expires_in: 3600 });
  }
  return json(res, 400, { error: "unsupported_grant_type" });
}

before(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (url.pathname === "/authorize") {
      const q = url.searchParams;
      if (
        q.get("client_id") !== CLIENT.id ||
        q.get("response_type") !== "code" ||
        q.get("code_challenge_method") !== "S256"
      ) {
        return json(res, 400, { error: "invalid_request" });
      }
      const code = `code-${++issued}`;
      grants.set(code, { challenge: q.get("code_challenge"), redirectUri: q.get("redirect_uri") });
      const back = new URL(q.get("redirect_uri"));
      back.searchParams.set("code", code);
      back.searchParams.set("state", q.get("state"));
      res.writeHead(302, { Location: back.href });
      return res.end();
    }
    if (url.pathname === "/token" && req.method === "POST") return void token(req, res);
    if (url.pathname === "/me") {
      seen.push(req.headers.authorization ?? null);
      return json(res, 200, { authorization: req.headers.authorization ?? null });
    }
    return json(res, 404, {});
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
});

after(() => {
  server?.closeAllConnections?.();
  server?.close();
});

const oauth2 = (fields) => ({
  grantType: "authorization_code",
  authUrl: "",
  tokenUrl: "{{issuer}}/token",
  clientId: CLIENT.id,
  clientSecret: CLIENT.secret,
  scope: "profile",
  username: "",
  password: "",
  usePkce: true,
  clientAuthentication: "header",
  addTo: "header",
  headerPrefix: "Bearer",
  ...fields,
});
const auth = (settings) => ({
  type: settings ? "oauth2" : "inherit",
  bearerToken: "",
  basicUsername: "",
  basicPassword: "",
  apiKeyName: "X-API-Key",
  apiKeyValue: "",
  apiKeyLocation: "header",
  ...(settings ? { oauth2: settings } : {}),
});
/** A request with its own grant, or inheriting the collection's without one. */
const request = (id, name, settings) => ({
  kind: "request",
  id,
  name,
  method: "GET",
  url: "{{issuer}}/me",
  params: [],
  headers: [],
  auth: auth(settings),
  body: { type: "none", json: "", raw: "", formData: [], urlencoded: [] },
  preRequestScript: "",
  tests: "",
});

/** The Secret Service items the app keeps OAuth 2.0 tokens in, by their account attribute. */
async function keyringAccounts() {
  const run = promisify(execFile);
  const gdbus = (path, method, ...args) =>
    run("gdbus", [
      "call",
      "--session",
      "--dest",
      "org.freedesktop.secrets",
      "--object-path",
      path,
      "--method",
      method,
      ...args,
    ]);
  const { stdout } = await gdbus(
    "/org/freedesktop/secrets",
    "org.freedesktop.Secret.Service.SearchItems",
    "{'service': 'Vantory'}",
  );
  const paths = stdout.match(/\/org\/freedesktop\/secrets\/collection\/[\w/]+/g) ?? [];
  const accounts = [];
  for (const path of paths) {
    const attrs = await gdbus(path, "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Item", "Attributes");
    const account = /'account': '([^']*)'/.exec(attrs.stdout.replace(/<|>/g, ""));
    if (account) accounts.push(account[1]);
  }
  return accounts;
}

test(
  "Get New Access Token with code + PKCE and an inherited client credentials grant; sends carry the tokens, kept in the keyring only",
  { skip: !keyring && "needs scripts/with-keyring" },
  async () => {
    const home = mkdtempSync(join(tmpdir(), "vantory-home-"));
    useFakeBrowser(home);
    const dir = join(home, ".config", "Vantory");
    mkdirSync(dir, { recursive: true });
    const file = join(dir, "workspace.json");
    writeFileSync(
      file,
      JSON.stringify({
        version: 2,
        collections: [
          {
            id: "col_id",
            name: "Identity",
            variables: [{ id: "kv_issuer", key: "issuer", value: base, description: "", enabled: true }],
            auth: auth(oauth2({ grantType: "client_credentials" })),
            children: [
              request("req_code", "Profile", oauth2({ authUrl: "{{issuer}}/authorize" })),
              request("req_client", "Service"),
            ],
          },
        ],
        environments: [],
        activeEnvironmentId: null,
        history: [],
        apis: [],
        expanded: { col_id: true },
      }),
    );

    const app = await launchApp({ home });
    const d = app.driver;
    const body = () => d.executeScript("return document.body.innerText");
    const getToken = async (name) => {
      await (
        await d.wait(until.elementLocated(By.xpath(`//*[@role="treeitem"][@aria-label="${name}"]`)), 20000)
      ).click();
      const tab = By.xpath('//*[@role="tab"][starts-with(normalize-space(.), "Authorization")]');
      await (await d.wait(until.elementLocated(tab), 20000)).click();
      const get = By.xpath('//button[normalize-space(.)="Get New Access Token"]');
      await (await d.wait(until.elementLocated(get), 20000)).click();
    };
    // The token's details in a pane (the request's, or the dialog's).
    const tokenReady = (pane) =>
      d.wait(async () => /Access token ready; expires in/.test(await d.findElement(By.css(pane)).getText()), 20000);
    const sendAndSee = async (prefix) => {
      const before = seen.length;
      await d.findElement(By.xpath('//button[normalize-space(.)="Send" or @aria-label="Send"]')).click();
      await d.wait(() => seen.length > before, 20000, "the send did not reach the server");
      assert.match(seen.at(-1), new RegExp(`^Bearer ${prefix}-\\d+$`));
      return seen.at(-1).slice("Bearer ".length);
    };
    try {
      // Authorization code + PKCE: the app opens the default browser, which here only notes the address.
      await getToken("Profile");
      const opened = join(home, "opened.txt");
      await d.wait(() => existsSync(opened) && readFileSync(opened, "utf8").includes("/authorize"), 20000);
      const authorize = new URL(readFileSync(opened, "utf8").trim().split("\n").at(-1));
      assert.equal(authorize.origin + authorize.pathname, `${base}/authorize`);
      assert.equal(authorize.searchParams.get("scope"), "profile");
      // Playing the browser: the server's redirect back to the app's loopback listener.
      const consent = await fetch(authorize, { redirect: "manual" });
      assert.equal(consent.status, 302);
      const callback = new URL(consent.headers.get("location"));
      assert.equal(callback.hostname, "127.0.0.1");
      const page = await fetch(callback);
      assert.equal(page.status, 200);
      const shown = await page.text();
      assert.match(shown, /Authorization complete/);
      assert.match(shown, /You can close this tab and return to Vantory\./);
      await tokenReady('[role="tabpanel"][aria-label="Authorization"]');
      const codeToken = await sendAndSee("at-code");

      // Client credentials, the collection's grant, fetched in its settings; a request inheriting it sends it.
      await (await d.findElement(By.css('[aria-label="Identity actions"]'))).click();
      await (
        await d.wait(until.elementLocated(By.xpath('//*[@role="menuitem" and normalize-space(.)="Settings"]')), 20000)
      ).click();
      const inDialog = (xpath) => By.xpath(`//*[@role="dialog"]${xpath}`);
      await (
        await d.wait(
          until.elementLocated(inDialog('//*[@role="tab"][starts-with(normalize-space(.), "Authorization")]')),
          20000,
        )
      ).click();
      await (
        await d.wait(until.elementLocated(inDialog('//button[normalize-space(.)="Get New Access Token"]')), 20000)
      ).click();
      await tokenReady('[role="dialog"]');
      await d.findElement(By.css("body")).sendKeys(Key.ESCAPE);
      await d.wait(async () => (await d.findElements(By.css('[role="dialog"]'))).length === 0, 20000);
      await (await d.findElement(By.xpath('//*[@role="treeitem"][@aria-label="Service"]'))).click();
      await d.wait(
        until.elementLocated(By.xpath('//*[@role="tab"][@aria-selected="true"][contains(., "Service")]')),
        20000,
      );
      const clientToken = await sendAndSee("at-client");

      // The tokens are Secret Service items; the workspace (with its history of both sends) holds neither.
      const accounts = await keyringAccounts();
      assert.equal(accounts.filter((a) => a.startsWith("oauth2:")).length, 2, accounts.join(", "));
      await d.wait(() => (JSON.parse(readFileSync(file, "utf8")).history ?? []).length >= 2, 20000);
      const saved = readFileSync(file, "utf8");
      for (const secret of [codeToken, clientToken]) assert.equal(saved.includes(secret), false, `${secret} saved`);
      assert.match(saved, /"oauth2"/);
    } catch (err) {
      err.message += `\nthe window shows:\n${(await body()).slice(-2000)}`;
      throw err;
    } finally {
      await app.stop();
    }
  },
);
