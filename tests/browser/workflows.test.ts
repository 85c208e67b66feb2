// The workflow page of the built demo interface in Chromium: opening a workflow, its switches,
// initializing the content workflow's project and recovering a legacy one.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { navigateInPage, screenshot, screenshotDir, signedInPages } from "./harness";

const pages = signedInPages();
let page: Page;

beforeEach(() => {
  page = pages.page();
});

function go(path: string): Promise<void> {
  return navigateInPage(page, path);
}

const rows = () => page.locator(".vx-split__list .vx-list-row");
const selectedRow = () => page.locator(".vx-split__list .vx-list-row--selected");
const detailTitle = () => page.locator(".workflow-detail__title");
const projects = () => page.locator("section.projects");

async function openWorkflow(query: string): Promise<void> {
  await go(`/workflows?workflow=${query}`);
  await expect.poll(() => rows().count(), { timeout: 15_000 }).toBeGreaterThan(0);
}

async function waitForForm(): Promise<void> {
  const folder = page.locator("section.projects .projects-form__path input");
  await expect
    .poll(async () => ((await folder.count()) > 0 ? folder.inputValue() : ""), { timeout: 15_000 })
    .toMatch(/^~\/VornixProjects\//);
}

describe("opening a workflow", () => {
  it("from a dashboard card selects that workflow", async () => {
    const card = page.getByRole("article", { name: "Content Workflow" });
    await card.getByRole("link").click();
    await page.waitForURL(`${pages.origin()}/workflows?workflow=content-workflow`);
    await expect.poll(() => detailTitle().textContent(), { timeout: 15_000 }).toBe("Content Workflow");
    expect(await selectedRow().locator(".vx-list-row__name").textContent()).toBe("Content Workflow");
    expect(await rows().locator(".vx-list-row__name").allTextContents()).not.toContain("Vornix Toolbox Core");
  });

  it.each([
    ["research-workflow", "Research Workflow"],
    ["wf-report", "Report Writing Workflow"],
    ["vornix-toolbox-core", "Research Workflow"],
    ["no-such-workflow", "Research Workflow"],
  ])("with ?workflow=%s selects %s", async (query, name) => {
    await openWorkflow(query);
    await expect.poll(() => detailTitle().textContent(), { timeout: 15_000 }).toBe(name);
    expect(await selectedRow().locator(".vx-list-row__name").textContent()).toBe(name);
  });
});

describe("switches", () => {
  it("turning a workflow off pauses it in the list and asks to enable it for its initialization; on again restores it", async () => {
    await openWorkflow("content-workflow");
    const enabled = page.getByRole("switch", { name: "Enable workflow" });
    await expect.poll(() => enabled.getAttribute("aria-checked"), { timeout: 15_000 }).toBe("true");
    await enabled.click();
    await expect.poll(() => enabled.getAttribute("aria-checked")).toBe("false");
    await expect.poll(() => selectedRow().locator(".vx-badge").textContent()).toBe("Paused");
    await expect
      .poll(
        () => projects().getByText("Enable this workflow to receive its project initialization manifest.").count(),
        { timeout: 15_000 },
      )
      .toBe(1);
    await enabled.focus();
    await page.keyboard.press("Space");
    await expect.poll(() => enabled.getAttribute("aria-checked")).toBe("true");
    await expect.poll(() => page.getByLabel("Project folder").count(), { timeout: 15_000 }).toBe(1);
  });

  it("auto-update flips and stays flipped after the next sync", async () => {
    await openWorkflow("research-workflow");
    const autoUpdate = page.getByRole("switch", { name: "Auto-update workflow" });
    await expect.poll(() => autoUpdate.getAttribute("aria-checked"), { timeout: 15_000 }).toBe("true");
    await autoUpdate.click();
    await expect.poll(() => autoUpdate.getAttribute("aria-checked")).toBe("false");
    await page.getByRole("button", { name: "Sync now" }).first().click();
    await expect.poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 }).toBe("Synced");
    expect(await autoUpdate.getAttribute("aria-checked")).toBe("false");
    await autoUpdate.click();
    await expect.poll(() => autoUpdate.getAttribute("aria-checked")).toBe("true");
  });
});

