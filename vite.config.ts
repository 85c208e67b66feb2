import { fileURLToPath } from "node:url";
import { defineConfig, loadEnv } from "vite";
import react from "@vitejs/plugin-react";
import { readBuildConfig } from "./ui/config";

const repoRoot = fileURLToPath(new URL(".", import.meta.url));

// The interface is built into dist/ at the repository root; the host embeds
// every file found there (index.html plus bundles, styles and fonts under /assets).
export default defineConfig(({ mode }) => {
  // Stop the build early on a bad VITE_* setting rather than ship it.
  readBuildConfig({ ...loadEnv(mode, repoRoot, "VITE_") });
  return {
    root: "ui",
    base: "/",
    envDir: repoRoot,
    plugins: [react()],
    build: {
      outDir: "../dist",
      emptyOutDir: true,
      assetsDir: "assets",
      // Fonts stay separate files so each is fetched only for the text that needs it.
      assetsInlineLimit: 0,
      sourcemap: false,
    },
    server: { port: 1420, strictPort: true },
  };
});
