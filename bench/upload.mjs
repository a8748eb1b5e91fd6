// Uploading a 1 GiB file: SendHttpRequest with a binary body file through
// vantory-call (the method table and sender the window uses) against
// `curl -T`, both to a local server that counts and discards the bytes.
// Peak memory (maximum resident set, /usr/bin/time) is compared with the same
// process sending a small request, so the figure is what the upload adds.
//
//   node bench/upload.mjs [build-dir] [GiB]
import { execFileSync, spawn } from "node:child_process";
import {
  mkdtempSync,
  readFileSync,
  rmSync,
  truncateSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const buildDir = resolve(process.argv[2] ?? "build");
const gib = Number(process.argv[3] ?? 1);
const callBinary = join(buildDir, "vantory-call");
const tmp = mkdtempSync(join(tmpdir(), "vantory-upload-bench-"));
const file = join(tmp, "upload.bin");
const size = gib * 1024 * 1024 * 1024;
// A sparse file: both senders read the same page-cache zeros, so the disk does not decide the race.
writeFileSync(file, "");
truncateSync(file, size);

const serverSource = `
const http = require("node:http");
const srv = http.createServer((req, res) => {
  let n = 0;
  req.on("data", (c) => { n += c.length; });
  req.on("end", () => res.end(String(n)));
});
srv.listen(0, "127.0.0.1", () => console.log(srv.address().port));`;
const server = spawn(process.execPath, ["-e", serverSource], {
  stdio: ["ignore", "pipe", "inherit"],
});
const port = await new Promise((done) =>
  server.stdout.once("data", (d) => done(Number(String(d).trim()))),
);
const base = `http://127.0.0.1:${port}`;

function timedRun(cmd, args, input) {
  const report = join(tmp, "time.txt");
  const start = process.hrtime.bigint();
  const out = execFileSync(
    "/usr/bin/time",
    ["-o", report, "-f", "%M", cmd, ...args],
    {
      input,
      stdio: ["pipe", "pipe", "inherit"],
      maxBuffer: 1 << 20,
    },
  );
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return {
    ms,
    peakMiB:
      Number(readFileSync(report, "utf8").trim().split("\n").pop()) / 1024,
    out: String(out),
  };
}

const line = (request) =>
  JSON.stringify({ id: 1, method: "SendHttpRequest", args: [request] }) + "\n";
try {
  const idle = timedRun(
    callBinary,
    [],
    line({ url: `${base}/small`, method: "POST", body: "x", timeoutMs: 60000 }),
  );
  const rounds = [];
  for (let round = 0; round < 3; round++) {
    const v = timedRun(
      callBinary,
      [],
      line({
        url: `${base}/upload`,
        method: "PUT",
        bodyFile: file,
        timeoutMs: 600000,
        followRedirects: true,
      }),
    );
    if (!v.out.includes(`"body":"${size}"`))
      throw new Error(
        `the server did not get ${size} bytes: ${v.out.slice(0, 300)}`,
      );
    const c = timedRun(
      "curl",
      ["-s", "-o", "/dev/null", "-T", file, `${base}/upload`],
      "",
    );
    rounds.push({
      vantoryMs: Math.round(v.ms),
      curlMs: Math.round(c.ms),
      ratio: +(v.ms / c.ms).toFixed(2),
      vantoryPeakMiB: +v.peakMiB.toFixed(1),
      curlPeakMiB: +c.peakMiB.toFixed(1),
    });
  }
  console.log(
    JSON.stringify(
      {
        sizeGiB: gib,
        idlePeakMiB: +idle.peakMiB.toFixed(1),
        rounds,
        aboveIdleMiB: +(
          Math.max(...rounds.map((r) => r.vantoryPeakMiB)) - idle.peakMiB
        ).toFixed(1),
      },
      null,
      2,
    ),
  );
} finally {
  server.kill();
  rmSync(tmp, { recursive: true, force: true });
}
