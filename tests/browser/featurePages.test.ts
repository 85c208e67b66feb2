// The skills and toolbox pages of the built demo interface in Chromium, in
// English and Chinese, at the two window sizes the app is checked at; and the
// toolbox page against a small Gateway on loopback. The MCP page has its own
// file, run against the MCP-on build (mcpPage.mcp.test.ts).
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { config } from "../../ui/config";
import {
  openBrowserSession,
  openFromSidebar,
  pageScreenshots,
  signInWithDemoAccount,
  switchToChinese,
  type BrowserSession,
} from "./harness";

let session: BrowserSession;
let page: Page;

beforeAll(async () => {
  session = await openBrowserSession();
});

afterAll(async () => {
  await session?.close();
});

beforeEach(async () => {
  page = await session.context.newPage();
  await page.setViewportSize({ width: 1280, height: 840 });
  await signInWithDemoAccount(page, session.origin, config.demoEmail, config.demoPassword);
  // The pages read delivery when shown; start them after the first sync has finished.
  await expect.poll(() => page.locator(".sync-panel__label").textContent(), { timeout: 30_000 }).toBe("Synced");
});

afterEach(async () => {
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

const open = (label: string, path: string): Promise<void> => openFromSidebar(page, session.origin, label, path);
const useChinese = (): Promise<void> => switchToChinese(page, session.origin);
const screenshots = (name: string): Promise<void> => pageScreenshots(page, name);

const LANGUAGES = [
  { language: "en", skill: "Skill", toolbox: "Toolbox" },
  { language: "zh-CN", skill: "技能", toolbox: "工具箱" },
] as const;

describe("skills page", () => {
  it("shows each skill installed at its delivered version after the first sync, with its usage link", async () => {
    await open("Skill", "/skills");
    const row = page.getByRole("list", { name: "Skill" }).getByRole("button", { name: /Research Summary Skill/ });
    await expect.poll(() => row.locator(".vx-badge").textContent(), { timeout: 15_000 }).toBe("Installed");
    await row.click();
    const detail = page.getByRole("region", { name: "Research Summary Skill" });
    expect(
      await detail
        .getByRole("link", { name: /Research/ })
        .first()
        .getAttribute("href"),
    ).toMatch(/^\/workflows\?workflow=/);
    await page.locator(".vx-page-header").getByRole("button", { name: "Sync now" }).click();
    await expect
      .poll(() => page.locator(".vx-message").textContent(), { timeout: 30_000 })
      .toBe("Sync finished; installed Skill versions were refreshed.");
  });

  it.each(LANGUAGES)("looks finished in $language", async ({ language, skill }) => {
    if (language === "zh-CN") await useChinese();
    await open(skill, "/skills");
    await expect.poll(() => page.locator("h1").textContent()).toBe(skill);
    await expect
      .poll(() => page.locator(".vx-list-row .vx-badge").first().textContent(), { timeout: 15_000 })
      .not.toMatch(/^(Checking|正在检查)$/);
    await screenshots(`skills-${language}`);
  });
});

describe("toolbox page", () => {
  it("outside the desktop host the PATH check and per-command readiness say where they are available", async () => {
    await open("Toolbox", "/toolbox");
    const summary = page.getByRole("list", { name: "Toolbox summary" });
    await expect
      .poll(() => summary.locator(".toolbox-metric__value").allTextContents(), { timeout: 15_000 })
      .toEqual(["1", "1", "1", "Check unavailable"]);
    const search = page.locator(".toolbox-command", { hasText: "Search" });
    expect(await search.locator(".toolbox-command__detail").textContent()).toBe(
      "Per-command readiness is available when this page is connected to a paired Local Gateway.",
    );
    await page.getByRole("button", { name: "Verify & Repair" }).click();
    await expect
      .poll(() => page.locator(".vx-message").first().textContent(), { timeout: 30_000 })
      .toMatch(/^(Toolbox files verified\.|Repaired \d+ toolbox file\(s\)\.)$/);
  });

  it.each(LANGUAGES)("looks finished in $language", async ({ language, toolbox }) => {
    if (language === "zh-CN") await useChinese();
    await open(toolbox, "/toolbox");
    await expect.poll(() => page.locator(".toolbox-command").count(), { timeout: 15_000 }).toBe(1);
    await screenshots(`toolbox-${language}`);
  });
});

// ---------------------------------------------------------------------------
// A Gateway on loopback: enough of its interface for the settings page and the toolbox page.

const TOOLBOX_DIR = "/home/demo/.vornix/toolbox";

function answer(response: ServerResponse, status: number, body: unknown): void {
  response.writeHead(status, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
  response.end(JSON.stringify(body));
}

async function bodyOf(request: IncomingMessage): Promise<unknown> {
  let text = "";
  for await (const chunk of request) text += String(chunk);
  return text === "" ? null : JSON.parse(text);
}

function startGateway(healthRequests: unknown[]): Promise<Server> {
  const server = createServer((request, response) => {
    void (async () => {
      const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
      if (request.method === "OPTIONS") {
        response.writeHead(204, {
          "Access-Control-Allow-Origin": "*",
          "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE",
          "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
        });
        response.end();
        return;
      }
      const body = await bodyOf(request);
      if (path === "/v1/health") {
        answer(response, 200, {
          status: "ok",
          version: "0.9.0",
          capabilities: ["fs", "version_store", "system", "sync"],
        });
      } else if (request.headers.authorization !== "Bearer loopback-token") {
        answer(response, 401, { error: { code: "UNAUTHORIZED", message: "Pairing token rejected." } });
      } else if (path === "/v1/version-records") {
        answer(response, 200, {
          data: [
            {
              workflowSlug: "vornix-toolbox-core",
              workflowVersion: "0.1.0",
              releaseId: "rel-toolbox-core-010",
              skillVersions: {},
              files: [],
              updatedAt: "2026-06-08T09:00:00Z",
            },
          ],
        });
      } else if (path === "/v1/system/toolbox-path-status") {
        answer(response, 200, {
          data: {
            status: "not_on_path",
            toolboxDir: TOOLBOX_DIR,
            binDir: `${TOOLBOX_DIR}/bin`,
            exportCommand: `export PATH='${TOOLBOX_DIR}/bin':$PATH`,
            message: null,
          },
        });
      } else if (path === "/v1/toolbox/health") {
        healthRequests.push(body);
        answer(response, 200, {
          data: {
            toolboxDir: TOOLBOX_DIR,
            groups: {
              vornixToolbox: [
                {
                  group: "vornix_toolbox",
                  slug: "vornix-toolbox-core:search",
                  command: "search",
                  commandPath: `${TOOLBOX_DIR}/bin/search`,
                  status: "probe_failed",
                  message: "Health check exited with status 2.",
                  env: [],
                  purpose: "Managed command from Vornix Toolbox Core.",
                  installHint: null,
                  required: true,
                },
              ],
              externalCli: [],
            },
          },
        });
      } else {
        answer(response, 404, { error: { code: "NOT_FOUND", message: `No route for ${path}.` } });
      }
    })();
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

describe("toolbox page with a paired Gateway", () => {
  let gateway: Server;
  const healthRequests: unknown[] = [];

  beforeAll(async () => {
    gateway = await startGateway(healthRequests);
  });

  afterAll(async () => {
    // Chromium keeps its connections open; close them with the server.
    gateway.closeAllConnections();
    await new Promise<void>((done) => gateway.close(() => done()));
  });

  it("asks the Gateway about each managed command and shows a failed health check", async () => {
    await open("Settings", "/settings");
    await page.getByLabel("Backend", { exact: true }).selectOption("gateway");
    const url = page.getByLabel("Gateway URL");
    await url.fill(`http://127.0.0.1:${(gateway.address() as AddressInfo).port}`);
    await url.press("Enter");
    const token = page.getByLabel("Pairing token");
    await token.fill("loopback-token");
    await token.press("Enter");
    await expect
      .poll(() => page.locator(".gateway-readiness__title").textContent(), { timeout: 15_000 })
      .toMatch(/^Gateway/);

    await open("Toolbox", "/toolbox");
    const search = page.locator(".toolbox-command", { hasText: "Search" });
    await expect
      .poll(() => search.getByRole("alert").textContent(), { timeout: 15_000 })
      .toBe(`Search readiness: Check failed. Health check exited with status 2. · Command: ${TOOLBOX_DIR}/bin/search`);
    expect(await page.locator(".toolbox-metric__value").allTextContents()).toEqual(["1", "1", "1", "PATH needed"]);
    expect(await page.locator(".toolbox-readiness__command").textContent()).toBe(
      `export PATH='${TOOLBOX_DIR}/bin':$PATH`,
    );
    expect(healthRequests.at(-1)).toMatchObject({
      requiredTools: {
        vornix_toolbox: [{ slug: "vornix-toolbox-core:search", command: "search", required: true }],
        external_cli: [],
      },
    });
    await screenshots("toolbox-gateway-en");
  });
});
