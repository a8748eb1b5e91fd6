// Runs every benchmark of the paths users wait on, side by side in one run, and
// prints one table: each path with the figure before this work, its budget, the
// figure measured now and whether it is met. The desktop rows need an X display
// (bench/run starts Xvfb). The raw figures go to stderr.
//   node bench/table.mjs build
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { workspaceDocument } from "./workspace-doc.mjs";

const buildDir = resolve(process.argv[2] ?? "build");
const benchDir = new URL(".", import.meta.url).pathname;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const MB_PER_MIB = 1.048576;

// Runs a benchmark script and returns the JSON it printed last; a failure becomes the row's reason.
function runJson(command, args, env = {}) {
  try {
    const text = execFileSync(command, args, {
      encoding: "utf8",
      env: {
        ...process.env,
        VANTORY_BINARY: join(buildDir, "vantory"),
        ...env,
      },
      stdio: ["ignore", "pipe", "inherit"],
      maxBuffer: 64 * 1024 * 1024,
      // A wedged window must not hang the whole run: its row then says so.
      timeout: 25 * 60 * 1000,
    });
    const start = Math.min(
      ...["{", "["].map((c) => text.indexOf(c)).filter((i) => i >= 0),
    );
    const value = JSON.parse(text.slice(start));
    process.stderr.write(`${JSON.stringify(value)}\n`);
    return value;
  } catch (error) {
    return { failed: String(error.message ?? error).split("\n")[0] };
  }
}

