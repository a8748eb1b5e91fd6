import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Every asset is embedded into the desktop binary and served from
// app://localhost/, so paths are absolute and nothing may come from a CDN.
export default defineConfig({
  base: "/",
  plugins: [react()],
  // Libraries scripts may require (xml2js) import Node's timers; the page and workers get a shim.
  resolve: { alias: { timers: fileURLToPath(new URL("./src/script/shims/timers.ts", import.meta.url)) } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    chunkSizeWarningLimit: 8000,
    target: "es2022",
  },
  worker: { format: "es" },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // jsdom component tests type key by key; on a busy 2-core machine that takes seconds.
    testTimeout: 30_000,
  },
});
