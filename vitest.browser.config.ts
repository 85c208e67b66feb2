import { defineConfig } from "vitest/config";

// Browser tests: serve the built dist/ on loopback and drive Debian's Chromium.
// Run `npm run build` first; the tests refuse to run against a missing build.
// With VITE_MCP_PAGE=1 they run against the MCP-on build that VORNIX_UI_DIST
// names: the *.mcp.test.ts files, which need that build, and the walk of every
// page in Chinese, which then takes in the MCP page too.
const mcpBuild = process.env.VITE_MCP_PAGE === "1";

export default defineConfig({
  test: {
    root: ".",
    include: mcpBuild
      ? ["tests/browser/**/*.mcp.test.ts", "tests/browser/chineseText.test.ts"]
      : ["tests/browser/**/*.test.{ts,tsx}"],
    exclude: mcpBuild ? [] : ["tests/browser/**/*.mcp.test.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // One Chromium at a time: the machine is shared.
    fileParallelism: false,
  },
});
