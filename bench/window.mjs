// What users wait for in the real window: the desktop app under Xvfb, driven
// through WebKitWebDriver, each figure timed inside the page. A send is timed
// from the Send button's click event to the mutation of the Response region
// that shows the awaited state, plus the next animation frame (the paint).
// Page blocks are the gaps between animation frames.
//   VANTORY_BINARY=build/vantory xvfb-run -a node bench/window.mjs
// Prints JSON: smallSend (median over 15 sends, with curl's time for the same
// URL), json50 and json10 (Send click → body drawn), memory (Pss after 300
// sends of a 1 MiB response and one tiny send, against idle).
import { execFileSync, spawn } from "node:child_process";
// bench/ has no node_modules of its own; the desktop harness lives in the UI's.
import {
  By,
  until,
} from "../frontend/node_modules/selenium-webdriver/index.js";
import { launchApp } from "../frontend/e2e/desktop/harness.mjs";
import { appPss } from "./processes.mjs";

const MIB = 1024 * 1024;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// JSON bodies of about the given size whose first member is a marker the
// server rewrites per request, so the page can tell this answer from the last.
const serverSource = `
const http = require("http");
function jsonOf(bytes) {
  const item = JSON.stringify({ id: 123456, name: "item name", tags: ["alpha", "beta"], price: 12.5, active: true });
  const count = Math.max(1, Math.floor(bytes / (item.length + 1)));
  return Buffer.from('{"marker":"mk000000","items":[' + Array(count).fill(item).join(",") + "]}");
}
const bodies = { "/json50": jsonOf(${50 * MIB} - 64), "/json10": jsonOf(${10 * MIB}), "/mib1": jsonOf(${MIB}),
                 "/small": Buffer.from('{"ok":"yes!"}') };
const s = http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  const body = bodies[url.pathname];
  if (!body) { res.writeHead(404).end(); return; }
  const marker = (url.searchParams.get("m") || "000000").padStart(6, "0").slice(-6);
  if (body.length > 100) body.write(marker, 13, "latin1");
  res.writeHead(200, { "Content-Type": "application/json", "Content-Length": body.length });
  res.end(body);
});
s.keepAliveTimeout = 60000;
s.listen(0, "127.0.0.1", () => console.log(s.address().port));`;

const serverChild = spawn(process.execPath, ["-e", serverSource], {
  stdio: ["ignore", "pipe", "inherit"],
});
const port = await new Promise((r) =>
  serverChild.stdout.once("data", (d) => r(Number(String(d).trim()))),
);
const base = `http://127.0.0.1:${port}`;

// Runs in the page: clicks Send and reports, on the page's clock, when the
// status and the marker were painted and the longest gap between frames.
const timedSend = `
const [marker, quietMs, limitMs, done] = arguments;
const region = document.querySelector('section[aria-label="Response"]');
const send = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Send" || b.getAttribute("aria-label") === "Send");
let clickAt = null, sawSending = false, statusAt = null, statusPaint = null, bodyAt = null, bodyPaint = null;
let lastFrame = performance.now(), longest = 0, longestBeforeBody = 0, lastLongGapEnd = 0, finished = false;
const frame = () => {
  const now = performance.now();
  const gap = now - lastFrame;
  lastFrame = now;
  if (clickAt !== null) {
    longest = Math.max(longest, gap);
    if (bodyPaint === null) longestBeforeBody = Math.max(longestBeforeBody, gap);
    if (gap > 100) lastLongGapEnd = now;
  }
  if (!finished) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
let limitTimer = null;
const finish = (error) => {
  if (finished) return;
  finished = true;
  // Nothing of this send may outlive it: the memory row counts what the page holds.
  clearTimeout(limitTimer);
  observer.disconnect();
  done({ error, statusMs: statusPaint === null ? null : statusPaint - clickAt, bodyMs: bodyPaint === null ? null : bodyPaint - clickAt,
         statusToBodyMs: bodyPaint === null || statusPaint === null ? null : bodyPaint - statusPaint,
         longestGapMs: longest, longestBeforeBodyMs: longestBeforeBody,
         quietAfterBodyMs: bodyPaint === null ? null : Math.max(0, lastLongGapEnd - bodyPaint) });
};
const check = () => {
  const now = performance.now();
  if (region.querySelector(".vt-response-overlay")) { sawSending = true; return; }
  if (!sawSending) return;
  if (statusAt === null) {
    const status = region.querySelector('[title="Status"]');
    if (status && /^\\d{3}/.test(status.textContent.trim())) {
      statusAt = now;
      requestAnimationFrame(() => { statusPaint = performance.now(); });
    }
  }
  if (statusAt !== null && bodyAt === null && marker && region.textContent.includes(marker)) {
    bodyAt = now;
    requestAnimationFrame(() => {
      bodyPaint = performance.now();
      setTimeout(() => finish(null), quietMs);
    });
  }
  if (statusAt !== null && !marker && bodyAt === null) {
    bodyAt = now;
    requestAnimationFrame(() => { bodyPaint = statusPaint = statusPaint ?? performance.now(); setTimeout(() => finish(null), 0); });
  }
};
const observer = new MutationObserver(check);
observer.observe(region, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["class", "title"] });
send.addEventListener("click", (event) => { clickAt = event.timeStamp || performance.now(); }, { once: true, capture: true });
send.click();
limitTimer = setTimeout(() => finish("no answer within " + limitMs + " ms"), limitMs);
`;

