import { defineConfig } from "vitest/config";

// Browser tests: serve the built dist/ on loopback and drive Debian's Chromium.
// Run `npm run build` first; the tests refuse to run against a missing build.
export default defineConfig({
  test: {
    root: ".",
    include: ["tests/browser/**/*.test.{ts,tsx}"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // One Chromium at a time: the machine is shared.
    fileParallelism: false,
  },
});
