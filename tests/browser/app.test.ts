// The built interface (dist/) served from a loopback HTTP server and loaded in
// Debian's Chromium. Needs `npm run build` first.
import { createServer, type Server } from "node:http";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import type { AddressInfo } from "node:net";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";

const distDir = fileURLToPath(new URL("../../dist/", import.meta.url));
const chromiumPath = "/usr/bin/chromium";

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
function startServer(): Promise<Server> {
  const server = createServer((request, response) => {
    void (async () => {
      const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
      let file = resolve(distDir, `.${path}`);
      if (file !== distDir.replace(/\/$/, "") && !file.startsWith(distDir.endsWith(sep) ? distDir : distDir + sep)) {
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

let server: Server;
let origin: string;
let userDataDir: string;
let context: BrowserContext;
let page: Page;
let outsideRequests: string[];

beforeAll(async () => {
  if (!existsSync(join(distDir, "index.html"))) {
    throw new Error("dist/index.html is missing: run `npm run build` before the browser tests.");
  }
  if (!existsSync(chromiumPath)) {
    throw new Error(`${chromiumPath} is missing: install Debian's chromium package.`);
  }
  server = await startServer();
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  userDataDir = mkdtempSync(join(tmpdir(), "vornix-ui-chromium-"));
  context = await chromium.launchPersistentContext(userDataDir, {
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
    ],
  });
});

afterAll(async () => {
  await context?.close();
  await new Promise<void>((done) => (server ? server.close(() => done()) : done()));
  if (userDataDir) rmSync(userDataDir, { recursive: true, force: true });
});

beforeEach(async () => {
  page = await context.newPage();
  outsideRequests = [];
  page.on("request", (request) => {
    if (!request.url().startsWith(`${origin}/`) && !request.url().startsWith("data:")) outsideRequests.push(request.url());
  });
});

afterEach(async () => {
  await page.close();
});

describe("built interface in Chromium", () => {
  it("the build output holds only index.html and the assets folder", () => {
    expect(readdirSync(distDir).sort()).toEqual(["assets", "index.html"]);
  });

  it.each(["/", "/settings", "/skills/some/deeper/path"])("%s renders the app in the fixed light theme", async (path) => {
    await page.goto(`${origin}${path}`);
    await expect.poll(() => page.locator("h1").textContent()).toBe("Vornix Workflow");
    expect(await page.locator("#bridge-mode").textContent()).toBe("Running in the browser (demo)");
    expect(await page.locator(".bridge-check__path code").textContent()).toBe(path);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    const look = await page.evaluate(() => {
      const body = getComputedStyle(document.body);
      return { fontSize: body.fontSize, background: body.backgroundColor, userSelect: body.userSelect };
    });
    expect(look).toEqual({ fontSize: "13px", background: "rgb(245, 245, 243)", userSelect: "none" });
    expect(outsideRequests).toEqual([]);
  });

  it.each(["/", "/settings"])("a stored theme preference is deleted when %s loads again", async (path) => {
    await page.goto(`${origin}${path}`);
    await page.evaluate(() => {
      localStorage.setItem("vornix.theme", "dark");
      localStorage.setItem("vornix.settings", "{}");
      document.documentElement.dataset.theme = "dark";
    });
    await page.reload();
    await expect.poll(() => page.locator("h1").textContent()).toBe("Vornix Workflow");
    const state = await page.evaluate(() => ({
      theme: localStorage.getItem("vornix.theme"),
      settings: localStorage.getItem("vornix.settings"),
      dataTheme: document.documentElement.dataset.theme,
    }));
    expect(state).toEqual({ theme: null, settings: "{}", dataTheme: "light" });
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
    await expect.poll(() => page.locator("h1").textContent()).toBe("Vornix Workflow");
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

  it("inside a host the page shows the sync_entry answer and counts sync-now events", async () => {
    // Stands in for the host's message handler and event dispatch.
    await page.addInitScript(() => {
      const posted: unknown[] = [];
      (window as unknown as { __posted: unknown[] }).__posted = posted;
      (window as unknown as { webkit: unknown }).webkit = {
        messageHandlers: {
          vornix: {
            postMessage: async (message: unknown) => {
              posted.push(message);
              return "sync orchestration runs in the TypeScript engine via fs/version_store commands";
            },
          },
        },
      };
    });
    await page.goto(`${origin}/`);
    await expect
      .poll(() => page.locator("#bridge-answer").textContent())
      .toBe("sync orchestration runs in the TypeScript engine via fs/version_store commands");
    expect(await page.evaluate(() => (window as unknown as { __posted: unknown[] }).__posted)).toEqual([
      { command: "sync_entry", args: {} },
    ]);
    expect(await page.locator("#sync-now-count").textContent()).toBe("0");
    await page.evaluate(() => {
      for (const event of ["vornix://sync-now", "vornix://other", "vornix://sync-now"]) {
        window.dispatchEvent(new CustomEvent("vornix:host-event", { detail: { event, payload: null } }));
      }
    });
    await expect.poll(() => page.locator("#sync-now-count").textContent()).toBe("2");
  });

  it("inside a host a rejected sync_entry shows the host's error text", async () => {
    await page.addInitScript(() => {
      (window as unknown as { webkit: unknown }).webkit = {
        messageHandlers: {
          vornix: {
            postMessage: async () => {
              throw new Error("Unknown command sync_entry.");
            },
          },
        },
      };
    });
    await page.goto(`${origin}/`);
    await expect.poll(() => page.locator("#bridge-error").textContent()).toContain("Unknown command sync_entry.");
  });
});
