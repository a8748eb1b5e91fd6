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

const row = (key, value) => ({ id: `kv-${key}-${Math.random().toString(36).slice(2, 10)}`, key, value, description: "", enabled: true });

function workspace() {
  const collections = [];
  let n = 0;
  for (let c = 0; c < 10; c++) {
    const folders = [];
    for (let f = 0; f < 20; f++) {
      const children = [];
      for (let r = 0; r < 50; r++) {
        n++;
        children.push({
          kind: "request",
          id: `req-${n}`,
          name: `Request ${n}`,
          method: r % 3 === 0 ? "POST" : "GET",
          url: `{{baseUrl}}/service-${c}/resource-${f}/items/${n}`,
          params: [row("page", "1")],
          headers: [row("Accept", "application/json")],
          auth: { type: "none", bearerToken: "", basicUsername: "", basicPassword: "", apiKeyName: "X-API-Key", apiKeyValue: "", apiKeyLocation: "header" },
          body: { type: r % 3 === 0 ? "json" : "none", json: `{\n  "n": ${n}\n}`, raw: "", formData: [], urlencoded: [] },
          preRequestScript: "",
          tests: "",
        });
      }
      folders.push({ kind: "folder", id: `fld-${c}-${f}`, name: `Folder ${c}.${f}`, children });
    }
    collections.push({ id: `col-${c}`, name: `Service ${c}`, children: folders });
  }
  // VANTORY_BENCH_EXPANDED=1 opens every container, so the first draw has
  // every row to show; by default only the first collection is open.
  const expanded = { "col-0": true };
  if (process.env.VANTORY_BENCH_EXPANDED === "1")
    for (const col of collections) {
      expanded[col.id] = true;
      for (const folder of col.children) expanded[folder.id] = true;
    }
  return { version: 2, collections, environments: [], activeEnvironmentId: null, history: [], apis: [], expanded };
}

const runs = [];
const doc = JSON.stringify(workspace());
for (let i = 0; i < Number(process.env.VANTORY_BENCH_RUNS ?? 3); i++) {
  const home = mkdtempSync(join(tmpdir(), "vantory-bench-home-"));
  const dir = join(home, ".config", "Vantory");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "workspace.json"), doc);
  const app = await launchApp({ home });
  try {
    const d = app.driver;
    await d.wait(() => d.executeScript("return performance.getEntriesByName('vantory-first-draw').length > 0"), 60000);
    const figures = await d.executeScript(
      `const start = performance.getEntriesByName('vantory-load-start')[0].startTime;
       const drawn = performance.getEntriesByName('vantory-first-draw')[0].startTime;
       return { loadToFirstDrawMs: Math.round(drawn - start), treeRows: document.querySelectorAll('[role="treeitem"]').length };`,
    );
    runs.push({ ...figures, fileMiB: +(statSync(join(dir, "workspace.json")).size / 1048576).toFixed(2) });
  } finally {
    await app.stop();
  }
}
console.log(JSON.stringify(runs, null, 2));
