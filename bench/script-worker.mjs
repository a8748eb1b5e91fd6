// Script worker start in headless Chromium with the built UI: time from
// `new Worker` to the answer for an empty test script, for one that requires
// lodash, crypto-js and moment (each a chunk loaded on first use), and for one
// that requires all nine libraries; plus the sizes of the worker and its chunks.
//   cd frontend && npx vite build && node ../bench/script-worker.mjs [runs]
import { readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const dist = process.env.VANTORY_DIST ?? join(here, "../frontend/dist");
const { launchBrowser, serveUi } = await import(join(here, "../frontend/e2e/browser/harness.mjs"));
const runs = Number(process.argv[2] ?? 15);

const assets = readdirSync(join(dist, "assets"));
const worker = assets.find((name) => /^worker-.*\.js$/.test(name));
if (!worker) throw new Error(`no script worker in ${dist}/assets; build the UI first`);
const size = (name) => Math.round(statSync(join(dist, "assets", name)).size / 1024);
const chunk = (prefix) => assets.filter((name) => name.startsWith(prefix) && name.endsWith(".js")).map(size)[0] ?? 0;

const scripts = {
  empty: "pm.test('t', () => {});",
  threeLibraries: "const _ = require('lodash'); const C = require('crypto-js'); const m = require('moment'); pm.test('t', () => _.size([C.MD5('a'), m()]));",
  allLibraries: ["lodash", "crypto-js", "moment", "uuid", "ajv", "xml2js", "cheerio", "csv-parse/lib/sync", "tv4"]
    .map((name, i) => `const l${i} = require('${name}');`)
    .join(" "),
};

const ui = await serveUi();
const browser = await launchBrowser();
const { page } = browser;
await page.goto(`${ui.url}/`);
const results = {};
for (const [name, code] of Object.entries(scripts)) {
  const times = await page.evaluate(
    async ([url, code, runs]) => {
      const input = {
        phase: "tests",
        code,
        requestName: "r",
        request: { method: "GET", url: "http://x", headers: [], body: "" },
        response: { code: 200, status: "OK", headers: [], body: "{}", responseTime: 1, responseSize: 2 },
        environment: {},
        variables: {},
      };
      const out = [];
      for (let i = 0; i < runs; i++) {
        const started = performance.now();
        const w = new Worker(url, { type: "module" });
        const answer = await new Promise((resolve) => {
          w.onmessage = (e) => resolve(e.data);
          w.postMessage(input);
        });
        out.push(performance.now() - started);
        w.terminate();
        if (answer.error) throw new Error(answer.error);
      }
      return out;
    },
    [`/assets/${worker}`, code, runs],
  );
  const sorted = [...times].sort((a, b) => a - b);
  results[name] = { medianMs: +sorted[Math.floor(sorted.length / 2)].toFixed(1), firstMs: +times[0].toFixed(1) };
}
await browser.close();
ui.close();
console.log(
  JSON.stringify(
    {
      load: (await import("node:fs")).readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" "),
      workerKiB: size(worker),
      chunksKiB: { lodash: chunk("lodash-"), "crypto-js": chunk("crypto-js-"), moment: chunk("moment-"), ajv: chunk("ajv-"), xml2js: chunk("xml2js-"), cheerio: chunk("browser-"), tv4: chunk("tv4-") },
      start: results,
    },
    null,
    2,
  ),
);
