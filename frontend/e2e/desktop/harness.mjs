// Drives the real desktop app through WebKitWebDriver (Debian's webkit2gtk-driver).
// The app is launched by the driver with --automation; tests get a selenium
// WebDriver whose window is the app's own web view.
import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { Builder } from "selenium-webdriver";

export const APP_BINARY = resolve(process.env.VANTORY_BINARY ?? "../build/vantory");
/** The XDND drop helper built beside the app (tests/support/xdnd_drop.cpp). */
export const XDND_DROP = resolve(process.env.VANTORY_XDND_DROP ?? join(dirname(APP_BINARY), "tests", "xdnd-drop"));

function freePort() {
  return new Promise((done, fail) => {
    const srv = createServer();
    srv.once("error", fail);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => done(port));
    });
  });
}

async function waitForPort(port, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`WebKitWebDriver did not start on port ${port}`);
}

const WITH_KEYRING = resolve(process.env.VANTORY_WITH_KEYRING ?? "../scripts/with-keyring");

/**
 * Starts the app with a private home (so its data directories are fresh unless
 * `home` is given) and returns { driver, home, env, stop }; `args` go to the app
 * after --automation (files to open). With `ownKeyring` the app
 * gets its own D-Bus session and Secret Service, as a second person's machine
 * would: two instances of one user otherwise share the stored session. With
 * `keyringHome` that keyring is kept there, so a restarted app finds its session.
 */
export async function launchApp({ home, env = {}, ownKeyring = false, keyringHome, args: appArgs = [] } = {}) {
  const appHome = home ?? mkdtempSync(join(tmpdir(), "vantory-home-"));
  const port = await freePort();
  const appEnv = {
    HOME: appHome,
    XDG_CONFIG_HOME: join(appHome, ".config"),
    XDG_DATA_HOME: join(appHome, ".local/share"),
    XDG_CACHE_HOME: join(appHome, ".cache"),
    NO_AT_BRIDGE: "1",
    ...env,
  };
  const driverArgs = [`--port=${port}`, "--host=127.0.0.1"];
  // with-keyring sets its own HOME for the keyring daemon; `env` puts the app's back.
  const [command, args] = ownKeyring
    ? [WITH_KEYRING, ["env", ...Object.entries(appEnv).map(([k, v]) => `${k}=${v}`), "WebKitWebDriver", ...driverArgs]]
    : ["WebKitWebDriver", driverArgs];
  const driverProcess = spawn(command, args, {
    stdio: ["ignore", "ignore", "inherit"],
    env: ownKeyring
      ? { ...process.env, ...(keyringHome ? { VANTORY_KEYRING_HOME: keyringHome } : {}) }
      : { ...process.env, ...appEnv },
    detached: true,
  });
  await waitForPort(port, 15000);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "vantory",
      "webkitgtk:browserOptions": { binary: APP_BINARY, args: ["--automation", ...appArgs] },
    })
    .build();
  await driver.wait(
    () => driver.executeScript("return !!(window.vantory && window.vantory.App && document.readyState === 'complete')"),
    20000,
  );
  return {
    driver,
    home: appHome,
    /** The environment the app runs with; a second launch with it shares the app's files. */
    env: { ...(ownKeyring ? {} : process.env), ...appEnv },
    async stop() {
      try {
        await driver.quit();
      } catch {
        // the app may already be gone
      }
      try {
        // The whole group: with a private keyring that is the bus and its daemon too.
        process.kill(-driverProcess.pid, "SIGTERM");
      } catch {
        // already gone
      }
      // Until its processes are gone: a launch on the same home meanwhile would be
      // handed to the closing window, and one measuring memory would share its pages.
      await processesGone(appHome, 10000);
    },
  };
}

/**
 * Whether any live process runs with this HOME: the app and everything it
 * started, but for the session bus's launcher, which waits a few seconds for
 * the display to go and holds nothing of the app's.
 */
function runningWithHome(home) {
  const entry = `HOME=${home}`;
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
      if (/\) Z /.test(stat) || stat.includes("(dbus-launch)")) continue;
      if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(entry)) return true;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return false;
}

async function processesGone(home, ms) {
  const until = Date.now() + ms;
  while (runningWithHome(home) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
}

/** Calls a bound method inside the page and returns { result } or { error }. */
export function callInApp(driver, method, ...args) {
  return driver.executeAsyncScript(
    `const [method, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
     window.vantory.App[method](...args).then((result) => done({ result }), (e) => done({ error: String(e && e.message || e) }));`,
    method,
    args,
  );
}

/**
 * Drops URIs on the app's window over the X server, as a file manager or a
 * browser would; resolves with { accepted, finished, success } from the XDND exchange.
 */
export function dropOnWindow(...uris) {
  return new Promise((done, fail) => {
    execFile(XDND_DROP, ["Vantory", ...uris], { timeout: 20000 }, (error, stdout, stderr) => {
      if (error) fail(new Error(`${error.message}\n${stderr}`));
      else done(JSON.parse(stdout));
    });
  });
}

/**
 * Makes the default browser of an app home a desktop entry that appends each
 * address it is given to `<home>/opened.txt`. Call before launching the app.
 */
export function useFakeBrowser(home) {
  const applications = join(home, ".local", "share", "applications");
  mkdirSync(applications, { recursive: true });
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(
    join(applications, "vantory-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=sh -c 'echo "$1" >> "${home}/opened.txt"' sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(home, ".config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=vantory-test-browser.desktop\nx-scheme-handler/https=vantory-test-browser.desktop\n",
  );
}
