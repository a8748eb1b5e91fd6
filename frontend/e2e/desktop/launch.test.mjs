// Opening files with the app: `vantory FILE` imports the file once the
// workspace is there, and a second launch on the same data directory hands
// its files to the running window instead of opening a second one.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { APP_BINARY, launchApp } from "./harness.mjs";

const bodyText = (driver) => driver.executeScript("return document.body.innerText");

function collectionFile(dir, name) {
  const file = join(dir, `${name}.postman_collection.json`);
  writeFileSync(
    file,
    JSON.stringify({
      info: { name, schema: "https://schema.getpostman.com/json/collection/v2.1.0/collection.json" },
      item: [{ name: `${name} list`, request: { method: "GET", url: "https://api.example.test/items" } }],
    }),
  );
  return file;
}

/** Runs the binary as a user would from a terminal; resolves with its exit code. */
function launchAgain(args, { env, cwd }) {
  return new Promise((done, fail) => {
    const child = spawn(APP_BINARY, args, { env, cwd, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail(new Error(`the second launch kept running (a second window?)\n${stderr}`));
    }, 20000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      done({ code, stderr });
    });
  });
}

test("vantory FILE imports the file into the loaded workspace", async () => {
  const home = mkdtempSync(join(tmpdir(), "vantory-home-"));
  const file = collectionFile(home, "Launch Orders");
  const app = await launchApp({ home, args: [file] });
  try {
    await app.driver.wait(async () => /Launch Orders/.test(await bodyText(app.driver)), 20000);
    const saved = join(home, ".config", "Vantory", "workspace.json");
    await app.driver.wait(() => existsSync(saved) && readFileSync(saved, "utf8").includes("Launch Orders"), 20000);
    // Imported once, not again on a later event.
    const doc = JSON.parse(readFileSync(saved, "utf8"));
    assert.deepEqual(
      doc.collections.map((c) => c.name),
      ["Launch Orders"],
    );
  } finally {
    await app.stop();
  }
});

const bus = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

test(
  "a second launch hands its files to the running window",
  { skip: !bus && "needs a D-Bus session (scripts/with-keyring)" },
  async () => {
    const app = await launchApp();
    try {
      const d = app.driver;
      await d.wait(async () => /New Collection/.test(await bodyText(d)), 20000);
      const absolute = collectionFile(app.home, "Second Launch");
      collectionFile(app.home, "Relative Launch");

      const first = await launchAgain([absolute], { env: app.env, cwd: app.home });
      assert.equal(first.code, 0, first.stderr);
      await d.wait(async () => /Second Launch/.test(await bodyText(d)), 20000);

      // A relative name is the second launch's own: resolved in its working directory.
      const second = await launchAgain(["Relative Launch.postman_collection.json"], { env: app.env, cwd: app.home });
      assert.equal(second.code, 0, second.stderr);
      await d.wait(async () => /Relative Launch/.test(await bodyText(d)), 20000);

      // Without files it only brings the window forward.
      const bare = await launchAgain([], { env: app.env, cwd: app.home });
      assert.equal(bare.code, 0, bare.stderr);
      assert.equal(await d.executeScript("return location.href"), "app://localhost/");
    } finally {
      await app.stop();
    }
  },
);
