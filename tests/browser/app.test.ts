// The built interface (dist/) served from a loopback HTTP server and loaded in
// Debian's Chromium: the fixed look, signing in and out, the shell and its
// routes. Needs `npm run build` first.
import { readdirSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { config } from "../../ui/config";
import { STAND_IN_BRIDGE } from "../support/hostStandIn";
import { distDir, openBrowserSession, screenshot, type BrowserSession } from "./harness";

let session: BrowserSession;
let origin: string;
let page: Page;
let outsideRequests: string[];

beforeAll(async () => {
  session = await openBrowserSession();
  origin = session.origin;
});

afterAll(async () => {
  await session?.close();
});

beforeEach(async () => {
  page = await session.context.newPage();
  outsideRequests = [];
  page.on("request", (request) => {
    if (!request.url().startsWith(`${origin}/`) && !request.url().startsWith("data:"))
      outsideRequests.push(request.url());
  });
});

afterEach(async () => {
  await page.close();
});

describe("built interface in Chromium", () => {
  it("the build output holds only index.html and the assets folder", () => {
    expect(readdirSync(distDir).sort()).toEqual(["assets", "index.html"]);
  });

  it("the page's security policy refuses frames, inline scripts and connections beyond HTTPS and loopback", async () => {
    await page.goto(`${origin}/`);
    await expect.poll(() => page.locator("h1").textContent()).toBe("Sign in");
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __refused: string[] }).__refused = seen;
      document.addEventListener("securitypolicyviolation", (event) => seen.push(event.effectiveDirective));
      const frame = document.createElement("iframe");
      frame.src = "/";
      document.body.append(frame);
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.append(script);
      void fetch("http://192.0.2.1/").catch(() => undefined);
    });
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __refused: string[] }).__refused.slice().sort()))
      .toEqual(["connect-src", "frame-src", "script-src-elem"]);
    expect(await page.evaluate(() => (window as unknown as { __inlineRan?: boolean }).__inlineRan)).toBeUndefined();
  });

  it.each(["/", "/settings", "/skills/some/deeper/path"])(
    "%s while signed out lands on the sign-in page in the fixed light theme",
    async (path) => {
      await page.goto(`${origin}${path}`);
      await expect.poll(() => page.locator("h1").textContent()).toBe("Sign in");
      expect(new URL(page.url()).pathname).toBe("/login");
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
      const look = await page.evaluate(() => {
        const body = getComputedStyle(document.body);
        return { fontSize: body.fontSize, background: body.backgroundColor, userSelect: body.userSelect };
      });
      expect(look).toEqual({ fontSize: "13px", background: "rgb(245, 245, 243)", userSelect: "none" });
      expect(outsideRequests).toEqual([]);
    },
  );

  it.each(["/", "/settings"])("a stored theme preference is deleted when %s loads again", async (path) => {
    await page.goto(`${origin}${path}`);
    await page.evaluate(() => {
      localStorage.setItem("vornix.theme", "dark");
      localStorage.setItem("vornix.settings", "{}");
      document.documentElement.dataset.theme = "dark";
    });
    await page.reload();
    await expect.poll(() => page.locator("h1").textContent()).toBe("Sign in");
    const state = await page.evaluate(() => ({
      theme: localStorage.getItem("vornix.theme"),
      dataTheme: document.documentElement.dataset.theme,
    }));
    expect(state).toEqual({ theme: null, dataTheme: "light" });
  });

  it("the theme is fixed before the first interface script runs", async () => {
    // An init script runs before any page script: it plants a stale preference
    // and records what the app's module sees when it starts.
    await page.addInitScript(() => {
      localStorage.setItem("vornix.theme", "dark");
      const seen: Array<{ theme: string | null; dataTheme: string | undefined }> = [];
      (window as unknown as { __seen: typeof seen }).__seen = seen;
      document.addEventListener("readystatechange", () => {
        if (document.readyState === "interactive") {
          seen.push({ theme: localStorage.getItem("vornix.theme"), dataTheme: document.documentElement.dataset.theme });
        }
      });
    });
    await page.goto(`${origin}/settings`);
    await expect.poll(() => page.locator("h1").textContent()).toBe("Sign in");
    const seen = await page.evaluate(() => (window as unknown as { __seen: unknown[] }).__seen);
    expect(seen).toEqual([{ theme: null, dataTheme: "light" }]);
  });

  it.each([
    { family: "JetBrains Mono", weight: 400 },
    { family: "JetBrains Mono", weight: 700 },
    { family: "Hanken Grotesk", weight: 400 },
    { family: "Hanken Grotesk", weight: 800 },
  ])("the bundled $family $weight font loads from the app itself", async ({ family, weight }) => {
    await page.goto(`${origin}/`);
    const loaded = await page.evaluate(
      async ({ family, weight }) => (await document.fonts.load(`${weight} 12px "${family}"`, "Vornix 0123")).length,
      { family, weight },
    );
    expect(loaded).toBeGreaterThan(0);
    expect(outsideRequests).toEqual([]);
  });
});

