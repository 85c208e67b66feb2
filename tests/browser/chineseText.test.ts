// Every page of the built demo interface in Chinese, walked in Chromium: the
// visible texts may hold English only where it is a code, a name, a path or a
// value from the hub. Any run of two or more English words that is none of
// those is a text that missed the translation table.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { config } from "../../ui/config";
import { DEMO_MCP_PROFILES, DEMO_ORGANIZATION, DEMO_USER_NAME, DEMO_WORKFLOWS } from "../../ui/demo/catalog";
import { zhCNTable } from "../../ui/i18n/table";
import { openBrowserSession, screenshot, type BrowserSession } from "./harness";

let session: BrowserSession;
let page: Page;

const zh = (english: string): string => zhCNTable.get(english) ?? english;

/** Every string in a piece of demo data: what the hub shows is shown as received. */
function stringsOf(value: unknown, into: Set<string>): Set<string> {
  if (typeof value === "string") into.add(value);
  else if (Array.isArray(value)) for (const item of value) stringsOf(item, into);
  else if (typeof value === "object" && value !== null) for (const item of Object.values(value)) stringsOf(item, into);
  return into;
}

const HUB_VALUES = [...stringsOf([DEMO_WORKFLOWS, DEMO_MCP_PROFILES, DEMO_ORGANIZATION, DEMO_USER_NAME], new Set())]
  // Variable names are shown with spaces for their underscores.
  .flatMap((text) => (text.includes("_") ? [text, text.replace(/_/g, " ")] : [text]))
  .filter((text) => text.length >= 3)
  .sort((a, b) => b.length - a.length);

const ENGLISH_RUN = /[A-Za-z][A-Za-z'’]*(?:[ \t,]+[A-Za-z][A-Za-z'’]*)+/g;

/** Runs of English words the Chinese table itself keeps (product and technology names). */
const NAMES = new Set(
  [...zhCNTable.values(), "Vornix Workflow", "VORNIX LABS", "Vornix Labs"].flatMap((text) =>
    [...text.matchAll(ENGLISH_RUN)].map((match) => match[0]),
  ),
);

