// Serving the built interface (dist/, or the folder named by VORNIX_UI_DIST)
// on loopback and driving Debian's Chromium against it. Needs `npm run build` first.
import { createServer, type Server } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import type { AddressInfo } from "node:net";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";
import { config } from "../../ui/config";

/** The built interface: dist/ unless VORNIX_UI_DIST names another build (the MCP-on build of `make test`). */
export const distDir = resolve(process.env.VORNIX_UI_DIST ?? fileURLToPath(new URL("../../dist/", import.meta.url)));
export const screenshotDir = fileURLToPath(new URL("../../build/screenshots/", import.meta.url));
export const chromiumPath = "/usr/bin/chromium";

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

/** Serves dist/; a path that names no file gets index.html, as the host does. */
export function startServer(): Promise<Server> {
  const root = distDir.endsWith(sep) ? distDir : distDir + sep;
  const server = createServer((request, response) => {
    void (async () => {
      const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
      let file = resolve(distDir, `.${path}`);
      if (file !== root.slice(0, -1) && !file.startsWith(root)) {
        response.writeHead(403).end();
        return;
      }
      const found = await stat(file).catch(() => undefined);
      if (found === undefined || !found.isFile()) file = join(distDir, "index.html");
      const body = await readFile(file);
      response.writeHead(200, { "Content-Type": contentTypes[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    })().catch(() => response.writeHead(500).end());
  });
  return new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => done(server));
  });
}

export interface BrowserSession {
  origin: string;
  context: BrowserContext;
  close(): Promise<void>;
}

/** The built app on loopback and a fresh Chromium profile. */
export async function openBrowserSession(): Promise<BrowserSession> {
  if (!existsSync(join(distDir, "index.html"))) {
    throw new Error("dist/index.html is missing: run `npm run build` before the browser tests.");
  }
  if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing: install Debian's chromium package.`);
  const server = await startServer();
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const userDataDir = mkdtempSync(join(tmpdir(), "vornix-ui-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--lang=en-US",
    ],
  });
  return {
    origin,
    context,
    async close() {
      await context.close();
      await new Promise<void>((done) => server.close(() => done()));
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/** Signs in with the demo account the sign-in form offers. */
export async function signInWithDemoAccount(
  page: Page,
  origin: string,
  email: string,
  password: string,
): Promise<void> {
  await page.goto(`${origin}/login`);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.waitForURL(`${origin}/`);
}

/** Opens a page from the sidebar: client-side navigation keeps the in-memory demo session. */
/** Client-side navigation (a reload would end the demo session). */
export async function navigateInPage(page: Page, path: string): Promise<void> {
  await page.evaluate((target) => {
    history.pushState({}, "", target);
    dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

export async function openFromSidebar(page: Page, origin: string, label: string, path: string): Promise<void> {
  await page.getByRole("navigation").getByRole("link", { name: label, exact: true }).click();
  await page.waitForURL(`${origin}${path}`);
}

/** Switches the display language to Chinese on the settings page. */
export async function switchToChinese(page: Page, origin: string): Promise<void> {
  await openFromSidebar(page, origin, "Settings", "/settings");
  await page.getByLabel("Display language").selectOption("zh-CN");
  await expect.poll(() => page.locator("h1").textContent()).toBe("设置");
}

export const WINDOW_SIZES = [
  { width: 1280, height: 840 },
  { width: 1040, height: 680 },
] as const;

/** Screenshots at both window sizes, once no sync runs; nothing may spill sideways out of the page area. */
export async function pageScreenshots(page: Page, name: string): Promise<void> {
  await expect
    .poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 })
    .not.toMatch(/^(Syncing|正在同步)$/);
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize(size);
    await page.locator(".shell__page").evaluate((area) => area.scrollTo(0, 0));
    await screenshot(page, `${name}-${size.width}x${size.height}`);
    const overflow = await page.locator(".shell__page").evaluate((area) => area.scrollWidth - area.clientWidth);
    expect(overflow).toBe(0);
  }
}

/** Saves a screenshot of the page under build/screenshots/. */
export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  await page.screenshot({ path });
  return path;
}

/**
 * One Chromium for the file and, for every test, a fresh page of the given
 * size, prepared by `prepare` when given; local storage is cleared after each
 * test. The returned functions give the current test's page and the origin.
 */
export function freshPages(
  viewport = { width: 1280, height: 840 },
  prepare?: (page: Page, origin: string) => Promise<void>,
): { page(): Page; origin(): string } {
  let session: BrowserSession | undefined;
  let page: Page | undefined;
  beforeAll(async () => {
    session = await openBrowserSession();
  });
  afterAll(async () => {
    await session?.close();
  });
  beforeEach(async () => {
    page = await session!.context.newPage();
    await page.setViewportSize(viewport);
    await prepare?.(page, session!.origin);
  });
  afterEach(async () => {
    // Every test starts signed out with fresh local storage.
    await page?.evaluate(() => localStorage.clear()).catch(() => undefined);
    await page?.close();
  });
  return { page: () => page!, origin: () => session!.origin };
}

/** Fresh pages (see `freshPages`), each signed in with the demo account. */
export function signedInPages(viewport = { width: 1280, height: 840 }): { page(): Page; origin(): string } {
  return freshPages(viewport, (page, origin) =>
    signInWithDemoAccount(page, origin, config.demoEmail, config.demoPassword),
  );
}
