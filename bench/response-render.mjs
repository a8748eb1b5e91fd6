// Response viewer under large bodies, in headless Chromium with the built UI
// sending from the page to a local API server.
//   cd frontend && npx vite build --outDir /tmp/ui && VANTORY_DIST=/tmp/ui node ../bench/response-render.mjs [runs]
// 1. A 10 MiB JSON body (/json?bytes=10485760) in Pretty mode: time from the
//    body's arrival in the page to its first pretty-printed rows drawn by the
//    body view, and the longest UI-thread task (PerformanceObserver "longtask")
//    from the arrival until then, and until 2 s later (the worker finds the
//    rest of the rows meanwhile).
// 2. A 50 MiB body in Raw mode: the same figures.
// 3. A 2 KiB JSON body in Pretty mode, the size most responses are: the same
//    figures, its rows laid out in the render that shows them.
// Budgets: Pretty within 1 s of arrival; no UI-thread task over 200 ms.
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
const { launchBrowser, serveApi, serveUi } = await import(join(here, "../frontend/e2e/browser/harness.mjs"));

const runs = Number(process.argv[2] ?? 3);
const MIB = 1024 * 1024;

// Installed before the app: long tasks, and the moment sendInPage has read the body.
const probe = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });
  // The in-page sender reads the body as a stream; its last read is the arrival.
  const read = ReadableStreamDefaultReader.prototype.read;
  ReadableStreamDefaultReader.prototype.read = async function () {
    const result = await read.call(this);
    if (result.done) window.__arrivedAt = performance.now();
    return result;
  };
};

/** Notes in the page the time the named body view first draws rows matching `pattern`. */
const watchView = ([label, source]) => {
  window.__shownAt = undefined;
  const pattern = new RegExp(source);
  const check = () => {
    const view = document.querySelector(`.vt-response [aria-label="${label}"]`);
    const lines = [...(view?.querySelectorAll(".vt-big-text__line") ?? [])].map((line) => line.textContent);
    if (lines.length > 0 && pattern.test(lines.join("\n"))) {
      window.__shownAt = performance.now();
      observer.disconnect();
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
};

async function measure(page, apiUrl, { bytes, mode, label, pattern }) {
  await page.reload();
  const url = page.getByRole("textbox", { name: "Request URL" });
  await url.waitFor();
  const send = () => page.getByRole("button", { name: "Send", exact: true }).click();
  // Warm up the view and pick the mode with a small JSON body that differs from the measured one.
  await url.fill(`${apiUrl}/echo`);
  await send();
  await page.getByRole("radio", { name: mode === "raw" ? "Raw" : "Pretty" }).click();
  await page.waitForFunction(() => document.querySelector(".vt-response .vt-big-text__row") !== null);

  await page.evaluate(watchView, [label, pattern.source]);
  await page.evaluate(() => {
    window.__arrivedAt = undefined;
    window.__longTasks.length = 0;
  });
  await url.fill(`${apiUrl}/json?bytes=${bytes}`);
  await send();
  await page.waitForFunction(() => window.__shownAt !== undefined, null, { timeout: 120_000, polling: 50 });
  await page.waitForTimeout(2000);
  return page.evaluate(() => {
    const arrived = window.__arrivedAt;
    const shown = window.__shownAt;
    const longest = (from, to) =>
      Math.max(0, ...window.__longTasks.filter((t) => t.start + t.duration > from && t.start < to).map((t) => t.duration));
    return {
      arrivalToDisplayMs: Math.round(shown - arrived),
      longestTaskUntilDisplayMs: Math.round(longest(arrived, shown)),
      longestTaskWithin2sAfterMs: Math.round(longest(arrived, shown + 2000)),
      longTaskCount: window.__longTasks.length,
    };
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const ui = await serveUi();
const api = await serveApi();
const browser = await launchBrowser();
try {
  await browser.context.addInitScript(probe);
  await browser.page.goto(ui.url);
  const cases = [
    { name: "10 MiB JSON, Pretty", bytes: 10 * MIB, mode: "pretty", label: "Response body", pattern: /"id": 0,/ },
    { name: "50 MiB JSON, Raw", bytes: 50 * MIB, mode: "raw", label: "Raw response body", pattern: /^\[\{"id":0,/ },
    { name: "2 KiB JSON, Pretty", bytes: 2048, mode: "pretty", label: "Response body", pattern: /"id": 0,/ },
  ];
  for (const benchCase of cases) {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await measure(browser.page, api.url, benchCase));
    const summary = Object.fromEntries(Object.keys(results[0]).map((key) => [key, median(results.map((r) => r[key]))]));
    console.log(JSON.stringify({ case: benchCase.name, runs, median: summary, all: results }));
  }
} finally {
  await browser.close();
  ui.close();
  api.close();
}
