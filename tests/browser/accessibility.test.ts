// Accessibility of the built interface in Chromium: axe-core (WCAG 2.1 A/AA
// and best practices) on the sign-in page, every signed-in route and the
// dialogs, in English and Chinese, at the wide and the narrow window. Every
// run writes its findings to build/reports/axe/; a serious or critical one fails.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { config } from "../../ui/config";
import { Report } from "./axe";
import { STAND_IN_BRIDGE } from "../support/hostStandIn";
import { freshPages } from "./harness";

const ROUTES = ["/", "/workflows", "/skills", ...(config.mcpPage ? ["/mcp"] : []), "/toolbox", "/settings"];
const LANGUAGES = ["en", "zh-CN"] as const;
const WIDTHS = [1280, 700] as const;

/** Waits until no sync runs, so each screen is checked in its settled state. */
async function settled(page: Page): Promise<void> {
  await expect
    .poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 })
    .not.toMatch(/^(Syncing|正在同步)$/);
}

/** Stores the display language and reloads, for pages that cannot reach the settings page. */
async function storeLanguage(page: Page, language: string): Promise<void> {
  await page.evaluate((value) => {
    const stored = JSON.parse(localStorage.getItem("vornix.settings") ?? "{}") as Record<string, unknown>;
    localStorage.setItem("vornix.settings", JSON.stringify({ ...stored, language: value }));
  }, language);
  await page.reload();
}

/** Stands in for the desktop host so the launch-at-login question appears. */
async function hostAskingLaunchAtLogin(page: Page): Promise<void> {
  await page.addInitScript(() => {
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: {
        vornix: {
          postMessage: async (message: { command: string }) =>
            message.command === "launch_at_login_status"
              ? { supported: true, enabled: false, needsRepair: false }
              : null,
        },
      },
    };
  });
  await page.addInitScript({ content: STAND_IN_BRIDGE });
}

describe("axe finds nothing serious or critical", () => {
  const pages = freshPages();

  for (const language of LANGUAGES) {
    for (const width of WIDTHS) {
      it(`on every screen in ${language} at ${width}x840`, async () => {
        const page = pages.page();
        const origin = pages.origin();
        const report = new Report(`screens-${language}-${width}`);
        await page.setViewportSize({ width, height: 840 });
        await page.goto(`${origin}/login`);
        if (language !== "en") await storeLanguage(page, language);
        await page.locator("form").waitFor();
        await report.check(page, "sign-in");

        // The fields by their type: their labels follow the language.
        await page.locator("input[type=email]").fill(config.demoEmail);
        await page.locator("input[type=password]").fill(config.demoPassword);
        await page.locator("form button[type=submit]").click();
        await page.waitForURL(`${origin}/`);
        await settled(page);
        for (const route of ROUTES) {
          await page.locator(`nav a[href="${route}"]`).click();
          await page.waitForURL(`${origin}${route}`);
          await settled(page);
          await report.check(page, route);
        }
        // The settings page last: the Gateway backend with no Gateway running, and a URL it refuses.
        await page.locator('select:has(option[value="gateway"])').selectOption("gateway");
        await expect
          .poll(() => page.locator(".gateway-readiness").getAttribute("data-tone"), { timeout: 15_000 })
          .toMatch(/^(warning|danger)$/);
        const url = page.locator(".settings-gateway__fields input").first();
        await url.fill("not a url");
        await url.press("Enter");
        await expect.poll(() => url.getAttribute("aria-invalid")).toBe("true");
        await report.check(page, "/settings with the Gateway backend and its errors");
        await page.locator(".account__button").click();
        await page.getByRole("menu").waitFor();
        await report.check(page, "account menu");
        report.finish();
      });

      it(`on the launch-at-login dialog in ${language} at ${width}x840`, async () => {
        const page = pages.page();
        const report = new Report(`launch-at-login-${language}-${width}`);
        await page.setViewportSize({ width, height: 840 });
        await hostAskingLaunchAtLogin(page);
        await page.goto(`${pages.origin()}/login`);
        if (language !== "en") await storeLanguage(page, language);
        await page.getByRole("dialog").waitFor();
        await report.check(page, "launch-at-login dialog");
        report.finish();
      });
    }
  }
});

