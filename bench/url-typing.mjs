// Typing in the URL field of a request with 50 query parameters, in headless
// Chromium with the built UI (the editor is the same page in the window). The
// Params tab is open, so each keystroke rewrites the rows on screen too.
//   node bench/url-typing.mjs [keystrokes]     (VANTORY_DIST: the built UI, default frontend/dist)
// Per keystroke: from the keydown's dispatch to the end of its task (React's
// update runs inside it), and to the end of the frame that shows it (style,
// layout and paint included, waiting for the frame excluded as far as the page
// can see). Also the longest UI-thread task ("longtask", ≥ 50 ms) seen while
// typing, timers included. Budget: no keystroke task over 16 ms.
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
process.env.VANTORY_DIST ??= join(here, "../frontend/dist");
const { launchBrowser, serveUi } = await import(join(here, "../frontend/e2e/browser/harness.mjs"));

const keystrokes = Number(process.argv[2] ?? 60);
const PARAMS = 50;

// Installed before the app: one record per keydown, and the long tasks.
const probe = () => {
  window.__keys = [];
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
  }).observe({ type: "longtask", buffered: true });
  const channel = new MessageChannel();
  let pending = null;
  channel.port1.onmessage = () => {
    // The first task after the keydown's: everything the keystroke ran synchronously is done.
    if (pending) pending.taskMs = performance.now() - pending.start;
  };
  window.addEventListener(
    "keydown",
    (event) => {
      const record = { start: event.timeStamp, taskMs: null, frameMs: null };
      pending = record;
      window.__keys.push(record);
      channel.port2.postMessage(null);
      requestAnimationFrame(() => {
        const frameStart = performance.now();
        // After this frame's style, layout and paint, the next task runs.
        setTimeout(() => {
          record.frameMs = performance.now() - record.start;
          record.renderMs = performance.now() - frameStart;
        }, 0);
      });
    },
    { capture: true },
  );
};

const ui = await serveUi();
const browser = await launchBrowser();
const { page } = browser;
try {
  await browser.context.addInitScript(probe);
  await page.goto(ui.url);
  const url = page.getByRole("textbox", { name: "Request URL" });
  await url.waitFor();
  const query = Array.from({ length: PARAMS }, (_, i) => `param${i}=value${i}`).join("&");
  await url.fill(`https://api.example.test/v1/items?${query}`);
  await page.getByRole("tablist", { name: "Request configuration" }).getByRole("tab", { name: "Params" }).click();
  await page.waitForFunction(
    (count) => document.querySelectorAll('.vt-config__pane [aria-label="Key"]').length === count + 1,
    PARAMS,
  );
  await url.click();
  await page.keyboard.press("End");
  // Warm-up keystrokes, not counted: the first ones compile the code paths.
  for (const key of "&warm=up") await page.keyboard.press(key === "&" ? "Shift+7" : key);
  await page.evaluate(() => {
    window.__keys.length = 0;
    window.__longTasks.length = 0;
  });
  // Types a new parameter and its value, then deletes back, as a user editing the query does.
  const text = "&search=typed text";
  const keys = [];
  while (keys.length < keystrokes) {
    for (const ch of text) keys.push(ch === "&" ? "Shift+7" : ch === " " ? "Space" : ch);
    for (let i = 0; i < text.length; i++) keys.push("Backspace");
  }
  for (const key of keys.slice(0, keystrokes)) {
    await page.keyboard.press(key);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
  }
  await page.waitForTimeout(500);
  const result = await page.evaluate(() => ({ keys: window.__keys, longTasks: window.__longTasks }));
  const tasks = result.keys.map((k) => k.taskMs).filter((x) => x !== null);
  const renders = result.keys.map((k) => k.renderMs).filter((x) => x !== undefined);
  const sorted = (xs) => [...xs].sort((a, b) => a - b);
  const pick = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
  const round = (x) => Math.round(x * 10) / 10;
  console.log(
    JSON.stringify({
      params: PARAMS,
      keystrokes: tasks.length,
      taskMedianMs: round(pick(tasks, 0.5)),
      taskP95Ms: round(pick(tasks, 0.95)),
      taskMaxMs: round(Math.max(...tasks)),
      renderMedianMs: round(pick(renders, 0.5)),
      renderMaxMs: round(Math.max(...renders)),
      longTasksOver50Ms: result.longTasks.map(round),
      finalUrlLength: (await url.inputValue()).length,
    }),
  );
} finally {
  await browser.close();
  ui.close();
}
