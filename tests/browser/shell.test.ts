// The shell as a member meets it, in Chromium on the demo build: the start-up
// splash drawn by the page itself, no empty frame from the first paint to the
// dashboard, every route opening at its top, and the narrow top bar.
import type { Page, Route } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { freshPages } from "./harness";

const pages = freshPages();
let page: Page;
const origin = (): string => pages.origin();

beforeEach(() => {
  page = pages.page();
});

async function signIn(): Promise<void> {
  await page.getByRole("button", { name: "Use demo credentials" }).click();
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await page.waitForURL(`${origin()}/`);
  await page.getByRole("navigation", { name: "Primary" }).waitFor();
}

describe("start-up", () => {
  it("the page draws its own splash before the interface's script has loaded", async () => {
    const held: Route[] = [];
    await page.route("**/assets/*.js", (route) => {
      // The small classic scripts before the splash load; the interface's bundle waits.
      if (held.length > 0 || /\/assets\/(theme|splash-label)\.js$/.test(route.request().url())) return route.continue();
      held.push(route);
    });
    // The module script holds DOMContentLoaded back; the page is drawn before it.
    await page.goto(`${origin()}/login`, { waitUntil: "commit" });
    const splash = page.locator("[data-boot-splash]");
    await splash.waitFor();
    expect(held.length).toBeGreaterThan(0);
    expect(await splash.textContent()).toContain("VORNIX LABS");
    expect(await splash.getByRole("progressbar", { name: "Loading" }).isVisible()).toBe(true);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(245, 245, 243)");

    for (const route of held) await route.continue();
    await page.unroute("**/assets/*.js");
    await expect.poll(() => page.locator("h1").textContent()).toBe("Sign in");
    expect(await splash.count()).toBe(0);
  });

  it("no frame is empty from the first paint through signing in to the dashboard", async () => {
    // Every animation frame, before it is painted: does the interface's root hold anything?
    await page.addInitScript(() => {
      const record = { frames: 0, empty: 0 };
      (window as unknown as { __frames: typeof record }).__frames = record;
      const look = (): void => {
        const root = document.getElementById("root");
        if (root !== null) {
          record.frames += 1;
          if (root.firstElementChild === null) record.empty += 1;
        }
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    await page.goto(`${origin()}/login`);
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await signIn();
    await page.getByRole("list", { name: "Your workflows" }).waitFor();
    const record = await page.evaluate(
      () => (window as unknown as { __frames: { frames: number; empty: number } }).__frames,
    );
    expect(record.frames).toBeGreaterThan(0);
    expect(record.empty).toBe(0);
  });
});

describe("routes and frame", () => {
  beforeEach(async () => {
    await page.goto(`${origin()}/login`);
    await signIn();
  });

  it("every route opens at the top of its page, wherever the previous page was scrolled", async () => {
    const area = page.locator(".shell__page");
    // Pages load when first shown: the old page stays until the new one can draw, so each step
    // waits for the page's own heading before it scrolls or judges the scroll position.
    const heading = (title: string) => area.getByRole("heading", { level: 1, name: title, exact: true });
    for (const [from, fromTitle, to, toTitle, path] of [
      ["Settings", "Settings", "Dashboard", "Your workflows", "/"],
      ["Settings", "Settings", "Workflow", "Workflow", "/workflows"],
      ["Workflow", "Workflow", "Settings", "Settings", "/settings"],
    ] as const) {
      await page.getByRole("navigation").getByRole("link", { name: from, exact: true }).click();
      await heading(fromTitle).waitFor();
      await page.setViewportSize({ width: 1040, height: 680 });
      await expect
        .poll(() => area.evaluate((element) => element.scrollHeight - element.clientHeight))
        .toBeGreaterThan(0);
      await area.evaluate((element) => element.scrollTo(0, element.scrollHeight));
      expect(await area.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);
      await page.getByRole("navigation").getByRole("link", { name: to, exact: true }).click();
      await page.waitForURL(`${origin()}${path}`);
      await heading(toTitle).waitFor();
      expect(await area.evaluate((element) => element.scrollTop)).toBe(0);
    }
  });

  it.each([
    { width: 1280, height: 840, topBar: 52 },
    { width: 760, height: 680, topBar: 52 },
    { width: 759, height: 680, topBar: 48 },
    { width: 600, height: 640, topBar: 48 },
  ])("the top bar is $topBar px high at $width px", async ({ width, height, topBar }) => {
    await page.setViewportSize({ width, height });
    expect(await page.locator(".topbar").evaluate((element) => element.getBoundingClientRect().height)).toBe(topBar);
  });
});

/** WCAG contrast ratio of two computed "rgb(r, g, b)" colours. */
function contrast(foreground: string, background: string): number {
  const luminance = (color: string): number => {
    const [r = 0, g = 0, b = 0] = (color.match(/\d+(\.\d+)?/g) ?? []).map((part) => {
      const channel = Number(part) / 255;
      return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(foreground), luminance(background)].sort((a, b) => b - a);
  return (light! + 0.05) / (dark! + 0.05);
}

describe("type and contrast", () => {
  beforeEach(async () => {
    await page.goto(`${origin()}/login`);
    await signIn();
  });

  it("body text uses the bundled Inter after the macOS faces, then Noto Sans CJK for Chinese", async () => {
    const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    expect(family).toMatch(/"Microsoft YaHei", Inter, "Noto Sans CJK SC", sans-serif$/);
    const loaded = await page.evaluate(async () => (await document.fonts.load('400 13px "Inter"', "Vornix")).length);
    expect(loaded).toBeGreaterThan(0);
  });

  it("small sidebar text and success and warning badges reach 4.5:1 on their backgrounds", async () => {
    // The toolbox page reads the install records when it opens: after the first sync, it shows "Installed".
    await expect.poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 }).toBe("Synced");
    await page.getByRole("navigation").getByRole("link", { name: "Toolbox", exact: true }).click();
    await page.locator(".vx-badge.vx-tone-warning").first().waitFor();
    await page.locator(".vx-badge.vx-tone-success").first().waitFor({ timeout: 30_000 });
    const colours = await page.evaluate(() => {
      const pair = (selector: string, backgroundOf: string = selector) => ({
        selector,
        color: getComputedStyle(document.querySelector(selector)!).color,
        background: getComputedStyle(document.querySelector(backgroundOf)!).backgroundColor,
      });
      return [
        pair(".sidebar__heading", ".sidebar"),
        pair(".sidebar__version", ".sidebar"),
        pair(".vx-badge.vx-tone-warning"),
        pair(".vx-badge.vx-tone-success"),
      ];
    });
    for (const { selector, color, background } of colours) {
      expect(contrast(color, background), `${selector}: ${color} on ${background}`).toBeGreaterThanOrEqual(4.5);
    }
  });
});
