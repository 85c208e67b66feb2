import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Unit tests of the interface: framework-free services and components in jsdom.
export default defineConfig({
  plugins: [react()],
  test: {
    root: ".",
    include: ["ui/**/*.test.{ts,tsx}", "tests/support/**/*.test.ts"],
    environment: "jsdom",
    restoreMocks: true,
  },
});