// ---------------------------------------------------------------------------
// Signing in and the shell, against the demo hub in the page

const DEMO_EMAIL = config.demoEmail;
const DEMO_PASSWORD = config.demoPassword;

/** Signs in with the demo account, remembering the device so a reload keeps the sign-in. */
async function signInWithDemoCredentials(target: Page): Promise<void> {
  await target.goto(`${origin}/login`);
  await target.getByRole("button", { name: "Use demo credentials" }).click();
  await target.getByLabel("Remember this device").check();
  await target.getByRole("button", { name: "Sign in", exact: true }).click();
  await target.waitForURL(`${origin}/`);
  await target.getByRole("navigation", { name: "Primary" }).waitFor();
}

/** Screenshots of the page at the window's default and smallest sizes. */
async function screenshots(target: Page, name: string): Promise<void> {
  for (const [width, height] of [
    [1280, 840],
    [1040, 680],
  ] as const) {
    await target.setViewportSize({ width, height });
    await screenshot(target, `${name}-${width}x${height}`);
  }
}

describe("signing in and the shell", () => {
  beforeEach(async () => {
    // Every test starts signed out with the stored settings of a first start.
    await page.goto(`${origin}/login`);
    await page.evaluate(() => localStorage.clear());
  });

  it("the demo credentials fill the form from the build and signing in opens the dashboard", async () => {
    await page.goto(`${origin}/login`);
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await screenshots(page, "login");
    expect(await page.getByLabel("Email").inputValue()).toBe("");
    await page.getByRole("button", { name: "Use demo credentials" }).click();
    expect(await page.getByLabel("Email").inputValue()).toBe(DEMO_EMAIL);
    expect(await page.getByLabel("Password").inputValue()).toBe(DEMO_PASSWORD);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.waitForURL(`${origin}/`);
    const nav = page.getByRole("navigation", { name: "Primary" });
    // The sign-in page stays until the dashboard can draw.
    await nav.waitFor();
    expect(await nav.getByRole("link").allTextContents()).toEqual([
      "Dashboard",
      "Workflow",
      "Skill",
      "Toolbox",
      "Settings",
    ]);
    expect(await nav.getByRole("link", { name: "Dashboard" }).getAttribute("aria-current")).toBe("page");
    await page.getByRole("button", { name: /Avery Demo/ }).waitFor();
    await screenshots(page, "dashboard");
    expect(outsideRequests).toEqual([]);
  });

  it("a wrong password shows the hub's message and marks both fields invalid", async () => {
    await page.goto(`${origin}/login`);
    await page.getByLabel("Email").fill(`  ${DEMO_EMAIL}  `);
    await page.getByLabel("Password").fill("not-the-password");
    await page.getByLabel("Password").press("Enter");
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Incorrect email or password.");
    expect(await page.getByLabel("Email").getAttribute("aria-invalid")).toBe("true");
    expect(await page.getByLabel("Password").getAttribute("aria-invalid")).toBe("true");
    expect(new URL(page.url()).pathname).toBe("/login");
    await screenshots(page, "login-error");
  });

  it("a reload on /settings stays on the settings page after sign-in", async () => {
    await signInWithDemoCredentials(page);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.waitForURL(`${origin}/settings`);
    await page.reload();
    await page.getByRole("navigation", { name: "Primary" }).waitFor();
    expect(new URL(page.url()).pathname).toBe("/settings");
    expect(await page.getByRole("link", { name: "Settings" }).getAttribute("aria-current")).toBe("page");
    await screenshots(page, "settings");
  });

  it("unknown paths and /login go to the dashboard while signed in", async () => {
    await signInWithDemoCredentials(page);
    for (const path of ["/login", "/mcp", "/nowhere/at/all"]) {
      await page.goto(`${origin}${path}`);
      await page.getByRole("navigation", { name: "Primary" }).waitFor();
      await expect.poll(() => new URL(page.url()).pathname).toBe("/");
    }
  });

  it("switching to 简体中文 switches every visible text and the document language at once", async () => {
    await signInWithDemoCredentials(page);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.waitForURL(`${origin}/settings`);
    await page.getByLabel("Display language").selectOption("zh-CN");
    const nav = page.getByRole("navigation", { name: "主导航" });
    await expect
      .poll(() => nav.getByRole("link").allTextContents())
      .toEqual(["仪表盘", "工作流", "技能", "工具箱", "设置"]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("zh-CN");
    expect(await page.getByRole("button", { name: "检查更新" }).count()).toBe(1);
    await screenshots(page, "settings-zh");
  });

  it("the account menu opens, closes with Escape and signs out to /login", async () => {
    await signInWithDemoCredentials(page);
    const account = page.getByRole("button", { name: /Avery Demo/ });
    await account.click();
    expect(await account.getAttribute("aria-expanded")).toBe("true");
    const signOut = page.getByRole("menuitem", { name: "Sign out" });
    await expect.poll(() => signOut.evaluate((element) => element === document.activeElement)).toBe(true);
    await screenshots(page, "account-menu");
    await page.keyboard.press("Escape");
    expect(await account.getAttribute("aria-expanded")).toBe("false");
    expect(await account.evaluate((element) => element === document.activeElement)).toBe(true);
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.waitForURL(`${origin}/login`);
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(await page.getByLabel("Email").inputValue()).toBe("");
  });

  it("a narrow window turns the sidebar into a strip above the page", async () => {
    await signInWithDemoCredentials(page);
    await page.setViewportSize({ width: 700, height: 640 });
    const nav = page.getByRole("navigation", { name: "Primary" });
    const box = await nav.boundingBox();
    const main = await page.locator("main").boundingBox();
    expect(box !== null && main !== null && box.y + box.height <= main.y).toBe(true);
    expect(await page.getByText("Navigate").isVisible()).toBe(false);
    await screenshot(page, "dashboard-700x640");
  });
});

describe("inside the desktop host", () => {
  it("asks once whether to launch at login and stores the answer", async () => {
    // Stands in for the host's message handler.
    await page.addInitScript(() => {
      const posted: Array<{ command: string; args: unknown }> = [];
      (window as unknown as { __posted: unknown[] }).__posted = posted;
      let enabled = false;
      (window as unknown as { webkit: unknown }).webkit = {
        messageHandlers: {
          vornix: {
            postMessage: async (message: { command: string; args: { enabled?: boolean } }) => {
              posted.push(message);
              if (message.command === "launch_at_login_status") return { supported: true, enabled, needsRepair: false };
              if (message.command === "launch_at_login_set") {
                enabled = message.args.enabled === true;
                return { supported: true, enabled, needsRepair: false };
              }
              if (message.command === "secure_storage_get") return null;
              return null;
            },
          },
        },
      };
    });
    await page.addInitScript({ content: STAND_IN_BRIDGE });
    await page.goto(`${origin}/login`);
    const dialog = page.getByRole("dialog", { name: "Launch Vornix Workflow at login?" });
    await dialog.waitFor();
    await page.setViewportSize({ width: 1280, height: 840 });
    await screenshot(page, "launch-at-login-1280x840");
    await dialog.getByRole("button", { name: "Launch at login" }).click();
    await dialog.waitFor({ state: "detached" });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("vornix.settings") ?? "{}").launchAtLogin);
    expect(stored).toBe(true);
    const commands = await page.evaluate(() =>
      (window as unknown as { __posted: Array<{ command: string }> }).__posted.map((message) => message.command),
    );
    expect(commands).toContain("launch_at_login_set");
    await page.evaluate(() => localStorage.clear());
  });
});
