// axe-core in Chromium or the real window: WCAG 2.1 A/AA and best practices
// on the page as it stands. A report is written to build/reports/axe/; a serious or critical
// finding fails the test that holds it.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { expect } from "vitest";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const reportDir = fileURLToPath(new URL("../../build/reports/axe/", import.meta.url));
const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"];

interface Finding {
  rule: string;
  impact: string;
  nodes: number;
  targets: string[];
}

/** Runs a script body as an async function in the page and returns its JSON result. */
export type PageScript = <T>(body: string) => Promise<T>;

/** A Chromium page as a script target: evaluated through the debugging protocol, past the page's policy. */
export function chromiumScript(page: Page): PageScript {
  return <T>(body: string) => page.evaluate(`(async () => { ${body} })()`) as Promise<T>;
}

/** Collects axe's violations in the page; serialized into the page, so it uses nothing from outside. */
async function collectViolations(tags: string[]): Promise<Finding[]> {
  interface AxeResults {
    violations: Array<{
      id: string;
      impact: string | null;
      nodes: Array<{
        target: unknown[];
        any: Array<{ data?: { fgColor?: string; bgColor?: string; contrastRatio?: number } }>;
      }>;
    }>;
  }
  const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<AxeResults> } }).axe;
  const results = await axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] });
  return results.violations.map((violation) => ({
    rule: violation.id,
    impact: violation.impact ?? "none",
    nodes: violation.nodes.length,
    // A contrast finding names its colours and ratio after the element.
    targets: violation.nodes.slice(0, 8).map((node) => {
      const data = node.any[0]?.data;
      const colours = data?.fgColor === undefined ? "" : ` ${data.fgColor} on ${data.bgColor} ${data.contrastRatio}:1`;
      return node.target.map(String).join(" ") + colours;
    }),
  }));
}

/** Runs axe on the page as it stands (a Chromium page or any script target) and returns its violations. */
export async function audit(target: Page | PageScript): Promise<Finding[]> {
  const script = typeof target === "function" ? target : chromiumScript(target);
  if (!(await script<boolean>(`return "axe" in window;`))) await script(`${axeSource}\nreturn null;`);
  // Colours are judged as they end up: a dialog still fading in would read as faint text.
  await script(`await Promise.all(document.getAnimations()
    .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
    .map((animation) => animation.finished.catch(() => undefined)));
  return null;`);
  return script<Finding[]>(`return (${collectViolations.toString()})(${JSON.stringify(TAGS)});`);
}

/** The findings of one run, by screen; written out, then held to "nothing serious or critical". */
export class Report {
  readonly screens: Record<string, Finding[]> = {};
  constructor(readonly name: string) {}

  async check(target: Page | PageScript, screen: string): Promise<void> {
    this.screens[screen] = await audit(target);
  }

  finish(): void {
    mkdirSync(reportDir, { recursive: true });
    writeFileSync(join(reportDir, `${this.name}.json`), `${JSON.stringify(this.screens, null, 2)}\n`);
    const blocking = Object.entries(this.screens).flatMap(([screen, findings]) =>
      findings
        .filter((finding) => finding.impact === "serious" || finding.impact === "critical")
        .map(
          (finding) =>
            `${screen}: ${finding.rule} (${finding.impact}, ${finding.nodes}) ${finding.targets.join(" | ")}`,
        ),
    );
    expect(blocking).toEqual([]);
  }
}
