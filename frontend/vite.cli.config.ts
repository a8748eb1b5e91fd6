import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

// The command-line runner's bundle, run by `vantory run` on JavaScriptCore and
// embedded in the binary like the UI: CommonJS files that the host's small module
// loader evaluates, one entry per JavaScript context (the runner, the script
// sandbox) and the script libraries as chunks loaded on first use.
export default defineConfig({
  base: "./",
  publicDir: false,
  resolve: { alias: { timers: fileURLToPath(new URL("./src/script/shims/timers.ts", import.meta.url)) } },
  build: {
    outDir: "dist-cli",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
    minify: true,
    sourcemap: false,
    copyPublicDir: false,
    rollupOptions: {
      input: {
        runner: fileURLToPath(new URL("./src/runner/cli/runnerMain.ts", import.meta.url)),
        sandbox: fileURLToPath(new URL("./src/runner/cli/sandboxMain.ts", import.meta.url)),
      },
      preserveEntrySignatures: "strict",
      // Libraries probe import.meta; in CommonJS output it is an empty object, which they handle.
      onwarn(warning, warn) {
        if (warning.code !== "EMPTY_IMPORT_META") warn(warning);
      },
      output: {
        format: "cjs",
        entryFileNames: "[name].js",
        chunkFileNames: "chunks/[name]-[hash].js",
      },
    },
  },
});