/** The element that has focus, described by its tag, class and text. */
function focused(page: Page): Promise<{ tag: string; className: string; text: string }> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement;
    return { tag: element.tagName.toLowerCase(), className: element.className, text: element.innerText ?? "" };
  });
}

/** The texts of the elements that describe a field. */
function descriptionOf(page: Page, label: string): Promise<string> {
  return page.getByLabel(label, { exact: true }).evaluate((field) =>
    (field.getAttribute("aria-describedby") ?? "")
      .split(" ")
      .filter(Boolean)
      .map((id) => document.getElementById(id)?.textContent ?? "")
      .join(" "),
  );
}

describe("by keyboard", () => {
  const pages = freshPages();

  async function signIn(page: Page): Promise<void> {
    await page.goto(`${pages.origin()}/login`);
    await page.getByLabel("Email").fill(config.demoEmail);
    await page.getByLabel("Password", { exact: true }).fill(config.demoPassword);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.waitForURL(`${pages.origin()}/`);
    // The sign-in page stays until the dashboard can draw: wait for the dashboard itself.
    await page.getByRole("navigation", { name: "Primary" }).waitFor();
    await page.locator("main h1").waitFor();
  }

  it("the first Tab reaches the skip link, which hands focus to the page content", async () => {
    const page = pages.page();
    await signIn(page);
    // The page content has something to focus once the first sync and the workflow list are done.
    await settled(page);
    await page.locator("main button:not([disabled]), main a[href]").first().waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("Tab");
    expect(await focused(page)).toMatchObject({ tag: "a", text: "Skip to main content" });
    const link = await page.locator(".skip-link").boundingBox();
    expect(link !== null && link.y >= 0 && link.x >= 0).toBe(true);
    await page.keyboard.press("Enter");
    expect(await focused(page)).toMatchObject({ tag: "main" });
    expect(page.url()).toBe(`${pages.origin()}/`);
    // The next stop lies inside the page area, past the sidebar and the top bar.
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.querySelector("main")!.contains(document.activeElement))).toBe(true);
  });

  it("the account menu opens with Enter, keeps Tab inside and gives focus back on Escape", async () => {
    const page = pages.page();
    await signIn(page);
    await page.locator(".account__button").focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menu").waitFor();
    expect(await focused(page)).toMatchObject({ text: "Sign out" });
    await page.keyboard.press("Tab");
    await page.keyboard.press("Shift+Tab");
    expect(await focused(page)).toMatchObject({ text: "Sign out" });
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });
    expect(await focused(page)).toMatchObject({ className: "account__button" });
  });

  it("the launch-at-login dialog makes the page inert, keeps Tab inside and leaves focus on the page", async () => {
    const page = pages.page();
    await hostAskingLaunchAtLogin(page);
    await page.goto(`${pages.origin()}/login`);
    const dialog = page.getByRole("dialog", { name: "Launch Vornix Workflow at login?" });
    await dialog.waitFor();
    expect(await focused(page)).toMatchObject({ text: "Launch at login" });
    expect(await page.locator(".login").evaluate((login) => login.closest("[inert]") !== null)).toBe(true);
    for (const name of ["Not now", "Launch at login", "Not now"]) {
      await page.keyboard.press("Tab");
      expect(await focused(page)).toMatchObject({ text: name });
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await page.locator("[inert]").count()).toBe(0);
    // Nothing had focus before the dialog: it goes to the sign-in page's main area.
    expect(await focused(page)).toMatchObject({ tag: "main" });
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.querySelector("main")!.contains(document.activeElement))).toBe(true);
  });

  it("errors describe the fields they are about", async () => {
    const page = pages.page();
    await page.goto(`${pages.origin()}/login`);
    await page.getByLabel("Email").fill(config.demoEmail);
    await page.getByLabel("Password", { exact: true }).fill("not the password");
    await page.getByRole("button", { name: "Sign in" }).click();
    const error = (await page.getByRole("alert").textContent()) ?? "";
    expect(error).not.toBe("");
    expect(await descriptionOf(page, "Email")).toBe(error);
    expect(await descriptionOf(page, "Password")).toBe(error);

    await signIn(page);
    await page.locator('nav a[href="/settings"]').click();
    const field = page.getByLabel("Local skill store", { exact: true });
    await field.fill("");
    await field.press("Enter");
    await expect.poll(() => descriptionOf(page, "Local skill store")).toBe("Path can't be empty.");
    expect(await field.getAttribute("aria-invalid")).toBe("true");
  });

  it("text fields show the accent outline when focused", async () => {
    const page = pages.page();
    await page.goto(`${pages.origin()}/login`);
    await page.getByLabel("Email").focus();
    const outline = await page
      .getByLabel("Email")
      .evaluate((field) => [getComputedStyle(field).outlineStyle, getComputedStyle(field).outlineWidth]);
    expect(outline).toEqual(["solid", "2px"]);
  });
});

