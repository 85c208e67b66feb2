// The dashboard and the settings page of the built demo interface in Chromium.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { screenshot, signedInPages } from "./harness";

const pages = signedInPages();
let page: Page;

beforeEach(() => {
  page = pages.page();
});

/** Client-side navigation keeps the in-memory session (the demo sign-in is not remembered). */
async function openSettings(page: Page): Promise<void> {
  await page.getByRole("navigation").getByRole("link", { name: "Settings", exact: true }).click();
  await page.waitForURL(`${pages.origin()}/settings`);
  await expect.poll(() => page.locator("h1").textContent()).toBe("Settings");
}

const cards = (page: Page) => page.getByRole("list", { name: "Your workflows" }).getByRole("article");

describe("dashboard", () => {
  it("lists the business workflows with their readiness, without the toolbox workflow", async () => {
    await expect.poll(async () => cards(page).count(), { timeout: 15_000 }).toBeGreaterThan(0);
    const shown = await cards(page).evaluateAll((articles) =>
      articles.map((article) => ({
        name: article.getAttribute("aria-label"),
        status: article.getAttribute("data-status"),
        badge: article.querySelector(".vx-badge")?.textContent ?? "",
      })),
    );
    expect(shown.map((card) => card.name)).not.toContain("Vornix Toolbox Core");
    expect(shown.some((card) => /toolbox/i.test(card.name ?? ""))).toBe(false);
    const report = shown.find((card) => card.name === "Report Writing Workflow");
    expect(report).toMatchObject({ status: "paused", badge: "Paused" });
    for (const card of shown) expect(card.badge).not.toBe("");
  });

  it("Sync now ends Synced in the sidebar and the summary", async () => {
    const panel = page.getByRole("region", { name: "Sync status" });
    await expect.poll(() => panel.locator(".sync-panel__label").textContent(), { timeout: 30_000 }).toBe("Synced");
    await page.getByRole("button", { name: "Sync now" }).last().click();
    await expect.poll(() => panel.locator(".sync-panel__label").textContent(), { timeout: 30_000 }).toBe("Synced");
    expect(await panel.locator(".sync-panel__detail").textContent()).toMatch(/^last synced (just now|\d+s ago)$/);
    expect(await page.locator(".dashboard__summary-sync").textContent()).toMatch(/^Last synced /);
  });

  it.each([
    { width: 1280, height: 840 },
    { width: 1040, height: 680 },
  ])("looks finished at $width×$height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    await expect.poll(async () => cards(page).count(), { timeout: 15_000 }).toBeGreaterThan(0);
    await expect.poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 }).toBe("Synced");
    await screenshot(page, `dashboard-${width}x${height}`);
    // Nothing spills sideways out of the page area.
    const overflow = await page.evaluate(() => {
      const area = document.querySelector(".shell__page");
      return area === null ? -1 : area.scrollWidth - area.clientWidth;
    });
    expect(overflow).toBe(0);
  });
});

describe("settings", () => {
  it("switching the language to 简体中文 switches the texts and the document language", async () => {
    await openSettings(page);
    await page.getByLabel("Display language").selectOption("zh-CN");
    await expect.poll(() => page.locator("h1").textContent()).toBe("设置");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("zh-CN");
    expect(await page.getByRole("region", { name: "同步状态" }).count()).toBe(1);
    await page.getByLabel("显示语言").selectOption("en");
    await expect.poll(() => page.locator("h1").textContent()).toBe("Settings");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
  });

  it("an address off this machine is refused in English and nothing is stored", async () => {
    await openSettings(page);
    await page.getByLabel("Backend", { exact: true }).selectOption("gateway");
    const url = page.getByLabel("Gateway URL");
    await url.fill("http://10.0.0.1:17373");
    await url.press("Enter");
    await expect
      .poll(() => page.locator(".settings-status--fail").first().textContent())
      .toBe("Use a localhost Gateway URL.");
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("vornix.settings") ?? "{}").gatewayUrl);
    expect(stored).toBe("http://127.0.0.1:17373");
    // The Gateway is not running here: the readiness says so and offers the install guide.
    await expect
      .poll(() => page.locator(".gateway-readiness__title").textContent(), { timeout: 15_000 })
      .toMatch(/^Gateway (connection|pairing needed)$/);
    expect(await page.getByRole("region", { name: "Gateway install guide" }).count()).toBe(1);
    await page.getByRole("region", { name: "Local backend" }).scrollIntoViewIfNeeded();
    await screenshot(page, "settings-gateway-1280x840");
  });

  it.each([
    { width: 1280, height: 840 },
    { width: 1040, height: 680 },
  ])("looks finished at $width×$height", async ({ width, height }) => {
    await page.setViewportSize({ width, height });
    await openSettings(page);
    await expect.poll(() => page.locator(".path-readiness__title").textContent()).toBe("Desktop check unavailable");
    await screenshot(page, `settings-${width}x${height}`);
    await page.setViewportSize({ width, height: 3200 });
    await screenshot(page, `settings-${width}x${height}-full`);
    const overflow = await page.evaluate(() => {
      const area = document.querySelector(".shell__page");
      return area === null ? -1 : area.scrollWidth - area.clientWidth;
    });
    expect(overflow).toBe(0);
  });
});
