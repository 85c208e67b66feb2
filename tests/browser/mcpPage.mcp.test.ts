// The MCP page of the built demo interface in Chromium, in English and
// Chinese at both window sizes. It is in the build only with the MCP page
// switch on: these tests run against that build (VITE_MCP_PAGE=1 with
// VORNIX_UI_DIST naming it; `make test-browser` builds and passes it).
import type { Page } from "playwright-core";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { config } from "../../ui/config";
import { openFromSidebar, pageScreenshots, screenshot, signedInPages, switchToChinese } from "./harness";

const pages = signedInPages();
let page: Page;

beforeAll(() => {
  if (!config.mcpPage) throw new Error("Run these tests with VITE_MCP_PAGE=1 against the MCP-on build.");
});

beforeEach(async () => {
  page = pages.page();
  // The page reads the profiles when shown; start it after the first sync has finished.
  await expect.poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 }).toBe("Synced");
});

const open = (label: string, path: string): Promise<void> => openFromSidebar(page, pages.origin(), label, path);
const useChinese = (): Promise<void> => switchToChinese(page, pages.origin());
const screenshots = (name: string): Promise<void> => pageScreenshots(page, name);

describe("MCP page", () => {
  it("lists the assigned profiles and checks one against the cloud", async () => {
    await open("MCP", "/mcp");
    const rows = page.getByRole("list", { name: "MCP" }).getByRole("button");
    await expect.poll(() => rows.count(), { timeout: 15_000 }).toBeGreaterThan(0);
    await page.getByRole("button", { name: "Check cloud status" }).click();
    await expect
      .poll(() => page.locator(".mcp-detail .vx-message").textContent(), { timeout: 15_000 })
      .toMatch(/^Cloud reports /);
    await screenshot(page, "mcp-checked-en-1280x840");
  });

  it.each([
    { language: "en", mcp: "MCP" },
    { language: "zh-CN", mcp: "MCP" },
  ])("looks finished in $language", async ({ language, mcp }) => {
    if (language === "zh-CN") await useChinese();
    await open(mcp, "/mcp");
    await expect.poll(() => page.locator(".mcp-detail").count(), { timeout: 15_000 }).toBe(1);
    await screenshots(`mcp-${language}`);
  });
});
