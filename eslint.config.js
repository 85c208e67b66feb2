// Lint rules for the interface and its tests. Formatting belongs to Prettier;
// ESLint looks for faults: TypeScript misuse and broken hook rules.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["build/", "dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    // The host's bridge script runs in a web page.
    files: ["src/**/*.js"],
    languageOptions: { globals: { window: "readonly", document: "readonly", CustomEvent: "readonly" } },
  },
  {
    // Tests read loosely shaped JSON answers of servers under test.
    files: ["**/*.test.ts", "**/*.test.tsx", "tests/**/*.ts"],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
);
