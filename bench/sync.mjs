// Team sync figures (bench/sync-cycle.ts): one full cycle of a 10,000-request
// workspace in the engine, against the reference service and the in-memory
// stand-in, and the time for a change to reach a second client. Prints JSON.
//
//   node bench/sync.mjs [build]
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const build = process.argv[2] ?? "build";
const frontend = resolve(root, "frontend");
// The engine is TypeScript: Vite's module runner (from the UI's packages) loads it.
const require = createRequire(resolve(frontend, "package.json"));
const { runnerImport } = await import(pathToFileURL(require.resolve("vite")).href);
const { module } = await runnerImport(resolve(root, "bench/sync-cycle.ts"), {
  root: frontend,
  configFile: false,
  logLevel: "error",
});
const figures = await module.run({
  server: resolve(build, "server/vantory-cloud-server"),
  rounds: Number(process.env.VANTORY_SYNC_BENCH_ROUNDS ?? 8),
});
console.log(JSON.stringify(figures, null, 2));
