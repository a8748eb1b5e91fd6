// Load and first draw of a workspace of 10,000 requests in the desktop app.
//   VANTORY_BINARY=build/vantory xvfb-run -a node bench/workspace-load.mjs   (after a build)
// The workspace (10 collections of 20 folders of 50 requests, as in
// tree.bench.ts) is written to a fresh data directory; the app starts on it and
// the page's own marks give the time from asking for the workspace to the
// first painted frame with the tree. Also printed: the file's size and the
// number of tree rows drawn.
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchApp } from "../frontend/e2e/desktop/harness.mjs";
import { workspaceDocument } from "./workspace-doc.mjs";

const runs = [];
// VANTORY_BENCH_EXPANDED=1 opens every container, so the first draw has every row to show.
const doc = JSON.stringify(
  workspaceDocument({ expanded: process.env.VANTORY_BENCH_EXPANDED === "1" }),
);
for (let i = 0; i < Number(process.env.VANTORY_BENCH_RUNS ?? 3); i++) {
  const home = mkdtempSync(join(tmpdir(), "vantory-bench-home-"));
  const dir = join(home, ".config", "Vantory");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "workspace.json"), doc);
  const app = await launchApp({ home });
  try {
    const d = app.driver;
    await d.wait(
      () =>
        d.executeScript(
          "return performance.getEntriesByName('vantory-first-draw').length > 0",
        ),
      60000,
    );
    const figures = await d.executeScript(
      `const start = performance.getEntriesByName('vantory-load-start')[0].startTime;
       const drawn = performance.getEntriesByName('vantory-first-draw')[0].startTime;
       return { loadToFirstDrawMs: Math.round(drawn - start), treeRows: document.querySelectorAll('[role="treeitem"]').length };`,
    );
    runs.push({
      ...figures,
      fileMiB: +(statSync(join(dir, "workspace.json")).size / 1048576).toFixed(
        2,
      ),
    });
  } finally {
    await app.stop();
  }
}
console.log(JSON.stringify(runs, null, 2));