function saveWorkspaceRuns() {
  const root = mkdtempSync(join("/var/tmp", "vantory-bench-save-"));
  try {
    const doc = join(root, "doc.json");
    writeFileSync(doc, JSON.stringify(workspaceDocument()));
    return runJson(join(buildDir, "bench", "save-workspace"), [doc, "15"], {
      XDG_CONFIG_HOME: join(root, "config"),
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const loadBefore = loadavg()[0];
process.stderr.write(
  `load ${loadavg()
    .map((x) => x.toFixed(2))
    .join(" ")}\n`,
);
const http = runJson(process.execPath, [join(benchDir, "http.mjs"), buildDir]);
const save = saveWorkspaceRuns();
const startup = runJson(process.execPath, [join(benchDir, "startup.mjs")]);
const load = runJson(process.execPath, [join(benchDir, "workspace-load.mjs")]);
const win = runJson(process.execPath, [join(benchDir, "window.mjs")]);
const typing = runJson(process.execPath, [join(benchDir, "url-typing.mjs")]);
const loadAfter = loadavg()[0];

const rows = [];
// One row: the figure text and whether it is met, or the reason it could not be measured.
function row(path, now, goal, measure) {
  let measured;
  let met;
  try {
    [measured, met] = measure();
  } catch (error) {
    [measured, met] = [`not measured: ${error.message}`, null];
  }
  rows.push([
    path,
    now,
    goal,
    measured,
    met === null ? "—" : met ? "yes" : "no",
  ]);
}
const need = (value, what) => {
  if (!value || value.failed)
    throw new Error(value?.failed ?? `${what} did not run`);
  return value;
};
const ms = (x) => `${Math.round(x).toLocaleString("en")} ms`;

row(
  "1,000 keep-alive GETs through the method table vs one curl process",
  "1.3–2.7×",
  "≤ 1.15×",
  () => {
    const k = need(http, "bench/http.mjs").keepAliveGets;
    return [
      `${k.methodTableRatio}× (${ms(k.methodTableMs)} vs ${ms(k.curlMs)})`,
      k.methodTableRatio <= 1.15,
    ];
  },
);
row(
  "50 MiB response through `vantory-call` to /dev/null vs `curl -o /dev/null`",
  "1.85–2.4×, peak 116 MiB (2.2×)",
  "≤ 1.5×, peak ≤ 1.5× the body",
  () => {
    const b = need(http, "bench/http.mjs").body50MiB;
    return [
      `${b.ratio}× (${ms(b.vantoryMs)} vs ${ms(b.curlMs)}), peak ${b.vantoryPeakMiB} MiB (${b.peakOverBody}×)`,
      b.ratio <= 1.5 && b.peakOverBody <= 1.5,
    ];
  },
);
row(
  "50 MiB JSON in the real window, Send click → body drawn",
  "4.0 s (status 1.4 s), block 620 ms, stutter 16 s after",
  "≤ 1.5 s, no block > 100 ms, quiet within 1 s",
  () => {
    const j = need(need(win, "bench/window.mjs").json50, "json50");
    return [
      `${ms(j.bodyMs)} (status ${ms(j.statusMs)}), longest block ${ms(j.longestBlockMs)}, last block ${ms(j.lastBlockAfterShownMs)} after display`,
      j.bodyMs <= 1500 &&
        j.longestBlockMs <= 100 &&
        j.lastBlockAfterShownMs <= 1000,
    ];
  },
);
row(
  "Small JSON from a loopback server in the real window, Send click → status painted",
  "48 ms median (curl 1.1 ms)",
  "≤ 16 ms above curl",
  () => {
    const s = need(need(win, "bench/window.mjs").smallSend, "smallSend");
    return [
      `${ms(s.medianMs)} median (curl ${s.curlMs} ms): ${ms(s.medianMs - s.curlMs)} above`,
      s.medianMs - s.curlMs <= 16,
    ];
  },
);
row(
  "10,000-request workspace, load → first draw in the real window",
  "634–783 ms",
  "≤ 300 ms",
  () => {
    const runs = need(load, "bench/workspace-load.mjs").map(
      (r) => r.loadToFirstDrawMs,
    );
    return [
      `${ms(median(runs))} median (${runs.join(", ")})`,
      median(runs) <= 300,
    ];
  },
);
row(
  "`SaveWorkspace` of that workspace, durable (bridge message decoded, written, synced)",
  "55–140 ms under load",
  "≤ 50 ms",
  () => {
    const s = need(save, "bench/save-workspace");
    return [
      `${ms(median(s.callMs))} median, max ${ms(Math.max(...s.callMs))} (decoding ${ms(median(s.decodeMs))})`,
      median(s.callMs) <= 50,
    ];
  },
);
row(
  "10 MiB JSON in Pretty in the real window, arrival → shown; longest block",
  "1,176 ms; 254 ms",
  "≤ 500 ms; ≤ 50 ms",
  () => {
    const j = need(need(win, "bench/window.mjs").json10, "json10");
    return [
      `${ms(j.statusToBodyMs)} (click → shown ${ms(j.bodyMs)}); ${ms(j.longestBlockMs)}`,
      j.statusToBodyMs <= 500 && j.longestBlockMs <= 50,
    ];
  },
);
row(
  "Cold start to an interactive URL field (Xvfb, WebDriver)",
  "0.8 s at low load; 3–4 s under load",
  "≤ 0.5 s at low load; ≤ 1.5 s under load",
  () => {
    const runs = need(startup, "bench/startup.mjs").map((r) => r.urlFieldMs);
    const budget = loadBefore < 1 ? 500 : 1500;
    return [
      `${ms(median(runs))} median at load ${loadBefore.toFixed(1)} (${runs.join(", ")})`,
      median(runs) <= budget,
    ];
  },
);
row(
  "Idle memory, PSS over all app and web processes",
  "216–236 MB",
  "≤ 180 MB",
  () => {
    const runs = need(startup, "bench/startup.mjs").map(
      (r) => r.memoryMiB * MB_PER_MIB,
    );
    return [`${Math.round(median(runs))} MB median`, median(runs) <= 180];
  },
);
row(
  "Memory held after 300 sends of a 1 MiB response, then one tiny send",
  "+304 MB over idle",
  "≤ idle + 50 MB",
  () => {
    const m = need(need(win, "bench/window.mjs").memory, "memory");
    const held = m.heldMiB * MB_PER_MIB;
    return [
      `+${Math.round(held)} MB (idle ${Math.round(m.idleMiB * MB_PER_MIB)} MB, after ${Math.round(m.afterMiB * MB_PER_MIB)} MB)`,
      held <= 50,
    ];
  },
);
row(
  "Typing in the URL field of a request with 50 params, longest task per keystroke (headless Chromium)",
  "37.5 ms median, 153 ms max (load 7)",
  "≤ 16 ms",
  () => {
    const t = need(typing, "bench/url-typing.mjs");
    return [
      `${t.longestTaskMedianMs} ms median, p95 ${t.longestTaskP95Ms} ms, max ${t.longestTaskMaxMs} ms (${t.over16Ms} of ${t.keystrokes} over 16 ms)`,
      t.longestTaskMaxMs <= 16,
    ];
  },
);

const cell = (text) => String(text).replaceAll("|", "\\|");
console.log(
  `Load average ${loadBefore.toFixed(1)} at the start, ${loadAfter.toFixed(1)} at the end; ${new Date().toISOString()}`,
);
console.log("");
console.log("| Path | Before | Budget | Measured | Met |");
console.log("|---|---|---|---|---|");
for (const r of rows) console.log(`| ${r.map(cell).join(" | ")} |`);
