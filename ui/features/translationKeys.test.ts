import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { zhCNTable } from "../i18n/table";

const root = dirname(fileURLToPath(import.meta.url));

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && entry.name !== "testManifest.ts"
      ? [path]
      : [];
  });
}

const TONE = '"(?:success|warning|danger|info|neutral|accent)"';
/** Where a fixed English text stands in these sources. */
const TEXT_PLACES = [
  /\bt\(\s*"((?:[^"\\]|\\.)+)"/g,
  /\b(?:key|label): "((?:[^"\\]|\\.)+)"/g,
  /\b[a-z_]+: "([A-Z][^"]*)"/g,
  new RegExp(`\\(\\s*"([^"]+)",\\s*${TONE}`, "g"),
  new RegExp(`pageMessage\\(\\s*${TONE},\\s*"([^"]+)"`, "g"),
  /(?:errorDisplayText|gatewayErrorText)\([^,()]+,\s*"([^"]+)"\)/g,
  /\|\|\s*"([^"]+)"/g,
  /export const [A-Z_]+ = "([^"]+)"/g,
];

/** Texts that are names, not sentences: shown the same in every language. */
const NAMES = new Set(["Claude Code", "Codex", "MCP"]);

it("every fixed text of the skills, toolbox and MCP pages is a key of the translation table", () => {
  const missing: string[] = [];
  let found = 0;
  for (const path of ["skills", "toolbox", "mcp"].flatMap((page) => sources(join(root, page)))) {
    const text = readFileSync(path, "utf8");
    for (const pattern of TEXT_PLACES) {
      for (const match of text.matchAll(pattern)) {
        const key = JSON.parse(`"${match[1] ?? ""}"`) as string;
        found += 1;
        if (!zhCNTable.has(key) && !NAMES.has(key)) missing.push(`${relative(root, path)}: ${key}`);
      }
    }
  }
  expect(found).toBeGreaterThan(100);
  expect(missing).toEqual([]);
});
