// The app as a user installs it: the command-line answers, the window reaching
// the URL field, the log and the offer of crash reports from an earlier run.
// CI runs this file against the installed /usr/bin/vantory as well.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { By, until } from "selenium-webdriver";
import { APP_BINARY, callInApp, launchApp } from "./harness.mjs";

const SECRET = "vt7Qx2LmZ9pKsecretTOKEN4815162342";
const buttonNamed = (name) => By.xpath(`//button[normalize-space(.)="${name}" or @aria-label="${name}"]`);

/**
 * A home whose default handler for folders is a script that notes each
 * address it is given in opened.txt, standing in for the file manager.
 */
function homeWithFileManager() {
  const home = mkdtempSync(join(tmpdir(), "vantory-home-"));
  const apps = join(home, ".local/share/applications");
  mkdirSync(apps, { recursive: true });
  mkdirSync(join(home, ".config"), { recursive: true });
  const script = join(home, "file-manager");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(home, "opened.txt")}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, "vantory-test-files.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test files\nExec=${script} %u\nMimeType=inode/directory;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(home, ".config/mimeapps.list"),
    "[Default Applications]\ninode/directory=vantory-test-files.desktop\n",
  );
  return home;
}

/** GIO hands a handler a local path or a file:// address, as the handler's Exec line asks. */
const localPath = (opened) => decodeURIComponent(opened.trim().replace(/^file:\/\//, ""));

async function waitForFile(path, pattern, ms = 15000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (existsSync(path) && pattern.test(readFileSync(path, "utf8"))) return readFileSync(path, "utf8");
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${path} never matched ${pattern}`);
}

test("--version and --help answer without a display", () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const version = spawnSync(APP_BINARY, ["--version"], { env, encoding: "utf8", timeout: 10000 });
  assert.equal(version.status, 0, version.stderr);
  assert.match(version.stdout, /^vantory \d+\.\d+\.\d+\n$/);
  const help = spawnSync(APP_BINARY, ["--help"], { env, encoding: "utf8", timeout: 10000 });
  assert.equal(help.status, 0, help.stderr);
  assert.match(help.stdout, /^Usage: vantory \[OPTION\.\.\.\] \[FILE\]\n/);
  assert.match(help.stdout, /--version/);
});

test("the window reaches the URL field; the log has the start and failed calls without secrets", async () => {
  const home = homeWithFileManager();
  const app = await launchApp({ home });
  try {
    const d = app.driver;
    const field = await d.wait(until.elementLocated(By.css('[aria-label="Request URL"]')), 20000);
    assert.equal(await field.isDisplayed(), true);

    const failed = await callInApp(d, "SendHttpRequest", {
      id: "diag-1",
      method: "get",
      url: `http://ada:${SECRET}@127.0.0.1:1/x?api_key=${SECRET}`,
      headers: [{ key: "Authorization", value: `Bearer ${SECRET}` }],
      body: `{"password":"${SECRET}"}`,
      formFields: [],
      timeoutMs: 5000,
      followRedirects: true,
      verifySsl: true,
    });
    assert.ok(failed.error, "a closed port fails");

    await d.findElement(buttonNamed("Settings")).click();
    await d.wait(until.elementLocated(buttonNamed("Open log folder")), 10000).click();
    const opened = await waitForFile(join(home, "opened.txt"), /vantory/);
    assert.equal(localPath(opened), join(home, ".local/state/vantory"));

    const log = readFileSync(join(home, ".local/state/vantory/vantory.log"), "utf8");
    assert.match(log, /^\S+ INFO {2}vantory \d+\.\d+\.\d+ starting, process \d+$/m);
    assert.match(log, /WARN {2}bridge: SendHttpRequest failed: /);
    assert.equal(log.includes(SECRET), false, log);
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test("a crash report of an earlier run is offered at the next start, once", async () => {
  const home = homeWithFileManager();
  const crashes = join(home, ".local/state/vantory/crashes");
  mkdirSync(crashes, { recursive: true });
  writeFileSync(join(crashes, "crash-20260101-120000-4242.txt"), "Vantory crash report\n");

  const first = await launchApp({ home });
  try {
    const d = first.driver;
    await d.wait(
      until.elementLocated(By.xpath('//*[@role="status"][contains(., "Vantory quit unexpectedly last time")]')),
      20000,
    );
    await d.findElement(buttonNamed("Open crash report folder")).click();
    const opened = await waitForFile(join(home, "opened.txt"), /crashes/);
    assert.equal(localPath(opened), crashes);
  } finally {
    await first.stop();
  }

  const second = await launchApp({ home });
  try {
    const { result } = await callInApp(second.driver, "GetCrashReports");
    assert.deepEqual(result, { folder: crashes, reports: [] });
    const bands = await second.driver.findElements(buttonNamed("Open crash report folder"));
    assert.equal(bands.length, 0);
  } finally {
    await second.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
