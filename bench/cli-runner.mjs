// `vantory run` side by side with newman on one collection: 1,000 GET requests,
// each with a two-test script, against a loopback server.
//   node bench/cli-runner.mjs <build directory> [requests] [runs]
// newman is installed from npm into a temporary folder for this run only and
// removed afterwards. Both print their command-line report (to /dev/null); no
// report files, which would measure the reporters rather than the runs.
// Each tool runs `runs` times, alternating; the figures are
// the medians of wall time and of peak memory: resident set (/usr/bin/time)
// and proportional set size sampled every 20 ms from /proc/PID/smaps_rollup.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const buildDir = resolve(process.argv[2] ?? "build");
const requests = Number(process.argv[3] ?? 1000);
const runs = Number(process.argv[4] ?? 3);
const vantory = join(buildDir, "vantory");
const tmp = mkdtempSync(join(tmpdir(), "vantory-cli-bench-"));

const serverChild = spawn(
  process.execPath,
  [
    "-e",
    `const http = require("http");
     const s = http.createServer((req, res) => {
       const id = Number(req.url.split("/").pop()) || 0;
       const body = JSON.stringify({ id, name: "item " + id, tags: ["a", "b"] });
       res.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
       res.end(body);
     });
     s.keepAliveTimeout = 60000;
     s.listen(0, "127.0.0.1", () => console.log(s.address().port));`,
  ],
  { stdio: ["ignore", "pipe", "inherit"] },
);
const port = await new Promise((r) => serverChild.stdout.once("data", (d) => r(Number(String(d).trim()))));

const item = [];
for (let i = 0; i < requests; i++) {
  item.push({
    name: `Item ${i}`,
    event: [
      {
        listen: "test",
        script: {
          exec: [
            "pm.test('status is 200', () => pm.response.to.have.status(200));",
            `pm.test('right item', () => pm.expect(pm.response.json().id).to.equal(${i}));`,
          ],
        },
      },
    ],
    // A URL text: newman sends nothing for a URL object that has only "raw".
    request: { method: "GET", url: `http://127.0.0.1:${port}/items/${i}` },
  });
}
const collection = join(tmp, "bench.postman_collection.json");
writeFileSync(collection, JSON.stringify({ info: { name: "Bench", schema: "https://schema.getpostman.com/json/collection/v2.1.0/collection.json" }, item }));

console.log(`installing newman into ${tmp} (benchmark only)`);
writeFileSync(join(tmp, "package.json"), '{"private":true}');
execFileSync("npm", ["install", "--silent", "--no-audit", "--no-fund", "--ignore-scripts", "newman@6"], { cwd: tmp, stdio: "inherit" });
const newman = join(tmp, "node_modules", ".bin", "newman");
const newmanVersion = JSON.parse(readFileSync(join(tmp, "node_modules", "newman", "package.json"), "utf8")).version;

/** The process's children, from /proc (no process started per sample). */
function childrenOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((tid) =>
      readFileSync(`/proc/${pid}/task/${tid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number),
    );
  } catch {
    return [];
  }
}

function treePss(pid) {
  return pssOf(pid) + childrenOf(pid).reduce((sum, child) => sum + treePss(child), 0);
}

function pssOf(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

/** Runs a command under /usr/bin/time; answers wall ms, peak RSS and peak PSS (KiB) and its exit status. */
function measure(command, args) {
  return new Promise((done) => {
    const timeFile = join(tmp, "time.txt");
    const started = performance.now();
    const child = spawn("/usr/bin/time", ["-v", "-o", timeFile, command, ...args], { stdio: ["ignore", "ignore", "inherit"] });
    let peakPss = 0;
    // /usr/bin/time's children are the tool's processes; their PSS is summed.
    const sampler = setInterval(() => {
      const total = childrenOf(child.pid).reduce((sum, pid) => sum + treePss(pid), 0);
      peakPss = Math.max(peakPss, total);
    }, 20);
    child.on("exit", (status) => {
      clearInterval(sampler);
      const wall = performance.now() - started;
      const time = readFileSync(timeFile, "utf8");
      const rss = Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(time)?.[1] ?? 0);
      done({ wall, rss, pss: peakPss, status });
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { vantory: [], newman: [] };
for (let r = 0; r < runs; r++) {
  results.vantory.push(await measure(vantory, ["run", collection]));
  results.newman.push(await measure(newman, ["run", collection]));
}
serverChild.kill();

const summary = {};
for (const [tool, list] of Object.entries(results)) {
  summary[tool] = {
    wallMs: Math.round(median(list.map((x) => x.wall))),
    peakRssMiB: +(median(list.map((x) => x.rss)) / 1024).toFixed(1),
    peakPssMiB: +(median(list.map((x) => x.pss)) / 1024).toFixed(1),
    exitStatus: list.map((x) => x.status),
  };
}
const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
console.log(
  JSON.stringify(
    {
      requests,
      runs,
      load,
      newman: newmanVersion,
      ...summary,
      ratio: {
        wall: +(summary.vantory.wallMs / summary.newman.wallMs).toFixed(2),
        peakRss: +(summary.vantory.peakRssMiB / summary.newman.peakRssMiB).toFixed(2),
        peakPss: +(summary.vantory.peakPssMiB / summary.newman.peakPssMiB).toFixed(2),
        budget: 0.5,
      },
    },
    null,
    2,
  ),
);
rmSync(tmp, { recursive: true, force: true });
