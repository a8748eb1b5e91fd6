// Cold start of the desktop app under Xvfb and its memory once started.
//   xvfb-run -a node bench/startup.mjs   (from the repository root, after a build)
// Start: from the app process's start (its start time in /proc) to the page's
// DOMContentLoaded and to the first draw of the frame with its URL field, all on
// the wall clock; WebKitWebDriver's own set-up is not counted. Memory:
// proportional set size (Pss from /proc/PID/smaps_rollup) summed over the app
// and every process it started (web, network and sandbox helpers), after a few
// seconds idle.
import { launchApp } from "../frontend/e2e/desktop/harness.mjs";
import { appPss, appStartMs } from "./processes.mjs";

// Extra environment for the app, as JSON (to compare start-up settings).
const env = JSON.parse(process.env.VANTORY_BENCH_ENV ?? "{}");
const runs = [];
for (let i = 0; i < Number(process.env.VANTORY_BENCH_RUNS ?? 3); i++) {
  const t0 = Date.now();
  const app = await launchApp({ env });
  try {
    const d = app.driver;
    await d.wait(
      () =>
        d.executeScript(
          "return performance.getEntriesByName('vantory-first-draw').length > 0 && !!document.querySelector('[aria-label=\"Request URL\"]')",
        ),
      30000,
    );
    const timing = await d.executeScript(
      `const n = performance.getEntriesByType('navigation')[0];
       const fcp = performance.getEntriesByName('first-contentful-paint')[0];
       const drawn = performance.getEntriesByName('vantory-first-draw')[0];
       return { origin: performance.timeOrigin, dcl: n.domContentLoadedEventEnd, fcp: fcp ? fcp.startTime : null,
                drawn: drawn.startTime };`,
    );
    const launched = appStartMs(app.home) || t0;
    const startMs = Math.round(timing.origin + timing.dcl - launched);
    const firstPaintMs =
      timing.fcp === null
        ? null
        : Math.round(timing.origin + timing.fcp - launched);
    const urlFieldMs = Math.round(timing.origin + timing.drawn - launched);
    await new Promise((r) => setTimeout(r, 3000));
    const memory = appPss(app.home);
    const navigationMs = Math.round(timing.origin - launched);
    runs.push({
      startMs,
      navigationMs,
      firstPaintMs,
      urlFieldMs,
      memoryMiB: memory.mib,
      processes: memory.parts,
    });
  } finally {
    await app.stop();
  }
}
console.log(JSON.stringify(runs, null, 2));
