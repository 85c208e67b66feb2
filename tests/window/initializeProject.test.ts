// Initializing a project in the desktop app, end to end: the app built against a hub on this
// machine (tests/window/build-loopback-app.sh), signed in, the content workflow opened and its
// project initialized through the host. The folder, its directories and files land with the
// manifest's digests, the record is in the host's project store, and the hub receives a
// verification run with one item per expected file. A second initialization into the same folder
// skips every file and keeps their recorded entries; a seed file whose download does not match
// its digest stops the next initialization before anything is written.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEMO_ORGANIZATION, DEMO_WORKFLOWS, releaseFilesOf } from "../../ui/demo/catalog";
import { memoryStorage } from "../../ui/lib/storage";
import type { ProjectInstanceRecord } from "../../ui/local/types";
import { startHubServer, type HubServer, type ReceivedRequest } from "../support/hubServer";
import { openAppWindow, REPO_ROOT, windowTestsAvailable, type AppWindow } from "../support/webkitDriver";

const LOOPBACK = join(REPO_ROOT, "build/loopback");
const APP = join(LOOPBACK, "vornix-workflow-automation");
const BRIDGE = join(REPO_ROOT, "build/vornix-bridge");
const SCREENSHOTS = join(REPO_ROOT, "build/screenshots");
const unavailable =
  windowTestsAvailable() ?? (existsSync(APP) ? null : `${APP} is not built (tests/window/build-loopback-app.sh)`);

/** What the host reports as the system version: PRETTY_NAME of os-release. */
function osReleaseVersion(): string {
  const text = existsSync("/etc/os-release") ? readFileSync("/etc/os-release", "utf8") : "";
  const line = text.split("\n").find((entry) => entry.startsWith("PRETTY_NAME="));
  return line === undefined ? "unknown" : line.slice("PRETTY_NAME=".length).replace(/^"(.*)"$/, "$1");
}

const content = DEMO_WORKFLOWS.find((workflow) => workflow.slug === "content-workflow")!;
const seeds = content.initialization!.seedFiles;
const sha256 = (data: string | Buffer): string => createHash("sha256").update(data).digest("hex");

/** Sets a React-controlled field by its label, the way typing would. */
const FILL = `const [label, value] = args;
  const target = [...document.querySelectorAll("label")].find((element) => element.textContent.trim() === label);
  const input = document.getElementById(target.htmlFor);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));`;

/** The text of the projects section's message line once it appears after `previous`. */
const MESSAGE = `[...document.querySelectorAll("section.projects .vx-message")].map((element) => element.textContent).join("\\n")`;