async function setUrl(d, url) {
  const field = await d.wait(
    until.elementLocated(By.css('[aria-label="Request URL"]')),
    20000,
  );
  await d.executeScript("arguments[0].focus(); arguments[0].select();", field);
  await field.sendKeys(url);
  await d.executeScript("arguments[0].blur();", field);
}

let markerCount = 0;
async function sendOnce(
  d,
  path,
  { quietMs = 0, limitMs = 60000, waitBody = true } = {},
) {
  markerCount += 1;
  const id = String(markerCount).padStart(6, "0");
  await setUrl(d, `${base}${path}?m=${id}`);
  await sleep(150);
  await d.manage().setTimeouts({ script: limitMs + quietMs + 10000 });
  const result = await d.executeAsyncScript(
    timedSend,
    waitBody ? `mk${id}` : "",
    quietMs,
    limitMs,
  );
  if (result.error) throw new Error(`${path}: ${result.error}`);
  return result;
}

function curlMs(url, n) {
  const times = [];
  for (let i = 0; i < n; i++)
    times.push(
      Number(
        execFileSync(
          "curl",
          ["-s", "-o", "/dev/null", "-w", "%{time_total}", url],
          { encoding: "utf8" },
        ),
      ) * 1000,
    );
  return median(times);
}

const log = (...parts) =>
  process.stderr.write(
    `window: ${parts.map((p) => (typeof p === "string" ? p : JSON.stringify(p))).join(" ")}\n`,
  );
const round = (x) => (x === null ? null : Math.round(x));
const out = {};
// Runs one measurement; a failure is recorded as the reason and the run goes on.
// VANTORY_BENCH_ONLY=memory,json10 measures only the named rows.
const only = process.env.VANTORY_BENCH_ONLY?.split(",");
async function section(key, measure) {
  if (only && !only.includes(key)) return;
  try {
    out[key] = await measure();
  } catch (error) {
    out[key] = { failed: String(error.message ?? error).split("\n")[0] };
    log(key, out[key]);
  }
}
const app = await launchApp();
try {
  const d = app.driver;
  await d.wait(
    until.elementLocated(By.css('[aria-label="Request URL"]')),
    30000,
  );
  await sleep(3000);
  const idle = appPss(app.home);

  // Small JSON, Send click → status painted, against one curl process per request.
  await section("smallSend", async () => {
    const small = [];
    await sendOnce(d, "/small", { waitBody: false });
    for (let i = 0; i < 15; i++)
      small.push((await sendOnce(d, "/small", { waitBody: false })).statusMs);
    log("small sends", small);
    return {
      medianMs: round(median(small)),
      curlMs: +curlMs(`${base}/small`, 15).toFixed(1),
      runs: small.map(round),
    };
  });

  // Big JSON, Send click → the body's first lines drawn; then 3 s to see whether the page stays quiet.
  for (const [key, path] of [
    ["json10", "/json10"],
    ["json50", "/json50"],
  ]) {
    await section(key, async () => {
      const r = await sendOnce(d, path, { quietMs: 3000, limitMs: 60000 });
      log(path, r);
      return {
        statusMs: round(r.statusMs),
        bodyMs: round(r.bodyMs),
        statusToBodyMs: round(r.statusToBodyMs),
        longestBlockMs: round(r.longestGapMs),
        longestBlockUntilShownMs: round(r.longestBeforeBodyMs),
        lastBlockAfterShownMs: round(r.quietAfterBodyMs),
      };
    });
  }

  out.idleMiB = idle.mib;
  out.idleParts = idle.parts;
} finally {
  await app.stop();
}

// Memory held after 300 sends of a 1 MiB JSON response and one tiny send, in a fresh app.
await section("memory", async () => {
  const fresh = await launchApp();
  try {
    const f = fresh.driver;
    await f.wait(
      until.elementLocated(By.css('[aria-label="Request URL"]')),
      30000,
    );
    await sleep(3000);
    const idleFresh = appPss(fresh.home);
    const sends = Number(process.env.VANTORY_BENCH_SENDS ?? 300);
    for (let i = 0; i < sends; i++) {
      await sendOnce(f, "/mib1", { limitMs: 30000 });
      if (i % 50 === 0) log(`1 MiB send ${i}`);
    }
    await sendOnce(f, "/small", { waitBody: false });
    await sleep(10000);
    const after = appPss(fresh.home);
    return {
      sends,
      idleMiB: idleFresh.mib,
      afterMiB: after.mib,
      heldMiB: after.mib - idleFresh.mib,
      afterParts: after.parts,
    };
  } finally {
    await fresh.stop();
  }
});
serverChild.kill();
console.log(JSON.stringify(out, null, 2));
