// Drives the real desktop app through WebKitWebDriver (Debian's webkit2gtk-driver).
// The app is launched by the driver with --automation; tests get a selenium
// WebDriver whose window is the app's own web view.
import { spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder } from "selenium-webdriver";

export const APP_BINARY = resolve(process.env.VANTORY_BINARY ?? "../build/vantory");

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
 * `home` is given) and returns { driver, home, stop }. With `ownKeyring` the app
 * gets its own D-Bus session and Secret Service, as a second person's machine
 * would: two instances of one user otherwise share the stored session. With
 * `keyringHome` that keyring is kept there, so a restarted app finds its session.
 */
export async function launchApp({ home, env = {}, ownKeyring = false, keyringHome } = {}) {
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
      "webkitgtk:browserOptions": { binary: APP_BINARY, args: ["--automation"] },
    })
    .build();
  await driver.wait(
    () => driver.executeScript("return !!(window.vantory && window.vantory.App && document.readyState === 'complete')"),
    20000,
  );
  return {
    driver,
    home: appHome,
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
    },
  };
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
