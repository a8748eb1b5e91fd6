// Cold start of the desktop app under Xvfb and its memory once started.
//   xvfb-run -a node bench/startup.mjs   (from the repository root, after a build)
// Start: from the app process's start (its start time in /proc) to the page's
// DOMContentLoaded, both on the wall clock; WebKitWebDriver's own set-up is not counted. Memory: proportional set size
// (Pss from /proc/PID/smaps_rollup) summed over the app and every process it
// started (web, network and sandbox helpers), after a few seconds idle.
import { readFileSync, readdirSync } from "node:fs";
import { launchApp } from "../frontend/e2e/desktop/harness.mjs";

function children() {
  const map = new Map();
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      map.set(Number(pid), { ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  return map;
}

function treePss(rootComm) {
  const procs = children();
  const roots = [...procs].filter(([, p]) => p.comm === rootComm).map(([pid]) => pid);
  const seen = new Set(roots);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, p] of procs)
      if (!seen.has(pid) && seen.has(p.ppid)) {
        seen.add(pid);
        grew = true;
      }
  }
  let kb = 0;
  const parts = [];
  for (const pid of seen) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (m) {
        kb += Number(m[1]);
        parts.push(`${procs.get(pid).comm}:${Math.round(Number(m[1]) / 1024)}MiB`);
      }
    } catch {
      // not ours to read or gone
    }
  }
  return { mib: Math.round(kb / 1024), parts };
}

// Wall-clock start of the newest process with this name, in epoch milliseconds.
function processStartMs(comm) {
  const boot = Number(readFileSync("/proc/stat", "utf8").match(/^btime (\d+)/m)[1]);
  const hz = 100; // USER_HZ on Linux
  let newest = 0;
  for (const [pid, p] of children()) {
    if (p.comm !== comm) continue;
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    newest = Math.max(newest, boot * 1000 + (Number(fields[19]) * 1000) / hz);
  }
  return newest;
}

// Extra environment for the app, as JSON (to compare start-up settings).
const env = JSON.parse(process.env.VANTORY_BENCH_ENV ?? "{}");
const runs = [];
for (let i = 0; i < Number(process.env.VANTORY_BENCH_RUNS ?? 3); i++) {
  const t0 = Date.now();
  const app = await launchApp({ env });
  // The frame draws once the workspace has loaded; wait for it, then read the page's own clock.
  await app.driver.wait(() => app.driver.executeScript("return !!document.querySelector('.vt-app')"), 30000);
  const timing = await app.driver.executeScript(
    `const n = performance.getEntriesByType('navigation')[0];
     const fcp = performance.getEntriesByName('first-contentful-paint')[0];
     return { origin: performance.timeOrigin, dcl: n.domContentLoadedEventEnd, fcp: fcp ? fcp.startTime : null };`,
  );
  const launched = processStartMs("vantory") || t0;
  const startMs = Math.round(timing.origin + timing.dcl - launched);
  const firstPaintMs = timing.fcp === null ? null : Math.round(timing.origin + timing.fcp - launched);
  await new Promise((r) => setTimeout(r, 3000));
  const memory = treePss("vantory");
  const navigationMs = Math.round(timing.origin - launched);
  runs.push({ startMs, navigationMs, firstPaintMs, memoryMiB: memory.mib, processes: memory.parts.join(" ") });
  await app.stop();
}
console.log(JSON.stringify(runs, null, 2));
