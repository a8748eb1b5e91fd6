// HTTP engine benchmarks, side by side with curl.
//   node bench/http.mjs <build directory>
// 1. 1,000 sequential keep-alive GETs: through the method table in one process
//    (method-table-gets), through vantory-call (each call waits for the previous
//    answer over its pipes), and one curl process fetching the URL 1,000 times
//    on one connection.
// 2. A 50 MiB response: wall time and peak memory vs curl -o /dev/null.
// The server runs in a child process so that synchronous measurements here never stall it.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const buildDir = process.argv[2] ?? "build";
const callBinary = join(buildDir, "vantory-call");
const tableBinary = join(buildDir, "bench", "method-table-gets");
const MIB = 1024 * 1024;

const serverChild = spawn(
  process.execPath,
  [
    "-e",
    `const http = require("http");
     const big = Buffer.alloc(${50 * MIB}, "a");
     const s = http.createServer((req, res) => {
       if (req.url === "/big") { res.writeHead(200, {"Content-Type": "text/plain", "Content-Length": big.length}); res.end(big); return; }
       res.writeHead(200, {"Content-Type": "application/json", "Content-Length": 13}); res.end('{"ok":"yes!"}');
     });
     s.keepAliveTimeout = 60000;
     s.listen(0, "127.0.0.1", () => console.log(s.address().port));`,
  ],
  { stdio: ["ignore", "pipe", "inherit"] },
);
const port = await new Promise((r) => serverChild.stdout.once("data", (d) => r(Number(String(d).trim()))));
const base = `http://127.0.0.1:${port}`;
const tmp = mkdtempSync(join(tmpdir(), "vantory-bench-"));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function vantorySequential(n) {
  const child = spawn(callBinary, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const line = (i) =>
    JSON.stringify({ id: i, method: "SendHttpRequest", args: [{ url: `${base}/small`, timeoutMs: 5000, followRedirects: true, verifySsl: true }] }) + "\n";
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) {
    child.stdin.write(line(i));
    const { value } = await lines.next();
    if (!value.includes('"status":200')) throw new Error(value);
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  child.stdin.end();
  await new Promise((r) => child.on("exit", r));
  return ms;
}

function tableSequential(n) {
  return Number(execFileSync(tableBinary, [`${base}/small`, String(n)], { encoding: "utf8" }).trim());
}

function curlSequential(n) {
  const config = join(tmp, "urls.txt");
  writeFileSync(config, `url = "${base}/small"\noutput = "/dev/null"\n`.repeat(n));
  const start = process.hrtime.bigint();
  execFileSync("curl", ["-s", "--config", config]);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function timedRun(cmd, args, input) {
  const report = join(tmp, "time.txt");
  const start = process.hrtime.bigint();
  execFileSync("/usr/bin/time", ["-o", report, "-f", "%M", cmd, ...args], { input, stdio: ["pipe", "ignore", "inherit"] });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return { ms, peakMiB: Number(readFileSync(report, "utf8").trim().split("\n").pop()) / 1024 };
}

try {
  const N = 1000;
  const t = [];
  const v = [];
  const c = [];
  for (let round = 0; round < 3; round++) {
    t.push(tableSequential(N));
    v.push(await vantorySequential(N));
    c.push(curlSequential(N));
  }
  const bigLine = JSON.stringify({ id: 1, method: "SendHttpRequest", args: [{ url: `${base}/big`, timeoutMs: 60000, followRedirects: true, verifySsl: true }] }) + "\n";
  const vb = [];
  const cb = [];
  for (let round = 0; round < 5; round++) {
    vb.push(timedRun(callBinary, [], bigLine));
    cb.push(timedRun("curl", ["-s", "-o", "/dev/null", `${base}/big`], ""));
  }
  const vPeak = Math.max(...vb.map((r) => r.peakMiB));
  console.log(
    JSON.stringify(
      {
        keepAliveGets: {
          n: N,
          curlMs: median(c),
          methodTableMs: median(t),
          methodTableRatio: +(median(t) / median(c)).toFixed(3),
          vantoryCallMs: median(v),
          vantoryCallRatio: +(median(v) / median(c)).toFixed(3),
        },
        body50MiB: {
          vantoryMs: median(vb.map((r) => r.ms)),
          curlMs: median(cb.map((r) => r.ms)),
          ratio: +(median(vb.map((r) => r.ms)) / median(cb.map((r) => r.ms))).toFixed(3),
          vantoryPeakMiB: +vPeak.toFixed(1),
          peakOverBody: +(vPeak / 50).toFixed(2),
        },
      },
      null,
      2,
    ),
  );
} finally {
  serverChild.kill();
}