describe("projects", () => {
  it("initializes the content workflow's project and lists it", async () => {
    await openWorkflow("content-workflow");
    await waitForForm();
    await page.getByLabel("account name").fill("Acme");
    await page.getByLabel("audience").fill("Founders");
    await page.getByLabel("content pillars").fill("growth");
    const preview = projects().locator(".projects-preview");
    await expect.poll(() => preview.locator(".vx-badge").first().textContent()).toBe("create");
    await projects().getByRole("button", { name: "Initialize project" }).click();
    await expect
      .poll(
        () =>
          projects()
            .getByText(/^Initialized \d+ file\(s\); skipped 0 existing file\(s\)\.$/)
            .count(),
        { timeout: 30_000 },
      )
      .toBe(1);
    await expect.poll(() => projects().locator(".projects__records .vx-list-row").count()).toBe(1);
    expect(await projects().locator(".projects__root").textContent()).toBe(
      "~/VornixProjects/content-workflow-content-workflow-project",
    );
    expect(await preview.locator(".vx-badge").first().textContent()).toBe("exists");
    expect(await selectedRow().locator(".vx-badge").textContent()).toBe("Check required");
  });

  it("recovers a legacy project after the confirmation", async () => {
    const folder = "~/VornixProjects/old-content";
    await page.evaluate((projectRoot) => {
      localStorage.setItem(
        "vornix.project_instances",
        JSON.stringify([
          {
            id: `legacy:${projectRoot}`,
            organizationId: null,
            workflowSlug: "content-workflow",
            workflowVersion: "1.3.0",
            releaseId: null,
            projectRoot,
            variables: {},
            directories: [projectRoot],
            files: [],
            initializedAt: "2026-01-01T00:00:00.000Z",
            updatedAt: "2026-01-01T00:00:00.000Z",
          },
        ]),
      );
    }, folder);
    await openWorkflow("content-workflow");
    await waitForForm();
    await projects().getByRole("button", { name: "Recover existing project" }).click();
    const field = page.getByLabel("Existing project folder");
    await field.fill(`${folder} `);
    await expect
      .poll(() => projects().getByText("Project folder must not contain leading or trailing spaces.").count())
      .toBe(1);
    expect(await projects().getByRole("button", { name: "Recover project" }).isDisabled()).toBe(true);
    await field.fill(folder);
    await field.press("Enter");
    const dialog = page.getByRole("alertdialog", { name: "Confirm project recovery" });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain("Recover this project into Acme Ltd?");
    await screenshot(page, "workflows-recover-confirmation-1280x840");
    await dialog.getByRole("button", { name: "Confirm recovery" }).click();
    await expect
      .poll(() => projects().getByText("Existing project recovered. No project files were changed.").count(), {
        timeout: 15_000,
      })
      .toBe(1);
    expect(await projects().locator(".projects__root").textContent()).toBe(folder);
    expect(await projects().locator(".vx-list-row--selected .projects__root").textContent()).toBe(folder);
  });
});

describe("looks", () => {
  async function shoot(width: number, height: number, language: string): Promise<void> {
    await page.setViewportSize({ width, height });
    await openWorkflow("content-workflow");
    await waitForForm();
    await page.locator(".projects-preview").waitFor();
    // The photographs show the page at rest: the first sync done and the manifest it brought loaded.
    await expect
      .poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 })
      .toBe(language === "zh" ? "已同步" : "Synced");
    await expect
      .poll(() =>
        projects()
          .getByText(/Loading release manifest|正在加载发布清单/)
          .count(),
      )
      .toBe(0);
    await screenshot(page, `workflows-${language}-${width}x${height}`);
    // The whole section: a window tall enough that the page area does not cut it off.
    await page.setViewportSize({ width, height: 2400 });
    mkdirSync(screenshotDir, { recursive: true });
    await projects().screenshot({ path: join(screenshotDir, `workflows-projects-${language}-${width}x${height}.png`) });
    await screenshot(page, `workflows-${language}-${width}x${height}-full`);
    const overflow = await page.evaluate(() => {
      const area = document.querySelector(".shell__page");
      return area === null ? -1 : area.scrollWidth - area.clientWidth;
    });
    expect(overflow).toBe(0);
  }

  it.each([
    { width: 1280, height: 840 },
    { width: 1040, height: 680 },
  ])("the page and its projects section at $width×$height in English and Chinese", async ({ width, height }) => {
    await shoot(width, height, "en");
    // A workflow with MCP requirements and no initialization.
    await openWorkflow("research-workflow");
    await page.locator(".workflow-item__badges").first().waitFor();
    await screenshot(page, `workflows-research-en-${width}x${height}-full`);
    await go("/settings");
    await page.getByLabel("Display language").selectOption("zh-CN");
    await expect.poll(() => page.locator("h1").textContent()).toBe("设置");
    await shoot(width, height, "zh");
    expect(await page.locator("h1").textContent()).toBe("工作流");
  });
});
