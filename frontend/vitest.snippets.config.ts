import { defineConfig } from "vitest/config";

// The snippet run: every code-snippet target executed against a loopback echo
// server (scripts/test-snippets). Kept out of the default run because it
// starts compilers and interpreters.
export default defineConfig({
  test: {
    include: ["e2e/snippets/*.test.ts"],
    environment: "node",
    // Two runs at a time: the machine has two cores, and Java or C compile first.
    maxConcurrency: 2,
    testTimeout: 90_000,
    hookTimeout: 30_000,
  },
});
