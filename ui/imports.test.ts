// @vitest-environment node
// The shape of the interface's import graph: no import circles anywhere in
// ui/, and the demo reached only through the composition root. Every import
// counts, type-only and dynamic ones included.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const UI = dirname(fileURLToPath(import.meta.url));
const SOURCE = /\.tsx?$/;
const TEST = /\.test\.tsx?$/;
const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["'](\.{1,2}\/[^"']+)["']/gm;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return SOURCE.test(name) ? [path] : [];
  });
}

/** The module a relative specifier names, or undefined for anything that is not a source file (styles, images). */
function resolveModule(from: string, specifier: string, known: ReadonlySet<string>): string | undefined {
  const base = resolve(dirname(from), specifier);
  return [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find((path) => known.has(path));
}

const files = sourceFiles(UI);
const known = new Set(files);
const name = (path: string): string => relative(UI, path);
const imports = new Map<string, string[]>(
  files.map((file) => {
    const text = readFileSync(file, "utf8");
    const targets = [...text.matchAll(SPECIFIER)]
      .map((match) => resolveModule(file, match[1]!, known))
      .filter((target): target is string => target !== undefined);
    return [file, [...new Set(targets)]];
  }),
);

/** Every import circle, each once, as the modules in import order. */
function circles(): string[][] {
  const found: string[][] = [];
  const seen = new Set<string>();
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (file: string): void => {
    seen.add(file);
    path.push(file);
    for (const target of imports.get(file) ?? []) {
      if (path.includes(target)) found.push([...path.slice(path.indexOf(target)), target].map(name));
      else if (!seen.has(target)) visit(target);
    }
    path.pop();
    done.add(file);
  };
  for (const file of files) if (!done.has(file)) visit(file);
  return found;
}

const topFolder = (path: string): string => name(path).split("/")[0]!;

describe("import graph of the interface", () => {
  it("has no import circles", () => {
    expect(circles()).toEqual([]);
  });

  it("reaches the demo only from the composition root (tests may use it as a fixture)", () => {
    const offenders = files
      .filter((file) => !TEST.test(file) && topFolder(file) !== "app" && topFolder(file) !== "demo")
      .flatMap((file) => (imports.get(file) ?? []).filter((target) => topFolder(target) === "demo").map((target) => `${name(file)} → ${name(target)}`));
    expect(offenders).toEqual([]);
  });
});