describe("with text alone at 200 %", () => {
  const pages = freshPages();

  /** How far each element's content reaches past its box, sideways and downwards. */
  function spill(page: Page, selector: string): Promise<Array<{ x: number; y: number }>> {
    return page.locator(selector).evaluateAll((elements) =>
      elements.map((element) => ({
        x: element.scrollWidth - element.clientWidth,
        y: element.scrollHeight - element.clientHeight,
      })),
    );
  }

  for (const width of WIDTHS) {
    it(`the dashboard, settings and sidebar hold at ${width}x840`, async () => {
      const page = pages.page();
      await page.setViewportSize({ width, height: 840 });
      await page.goto(`${pages.origin()}/login`);
      await page.getByLabel("Email").fill(config.demoEmail);
      await page.getByLabel("Password", { exact: true }).fill(config.demoPassword);
      await page.getByRole("button", { name: "Sign in" }).click();
      await page.waitForURL(`${pages.origin()}/`);
      // The member's own text size: every size is in rem, so all of it doubles.
      await page.addStyleTag({ content: "html { font-size: 32px !important; }" });
      await settled(page);
      expect(await page.locator("h1").evaluate((title) => getComputedStyle(title).fontSize)).not.toBe("25px");

      for (const route of ["/", "/settings"]) {
        await page.locator(`nav a[href="${route}"]`).click();
        await page.waitForURL(`${pages.origin()}${route}`);
        await settled(page);
        for (const selector of [".shell__page", ".sidebar", ".topbar"])
          expect((await spill(page, selector)).map((found) => found.x)).toEqual([0]);
      }
      // The account's initials stay inside their circle.
      expect((await spill(page, ".account__avatar")).every((found) => found.x <= 0 && found.y <= 0)).toBe(true);
      // Selects keep their whole text in view.
      expect((await spill(page, ".vx-field__select")).every((found) => found.y <= 0)).toBe(true);

      // Card names keep whole words: the badge moves below rather than squeezing the name.
      await page.locator('nav a[href="/"]').click();
      await page.locator(".workflow-card__name").first().waitFor();
      const names = await page.locator(".workflow-card__name").evaluateAll((elements) =>
        elements.map((element) => {
          const longestWord = Math.max(
            ...(element.textContent ?? "").split(/\s+/).map((word) => {
              const probe = document.createElement("span");
              probe.textContent = word;
              element.append(probe);
              const size = probe.getBoundingClientRect().width;
              probe.remove();
              return size;
            }),
          );
          return element.getBoundingClientRect().width >= longestWord - 1;
        }),
      );
      expect(names.length).toBeGreaterThan(0);
      expect(names.every(Boolean)).toBe(true);
      for (const selector of [".shell__page", ".sidebar"])
        expect((await spill(page, selector)).map((found) => found.x)).toEqual([0]);
    });
  }
});