/** Codes, paths, addresses, versions and placeholders: never translated. */
const VERBATIM = [
  /\b[a-z][a-z0-9+.-]*:\/\/\S+/g, // URLs
  /\S+@\S+/g, // e-mail
  /(?:~|\.{1,2})?(?:[\w.{}$'-]*[/\\][\w.{}$'"-]*)+/g, // paths
  /\b[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+\b/g, // error codes
  /\bv?\d+(?:\.\d+)+\b/g, // versions
  /\b[\w-]+\.(?:md|json|sh|txt|log|toml|yaml|py)\b/g, // file names
  /\b[a-z0-9]+(?:[-_][a-z0-9]+)+\b/g, // slugs
  /\{\{\w+\}\}/g,
];

/** The English runs in one shown text, after hub values, codes, paths and names are taken out. */
function untranslated(text: string): string[] {
  let rest = text;
  for (const value of HUB_VALUES) rest = rest.split(value).join(" \u0000 ");
  for (const pattern of VERBATIM) rest = rest.replace(pattern, " \u0000 ");
  return [...rest.matchAll(ENGLISH_RUN)].map((match) => match[0].trim()).filter((run) => !NAMES.has(run));
}

/** The texts a member sees: visible text nodes, placeholders and tooltips. */
function shownTexts(target: Page): Promise<string[]> {
  return target.evaluate(() => {
    const texts: string[] = [];
    const shown = (element: Element): boolean =>
      element.checkVisibility({ opacityProperty: true, visibilityProperty: true }) &&
      element.getClientRects().length > 0;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const text = node.textContent?.trim() ?? "";
      const parent = node.parentElement;
      if (text !== "" && parent !== null && shown(parent)) texts.push(text);
    }
    for (const element of document.querySelectorAll("[placeholder], [title]")) {
      if (!shown(element)) continue;
      for (const name of ["placeholder", "title"]) {
        const value = element.getAttribute(name)?.trim();
        if (value) texts.push(value);
      }
    }
    return texts;
  });
}

const BUSY = [zh("Syncing"), zh("Checking delivery"), "..."];

/** The page's texts once it has settled: the same texts three reads in a row, no sync or delivery check running. */
async function settledTexts(where: string): Promise<string[]> {
  let previous = "";
  let same = 0;
  for (let attempt = 0; attempt < 120; attempt += 1) {
    const texts = await shownTexts(page);
    const joined = texts.join("\n");
    same = joined === previous ? same + 1 : 0;
    if (same >= 2 && !BUSY.some((word) => texts.includes(word))) return texts;
    previous = joined;
    await page.waitForTimeout(250);
  }
  throw new Error(`${where} did not settle:\n${previous}`);
}

const found = new Map<string, Set<string>>();

async function collect(where: string): Promise<void> {
  for (const text of await settledTexts(where)) {
    if (untranslated(text).length === 0) continue;
    if (!found.has(text)) found.set(text, new Set());
    found.get(text)?.add(where);
  }
}

/** Opens a page from the sidebar and collects it, then each row of its list, if it has one. */
async function walk(label: string, path: string): Promise<void> {
  await page
    .getByRole("navigation")
    .getByRole("link", { name: zh(label), exact: true })
    .click();
  await page.waitForURL(`${session.origin}${path}`);
  await collect(path);
  const rows = page.locator(".vx-split__list .vx-list-row, .vx-list-row");
  const count = await rows.count();
  for (let index = 0; index < count; index += 1) {
    await rows.nth(index).click();
    await collect(`${path} row ${index + 1}`);
  }
}

beforeAll(async () => {
  session = await openBrowserSession();
  page = await session.context.newPage();
  await page.setViewportSize({ width: 1280, height: 840 });
  await page.goto(`${session.origin}/login`);
  await page.evaluate(() => localStorage.setItem("vornix.settings", JSON.stringify({ language: "zh-CN" })));
  await page.reload();
});

afterAll(async () => {
  await page?.evaluate(() => localStorage.clear());
  await session?.close();
});

describe("the interface in Chinese", () => {
  it("shows no English sentence on any page that is not a code, a name, a path or a hub value", async () => {
    await expect.poll(() => page.locator("h1").textContent()).toBe(zh("Sign in"));
    await collect("/login");
    await page.getByRole("button", { name: zh("Use demo credentials") }).click();
    await page.getByRole("button", { name: zh("Sign in"), exact: true }).click();
    await page.waitForURL(`${session.origin}/`);
    await expect.poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 }).toBe(zh("Synced"));

    await walk("Dashboard", "/");
    await walk("Workflow", "/workflows");
    await walk("Skill", "/skills");
    await walk("Toolbox", "/toolbox");
    if (config.mcpPage) await walk("MCP", "/mcp");
    await walk("Settings", "/settings");
    // A projects folder with a space is refused with the path rule's own message.
    const projects = page.getByLabel(zh("Workflow projects directory"), { exact: true });
    await projects.fill("~/My Projects");
    await projects.press("Enter");
    await expect.poll(() => page.locator(".settings-status--fail").count()).toBeGreaterThan(0);
    await collect("/settings with a projects folder holding a space");
    // The Gateway backend, with no Gateway running: its readiness and errors.
    await page.getByLabel(zh("Backend"), { exact: true }).selectOption("gateway");
    await collect("/settings with the Gateway backend");
    await screenshot(page, "settings-gateway-zh-CN-1280x840");
    await walk("Toolbox", "/toolbox");
    await walk("Workflow", "/workflows");

    const report = [...found].map(([text, places]) => `${[...places].join(", ")}: ${text}`);
    expect(report).toEqual([]);
  });
});
