// The project console of the built demo interface in Chromium: after the content workflow's
// project is initialized, the console of the selected record shows its template status and
// runbook, moves between stages with the keyboard, reports the demo backend's answer to opening
// the folder, and is photographed in English and Chinese at the window's two sizes.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { Report } from "./axe";
import { navigateInPage, screenshot, screenshotDir, signedInPages } from "./harness";

const pages = signedInPages();
let page: Page;

beforeEach(() => {
  page = pages.page();
});

function go(path: string): Promise<void> {
  return navigateInPage(page, path);
}

const projectConsole = () => page.locator("section.project-console");

async function initializeContentProject(): Promise<void> {
  await go("/workflows?workflow=content-workflow");
  const folder = page.locator("section.projects .projects-form__path input");
  await expect
    .poll(async () => ((await folder.count()) > 0 ? folder.inputValue() : ""), { timeout: 15_000 })
    .toMatch(/^~\/VornixProjects\//);
  await page.getByLabel("account name").fill("Acme");
  await page.getByLabel("audience").fill("Founders");
  await page.getByLabel("content pillars").fill("growth");
  await expect.poll(() => page.locator(".projects-preview .vx-badge").first().textContent()).toBe("create");
  await page.getByRole("button", { name: "Initialize project" }).click();
  await expect.poll(() => projectConsole().count(), { timeout: 30_000 }).toBe(1);
}

async function shoot(name: string, width: number, height: number): Promise<void> {
  await page.setViewportSize({ width, height });
  await projectConsole().scrollIntoViewIfNeeded();
  await screenshot(page, `${name}-${width}x${height}`);
  // The whole console: a window tall enough that the page area does not cut it off.
  await page.setViewportSize({ width, height: 2400 });
  mkdirSync(screenshotDir, { recursive: true });
  await projectConsole().screenshot({ path: join(screenshotDir, `${name}-console-${width}x${height}.png`) });
  const overflow = await page.evaluate(() => {
    const area = document.querySelector(".shell__page");
    return area === null ? -1 : area.scrollWidth - area.clientWidth;
  });
  expect(overflow).toBe(0);
}

describe("project console", () => {
  it("shows a freshly initialized project as current, with its runbook and stage prompt", async () => {
    await initializeContentProject();
    const status = projectConsole().getByLabel("Template status");
    await expect.poll(() => status.locator(".vx-badge").first().textContent(), { timeout: 15_000 }).toBe("Current");
    expect(await status.textContent()).toContain("Installed v1.3.1 · Current v1.3.1");
    expect(await projectConsole().getByRole("button", { name: "Preserve customizations & update" }).count()).toBe(0);

    const stages = projectConsole().locator(".project-console__stage");
    expect(await stages.count()).toBeGreaterThan(1);
    expect(await stages.first().getAttribute("aria-pressed")).toBe("true");
    await expect.poll(() => projectConsole().locator(".project-console__preview").textContent()).not.toBe("");

    // Arrow keys move the selection and the focus between stages.
    await stages.first().focus();
    await page.keyboard.press("ArrowDown");
    expect(await stages.nth(1).getAttribute("aria-pressed")).toBe("true");
    expect(await stages.nth(1).evaluate((element) => element === document.activeElement)).toBe(true);

    await projectConsole().getByRole("button", { name: "Open Folder" }).click();
    await expect
      .poll(() => projectConsole().locator(".project-console__message").textContent())
      .toBe("Opening local folders is available in the desktop app.");

    await projectConsole().getByRole("button", { name: "Verify & Repair" }).click();
    await expect
      .poll(() => projectConsole().locator(".project-console__message").textContent(), { timeout: 15_000 })
      .toMatch(/^Verified \d+ template file\(s\)\.$/);
  });

  it("is photographed in English and Chinese at 1280×840 and 1040×680", async () => {
    await initializeContentProject();
    await expect.poll(() => projectConsole().getByLabel("Template status").count(), { timeout: 15_000 }).toBe(1);
    for (const size of [
      { width: 1280, height: 840 },
      { width: 1040, height: 680 },
    ])
      await shoot("project-console-en", size.width, size.height);
    const english = new Report("project-console-en");
    await english.check(page, "project console");
    english.finish();
    await go("/settings");
    await page.getByLabel("Display language").selectOption("zh-CN");
    await expect.poll(() => page.locator("h1").textContent()).toBe("设置");
    await go("/workflows?workflow=content-workflow");
    await expect.poll(() => projectConsole().count(), { timeout: 15_000 }).toBe(1);
    await expect
      .poll(() => projectConsole().locator(".project-console__title").textContent(), { timeout: 15_000 })
      .not.toBe("Project console");
    await expect.poll(() => projectConsole().getByLabel("模板状态").count(), { timeout: 15_000 }).toBe(1);
    for (const size of [
      { width: 1280, height: 840 },
      { width: 1040, height: 680 },
    ])
      await shoot("project-console-zh", size.width, size.height);
    const chinese = new Report("project-console-zh-CN");
    await chinese.check(page, "project console");
    chinese.finish();
  });
});
