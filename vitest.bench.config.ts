import { defineConfig } from "vitest/config";

// `make bench` (not part of `make test`): the app's window against plain baselines, bench/run.ts.
// It needs a display and a D-Bus session: run through tools/with-session.sh.
export default defineConfig({
  test: {
    root: ".",
    include: ["bench/run.ts"],
    environment: "node",
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
  },
});