describe.skipIf(unavailable !== null)("initializing a project in the desktop app", () => {
  let app: AppWindow;
  let hub: HubServer;
  let root: string;
  let folder: string;

  const fill = (label: string, value: string): Promise<void> => app.run(FILL, label, value);
  const records = (): ProjectInstanceRecord[] =>
    JSON.parse(
      execFileSync(BRIDGE, ["project_instance_store_list"], {
        input: JSON.stringify({ organizationId: DEMO_ORGANIZATION.id }),
        encoding: "utf8",
        env: { ...process.env, HOME: app.home, XDG_DATA_HOME: join(app.home, ".local/share") },
      }),
    ) as ProjectInstanceRecord[];
  /** The verification runs of project initializations: the run's finishing PATCH and its items. */
  const initializationRuns = (): { finish: ReceivedRequest; items: Record<string, unknown>[] }[] =>
    hub.received
      .filter((request) => request.method === "PATCH" && /^\/sync-runs\/[^/]+$/.test(request.path))
      .filter(
        (request) =>
          (request.body as { diagnostics?: { operation?: string } }).diagnostics?.operation ===
          "project_initialization",
      )
      .map((finish) => ({
        finish,
        items: hub.received
          .filter((request) => request.method === "POST" && request.path === `${finish.path}/items`)
          .flatMap((request) => (request.body as { items: Record<string, unknown>[] }).items),
      }));
  const initialize = async (expected: RegExp): Promise<string> => {
    await app.click("section.projects button[type=submit]");
    await app.waitFor(`/${expected.source}/.test(${MESSAGE})`, 90_000);
    return app.run<string>(`return ${MESSAGE};`);
  };

  beforeAll(async () => {
    const port = Number(new URL(readFileSync(join(LOOPBACK, "hub-base-url"), "utf8").trim()).port);
    hub = await startHubServer({ port, hub: { storage: memoryStorage() } });
    app = await openAppWindow({}, APP);
    root = join(app.home, "VornixProjects");
    folder = join(root, "content-workflow-content-workflow-project");
    mkdirSync(SCREENSHOTS, { recursive: true });
  });
  afterAll(async () => {
    await app?.close();
    await hub?.close();
  });

  it("signs in against the hub and opens the content workflow with the root shown from ~", async () => {
    await app.waitFor(`document.querySelector("input[type=email]") && document.querySelector("button[type=submit]")`);
    await app.run(`const notNow = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Not now");
                   if (notNow) notNow.click();`);
    await fill("Email", "demo@vornixlabs.com");
    await fill("Password", "demoflow426");
    await app.click("button[type=submit]");
    await app.waitFor(`document.location.pathname === "/"`);
    await app.waitFor(`document.body.innerText.includes("Synced")`, 60_000);
    // The device registers as this Linux computer, with the system version of os-release.
    const registration = hub.received.find(
      (request) => request.method === "POST" && request.path === "/devices/register",
    );
    expect(registration?.body).toMatchObject({
      platform: "linux",
      device_name: "Linux · Vornix Workflow",
      os_version: osReleaseVersion(),
      app_version: "0.1.10",
    });
    expect((registration?.body as { device_fingerprint: string }).device_fingerprint).toMatch(/^linux-/);
    await app.run(
      `history.pushState({}, "", "/workflows?workflow=content-workflow"); dispatchEvent(new PopStateEvent("popstate"));`,
    );
    await app.waitFor(`document.querySelector("section.projects .projects-preview")`, 30_000);
    expect(await app.run<string>(`return document.querySelector(".projects-root dd").textContent;`)).toBe(
      "~/VornixProjects",
    );
    const shownFolder = await app.run<string>(
      `return [...document.querySelectorAll("label")].map((label) => document.getElementById(label.htmlFor))
         .find((input) => input && input.value.includes("VornixProjects")).value;`,
    );
    expect(shownFolder).toBe(folder);
  });

  it("initializes through the host: folder, files with their digests, the record, and a succeeded verification run", async () => {
    await fill("account name", "Acme");
    await fill("audience", "Founders");
    await fill("content pillars", "growth");
    const message = await initialize(/Initialized \d+ file/);
    expect(message).toContain(`Initialized ${seeds.length} file(s); skipped 0 existing file(s).`);
    writeFileSync(join(SCREENSHOTS, "window-workflows-initialized-1280x840.png"), await app.screenshot());

    for (const directory of content.initialization!.createDirectories)
      expect(statSync(join(folder, directory)).isDirectory()).toBe(true);
    for (const seed of seeds) expect(sha256(readFileSync(join(folder, seed.logicalPath)))).toBe(sha256(seed.content));
    for (const file of releaseFilesOf(content)) {
      const target = file.targetPathTemplate.replace("{codex_skills_dir}", join(app.home, ".codex/skills"));
      expect(sha256(readFileSync(target))).toBe(sha256(file.content));
    }

    const [record, ...others] = records();
    expect(others).toEqual([]);
    expect(record).toMatchObject({
      workflowSlug: "content-workflow",
      workflowVersion: content.version,
      projectRoot: folder,
    });
    expect(Object.fromEntries(record!.files.map((file) => [file.logicalPath, file.sha256]))).toEqual(
      Object.fromEntries(seeds.map((seed) => [seed.logicalPath, sha256(seed.content)])),
    );
    expect(record!.files.find((file) => file.logicalPath === "AGENTS.md")?.baseText).toBe(seeds[0]!.content);

    const [run, ...more] = initializationRuns();
    expect(more).toEqual([]);
    expect(run!.finish.body).toMatchObject({ status: "succeeded", diagnostics: { evidence_valid: true } });
    const expected = releaseFilesOf(content).length + seeds.length;
    expect(run!.items).toHaveLength(expected);
    expect(new Set(run!.items.map((item) => item.release_file_id)).size).toBe(expected);
    expect(run!.items.every((item) => item.status === "installed" || item.status === "verified")).toBe(true);
  });

  it("initializing the same folder again skips every file and keeps the recorded entries", async () => {
    const before = records()[0]!;
    const message = await initialize(/skipped [1-9]\d* existing/);
    expect(message).toContain(`Initialized 0 file(s); skipped ${seeds.length} existing file(s).`);
    const after = records();
    expect(after).toHaveLength(1);
    expect(after[0]!.files).toEqual(before.files);
    const runs = initializationRuns();
    expect(runs).toHaveLength(2);
    expect(runs[1]!.finish.body).toMatchObject({ status: "succeeded" });
    expect(runs[1]!.items.filter((item) => String(item.target_path).startsWith("{project_dir}/"))).toHaveLength(
      seeds.length,
    );
  });

  it("a seed file that does not match its digest stops the initialization before anything is written", async () => {
    const tampered = join(root, "tampered-project");
    hub.serveInstead("templates/prompts/draft.md", new TextEncoder().encode("not the released prompt\n"));
    await fill("Project folder", tampered);
    await app.waitFor(
      `document.querySelector("section.projects .projects-preview .vx-badge")?.textContent === "create"`,
    );
    const runsBefore = hub.received.filter(
      (request) => request.method === "POST" && request.path === "/sync-runs",
    ).length;
    const message = await initialize(/templates\/prompts\/draft\.md: expected/);
    expect(message).toMatch(/templates\/prompts\/draft\.md: expected [0-9a-f]{12}\.\.\., got [0-9a-f]{12}\.\.\./);
    expect(existsSync(tampered)).toBe(false);
    expect(records().map((record) => record.projectRoot)).toEqual([folder]);
    expect(hub.received.filter((request) => request.method === "POST" && request.path === "/sync-runs").length).toBe(
      runsBefore,
    );
    writeFileSync(join(SCREENSHOTS, "window-workflows-checksum-1280x840.png"), await app.screenshot());
  });
});
