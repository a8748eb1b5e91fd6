import { defineConfig } from "vitest/config";

// The sync soak (scripts/test-soak): the real engine in Node against the real
// reference service on loopback. Kept out of the default run: it runs for a
// minute, or as long as VANTORY_SOAK_SECONDS says.
const seconds = Number(process.env.VANTORY_SOAK_SECONDS ?? 40);

export default defineConfig({
  test: {
    include: ["e2e/soak/**/*.test.ts"],
    environment: "node",
    testTimeout: (seconds + 180) * 1000,
    hookTimeout: 60_000,
  },
});
