import { mergeConfig } from "vitest/config";
import base from "./vite.config";

// The script compatibility run over real-world collections (scripts/postman-corpus).
// Kept out of the default run because it reads packages downloaded from npm.
const config = mergeConfig(base, { test: { environment: "node", testTimeout: 600_000 } });
// mergeConfig appends lists; this run has its own files only.
config.test = { ...config.test, include: ["src/**/*.corpus.ts"] };
export default config;
