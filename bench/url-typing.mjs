// Typing in the URL field of a request with 50 query parameters, in headless
// Chromium with the built UI (the editor is the same page in the window). The
// Params tab is open, so each keystroke rewrites the rows on screen too.
//   node bench/url-typing.mjs [keystrokes]     (VANTORY_DIST: the built UI, default frontend/dist)
// Per keystroke, from a Chromium trace of the page's main thread (the tasks
// DevTools shows): the longest task between one keydown and the next — the
// key's own handling and React's update, the frame that draws it (style,
// layout, paint) and any timer it set. Budget: ≤ 16 ms.
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
process.env.VANTORY_DIST ??= join(here, "../frontend/dist");
const { launchBrowser, serveUi } = await import(
  join(here, "../frontend/e2e/browser/harness.mjs")
);

const keystrokes = Number(process.argv[2] ?? 60);
const PARAMS = 50;

const ui = await serveUi();
const browser = await launchBrowser();
const { page } = browser;
try {
  await page.goto(ui.url);
  const url = page.getByRole("textbox", { name: "Request URL" });
  await url.waitFor();
  const query = Array.from(
    { length: PARAMS },
    (_, i) => `param${i}=value${i}`,
  ).join("&");
  await url.fill(`https://api.example.test/v1/items?${query}`);
  await page
    .getByRole("tablist", { name: "Request configuration" })
    .getByRole("tab", { name: "Params" })
    .click();
  await page.waitForFunction(
    (count) =>
      document.querySelectorAll('.vt-config__pane [aria-label="Key"]')
        .length ===
      count + 1,
    PARAMS,
  );
  await url.click();
  await page.keyboard.press("End");
  // Warm-up keystrokes, not counted: the first ones compile the code paths.
  for (const key of "&warm=up") await page.keyboard.press(key);
  // Types a new parameter and its value, then deletes back, as a user editing the query does.
  const text = "&search=typed text";
  const keys = [];
  while (keys.length < keystrokes) {
    for (const ch of text) keys.push(ch === " " ? "Space" : ch);
    for (let i = 0; i < text.length; i++) keys.push("Backspace");
  }
  const cdp = await browser.context.newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) =>
    cdp.once("Tracing.tracingComplete", resolve),
  );
  await cdp.send("Tracing.start", {
    traceConfig: {
      includedCategories: [
        "devtools.timeline",
        "disabled-by-default-devtools.timeline",
        "__metadata",
      ],
    },
    transferMode: "ReportEvents",
  });
  for (const key of keys.slice(0, keystrokes)) {
    await page.keyboard.press(key);
    // The next key after the frame that draws this one, as a fast typist's keys come.
    await page.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() => setTimeout(resolve, 0)),
        ),
    );
  }
  await page.waitForTimeout(300);
  await cdp.send("Tracing.end");
  await done;

  // The renderer's main thread: the one whose tasks dispatch the keydowns.
  const keydowns = events.filter(
    (e) => e.name === "EventDispatch" && e.args?.data?.type === "keydown",
  );
  const main = `${keydowns[0].pid}:${keydowns[0].tid}`;
  const tasks = events
    .filter(
      (e) =>
        e.name === "RunTask" && e.ph === "X" && `${e.pid}:${e.tid}` === main,
    )
    .map((e) => ({ start: e.ts, ms: e.dur / 1000 }));
  const bounds = keydowns.map((e) => e.ts);
  const perKey = bounds.map((from, i) => {
    const to = bounds[i + 1] ?? Infinity;
    // The keydown's own task starts before its dispatch.
    return Math.max(
      0,
      ...tasks
        .filter((t) => t.start + t.ms * 1000 > from && t.start < to)
        .map((t) => t.ms),
    );
  });
  const sorted = [...perKey].sort((a, b) => a - b);
  const pick = (q) =>
    sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
  const round = (x) => Math.round(x * 10) / 10;
  console.log(
    JSON.stringify({
      params: PARAMS,
      keystrokes: perKey.length,
      longestTaskMedianMs: round(pick(0.5)),
      longestTaskP95Ms: round(pick(0.95)),
      longestTaskMaxMs: round(sorted[sorted.length - 1]),
      over16Ms: perKey.filter((ms) => ms > 16).length,
      finalUrlLength: (await url.inputValue()).length,
    }),
  );
} finally {
  await browser.close();
  ui.close();
}
