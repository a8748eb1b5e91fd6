// The workspace lives in the data directory and comes back after a restart;
// a session survives a restart in the keychain.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { callInApp, launchApp } from "./harness.mjs";

const bodyText = (driver) => driver.executeScript("return document.body.innerText");

test("a new collection lands in workspace.json and is back after a restart", async () => {
  const home = mkdtempSync(join(tmpdir(), "vantory-home-"));
  const file = join(home, ".config", "Vantory", "workspace.json");
  let app = await launchApp({ home });
  try {
    const d = app.driver;
    const add = await d.wait(until.elementLocated(By.xpath('//button[normalize-space(.)="New Collection"]')), 20000);
    await add.click();
    const name = await d.wait(until.elementLocated(By.css('input[aria-label="Name"]')), 20000);
    await name.sendKeys("Orders API", Key.ENTER);
    await d.wait(() => existsSync(file) && readFileSync(file, "utf8").includes("Orders API"), 20000);
    const doc = JSON.parse(readFileSync(file, "utf8"));
    assert.equal(doc.version, 2);
    assert.deepEqual(
      doc.collections.map((c) => c.name),
      ["Orders API"],
    );
  } finally {
    await app.stop();
  }

  app = await launchApp({ home });
  try {
    await app.driver.wait(async () => (await bodyText(app.driver)).includes("Orders API"), 20000);
  } finally {
    await app.stop();
  }
});

// Needs a Secret Service (scripts/with-keyring) and the reference cloud service.
const serverBinary = resolve(process.env.VANTORY_CLOUD_SERVER ?? "../build/server/vantory-cloud-server");
const keyring = process.env.VANTORY_TEST_KEYRING === "1" && existsSync(serverBinary);

test(
  "register, restart still signed in, sign out",
  { skip: !keyring && "needs scripts/with-keyring and the reference service" },
  async () => {
    const dir = mkdtempSync(join(tmpdir(), "vantory-cloud-"));
    const server = spawn(serverBinary, ["--port", "0", "--db", join(dir, "cloud.db")], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    try {
      const first = await createInterface({ input: server.stdout })[Symbol.asyncIterator]().next();
      const address = first.value.match(/https?:\/\/[^\s]+/)[0];
      const home = mkdtempSync(join(tmpdir(), "vantory-home-"));
      const env = { VANTORY_API_URL: address };

      let app = await launchApp({ home, env });
      try {
        const registered = await callInApp(
          app.driver,
          "RegisterWithPassword",
          "ada@example.test",
          "correct horse battery",
          "Ada",
        );
        assert.equal(registered.error, undefined);
        assert.equal(registered.result.signedIn, true);
        assert.equal(JSON.stringify(registered.result).includes("token"), false, "the token never reaches the page");
      } finally {
        await app.stop();
      }

      app = await launchApp({ home, env });
      try {
        const account = await callInApp(app.driver, "GetAccount");
        assert.equal(account.result.signedIn, true);
        assert.equal(account.result.user.email, "ada@example.test");
        const out = await callInApp(app.driver, "SignOut");
        assert.equal(out.error, undefined);
        const after = await callInApp(app.driver, "GetAccount");
        assert.equal(after.result.signedIn, false);
      } finally {
        await app.stop();
      }
    } finally {
      server.kill();
    }
  },
);
