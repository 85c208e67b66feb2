import { defineConfig } from "vitest/config";

// Tests in the real app window: WebKitWebDriver drives build/vornix-workflow-automation.
// They need a display and a D-Bus session: run through tools/with-session.sh (make test does).
export default defineConfig({
  test: {
    root: ".",
    include: ["tests/window/**/*.test.{ts,tsx}"],
    environment: "node",
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
