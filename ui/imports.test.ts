// @vitest-environment node
// The shape of the interface's import graph: no import circles anywhere in
// ui/, and imports only along the arrows of the architecture: main.tsx → shell
// → features → app (the composition root, the only door to the demo) → the
// subsystems → lib, i18n and config. Every import counts, type-only and
// dynamic ones included. A test may also wire real subsystems together and use
// the demo as a fixture.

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
  return [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find((path) =>
    known.has(path),
  );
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

/** The part of ui/ a module belongs to: its top folder, or for a file directly in ui/ the module it tests or is. */
const topFolder = (path: string): string => name(path).split("/")[0]!.replace(TEST, ".ts");

const SUBSYSTEMS = ["host", "settings", "hub", "local", "release", "projects", "sync", "update"];
const BASE = ["lib", "i18n", "config.ts"];

/** What each part of ui/ may import besides itself. */
const MAY_IMPORT: Readonly<Record<string, readonly string[]>> = {
  lib: [],
  "config.ts": [],
  i18n: ["lib"],
  host: ["lib"],
  release: ["lib", "config.ts"],
  local: ["host", "release", "lib", "i18n"],
  settings: ["local", "host", "release", "lib", "i18n"],
  hub: ["settings", "lib", "config.ts"],
  projects: ["local", "release", "settings", "lib"],
  sync: ["projects", "hub", "local", "release", "settings", ...BASE],
  update: ["lib"],
  demo: [...SUBSYSTEMS, ...BASE],
  app: ["demo", ...SUBSYSTEMS, ...BASE],
  components: ["lib", "i18n"],
  features: ["app", "components", ...SUBSYSTEMS, ...BASE],
  shell: ["features", "app", "components", ...SUBSYSTEMS, ...BASE],
  "main.tsx": ["shell"],
};

/** "from → to" for every import that goes against the arrows. */
function importsAgainstTheArrows(): string[] {
  return files.flatMap((file) => {
    const from = topFolder(file);
    if (file === fileURLToPath(import.meta.url)) return [];
    const allowed = MAY_IMPORT[from];
    if (allowed === undefined) return [`${name(file)}: ${from} is not a known part of ui/`];
    const test = TEST.test(file);
    return (imports.get(file) ?? [])
      .filter((target) => {
        const to = topFolder(target);
        if (to === from) return from === "features" && name(target).split("/")[1] !== name(file).split("/")[1];
        return !allowed.includes(to) && !(test && (to === "demo" || SUBSYSTEMS.includes(to)));
      })
      .map((target) => `${name(file)} → ${name(target)}`);
  });
}

describe("import graph of the interface", () => {
  it("has no import circles", () => {
    expect(circles()).toEqual([]);
  });

  it("imports only along the arrows: nothing below reaches features, the shell or the demo, and no feature reaches another", () => {
    expect(importsAgainstTheArrows()).toEqual([]);
  });
});
