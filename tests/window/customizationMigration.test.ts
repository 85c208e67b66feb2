// Carrying a customer's edit of a managed instruction file into a new release, end to end in the
// desktop app built against a hub on this machine. The customer edits "AGENTS.md" of an
// initialized project; a new release on the hub makes the full sync hold the project back; the
// console's preserve action runs a fake `codex` placed on PATH, which writes a fixed result. The
// customer block lands once in "customer/custom-instructions.md", the backup keeps the customized
// bytes, "AGENTS.md" holds the new release and the record its version; running again changes
// nothing, and an edit made while the tool runs is not overwritten. Opening the folder and the
// Codex link go through a fake `xdg-open` that records what it was given.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEMO_ORGANIZATION, DEMO_WORKFLOWS } from "../../ui/demo/catalog";
import { memoryStorage } from "../../ui/lib/storage";
import type { ProjectInstanceRecord } from "../../ui/local/types";
import { startHubServer, type HubServer } from "../support/hubServer";
import { openAppWindow, REPO_ROOT, windowTestsAvailable, type AppWindow } from "../support/webkitDriver";

const LOOPBACK = join(REPO_ROOT, "build/loopback");
const APP = join(LOOPBACK, "vornix-workflow-automation");
const BRIDGE = join(REPO_ROOT, "build/vornix-bridge");
const SCREENSHOTS = join(REPO_ROOT, "build/screenshots");
const unavailable =
  windowTestsAvailable() ?? (existsSync(APP) ? null : `${APP} is not built (tests/window/build-loopback-app.sh)`);

const content = DEMO_WORKFLOWS.find((workflow) => workflow.slug === "content-workflow")!;
const agentsSeed = content.initialization!.seedFiles.find((seed) => seed.logicalPath === "AGENTS.md")!;
const CUSTOMER_LINE = "Customer rule: cite every source with its URL.\n";
const RELEASE_2 = `${agentsSeed.content}\nKeep every draft under 1,500 words.\n`;
const RELEASE_3 = `${RELEASE_2}\nReview drafts with the checklist in templates/.\n`;
const SUMMARY = "Kept the source citation rule.";
const CODEX_RESULT = JSON.stringify({
  customInstructionsAppend: "Cite every source with its URL.",
  configurationAppend: null,
  summary: SUMMARY,
});

/** The fake tools: `codex` writes the fixed result (and edits a file while it runs when asked); `xdg-open` records. */
function fakeTools(bin: string): void {
  mkdirSync(bin, { recursive: true });
  writeFileSync(
    join(bin, "codex"),
    `#!/bin/sh
out=""; previous=""
for argument in "$@"; do
  [ "$previous" = "--output-last-message" ] && out="$argument"
  previous="$argument"
done
cat > /dev/null
echo run >> "$HOME/codex-runs.log"
if [ -f "$HOME/edit-while-running" ]; then
  cat "$HOME/edit-while-running-text" >> "$(cat "$HOME/edit-while-running")"
fi
printf '%s' '${CODEX_RESULT}' > "$out"
`,
  );
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> "$HOME/xdg-open.log"\n`);
  chmodSync(join(bin, "codex"), 0o755);
  chmodSync(join(bin, "xdg-open"), 0o755);
}

const FILL = `const [label, value] = args;
  const target = [...document.querySelectorAll("label")].find((element) => element.textContent.trim() === label);
  const input = document.getElementById(target.htmlFor);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));`;
const CLICK_BUTTON = `const [scope, name] = args;
  const button = [...document.querySelectorAll(scope + " button")].find((b) => b.textContent.trim() === name && !b.disabled);
  if (!button) throw new Error("no button " + name);
  button.click();`;
const CONSOLE_MESSAGE = `(document.querySelector("section.project-console .project-console__message")?.textContent ?? "")`;

describe.skipIf(unavailable !== null)("preserving a customization in the desktop app", () => {
  let app: AppWindow;
  let hub: HubServer;
  let folder: string;

  const fill = (label: string, value: string): Promise<void> => app.run(FILL, label, value);
  const clickButton = (scope: string, name: string): Promise<void> => app.run(CLICK_BUTTON, scope, name);
  const project = (path: string): string => join(folder, path);
  const text = (path: string): string => readFileSync(project(path), "utf8");
  const record = (): ProjectInstanceRecord =>
    (
      JSON.parse(
        execFileSync(BRIDGE, ["project_instance_store_list"], {
          input: JSON.stringify({ organizationId: DEMO_ORGANIZATION.id }),
          encoding: "utf8",
          env: { ...process.env, HOME: app.home, XDG_DATA_HOME: join(app.home, ".local/share") },
        }),
      ) as ProjectInstanceRecord[]
    )[0]!;
  const logLines = (name: string): string[] =>
    existsSync(join(app.home, name)) ? readFileSync(join(app.home, name), "utf8").split("\n").filter(Boolean) : [];
  /** The lines of a log the fake tools write, once it has at least `count` (the opener is not waited for). */
  const awaitLines = async (name: string, count: number): Promise<string[]> => {
    const deadline = Date.now() + 15_000;
    while (logLines(name).length < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    return logLines(name);
  };
  const openWorkflow = async (): Promise<void> => {
    await app.run(`history.pushState({}, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
    await app.run(
      `history.pushState({}, "", "/workflows?workflow=content-workflow"); dispatchEvent(new PopStateEvent("popstate"));`,
    );
    await app.waitFor(`document.querySelector("section.project-console")`, 30_000);
  };
  /** A full sync from the dashboard, until the project's maintenance logged the held-back release. */
  const syncHoldsBack = async (): Promise<void> => {
    const logged = (): number =>
      existsSync(project("runtime/vornix-template.log")) ? text("runtime/vornix-template.log").split("\n").length : 0;
    const before = logged();
    await app.run(`history.pushState({}, "", "/"); dispatchEvent(new PopStateEvent("popstate"));`);
    const SYNC_BUTTON = `[...document.querySelectorAll("main button, .shell__page button")].find((b) => /^(Sync now|Retry sync)$/.test(b.textContent.trim()) && !b.disabled)`;
    await app.waitFor(SYNC_BUTTON, 60_000);
    await app.run(`${SYNC_BUTTON}.click();`);
    const deadline = Date.now() + 90_000;
    while (logged() === before) {
      if (Date.now() > deadline) throw new Error("the sync did not reach the project");
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    await app.waitFor(
      `document.body.innerText.includes("1 initialized Workflow project(s) need customization migration.")`,
      90_000,
    );
    expect(text("runtime/vornix-template.log")).toContain("skipped=1 (AGENTS.md)");
  };
  const preserve = async (): Promise<void> => {
    await openWorkflow();
    await app.waitFor(
      `[...document.querySelectorAll("section.project-console button")].some((b) => b.textContent.trim() === "Preserve customizations & update")`,
      30_000,
    );
    await clickButton("section.project-console", "Preserve customizations & update");
    await app.waitFor(`document.querySelector("[role=dialog]")`);
    await clickButton("[role=dialog]", "Preserve and install");
  };

  beforeAll(async () => {
    const port = Number(new URL(readFileSync(join(LOOPBACK, "hub-base-url"), "utf8").trim()).port);
    hub = await startHubServer({ port, hub: { storage: memoryStorage() } });
    const bin = join(REPO_ROOT, "build/tests/fake-tools");
    fakeTools(bin);
    app = await openAppWindow({ PATH: `${bin}:${process.env.PATH ?? "/usr/bin:/bin"}` }, APP);
    folder = join(app.home, "VornixProjects", "content-workflow-content-workflow-project");
    mkdirSync(SCREENSHOTS, { recursive: true });
  });
  afterAll(async () => {
    await app?.close();
    await hub?.close();
  });

  it("initializes the content project, and opens its folder and Codex through xdg-open", async () => {
    await app.waitFor(`document.querySelector("input[type=email]") && document.querySelector("button[type=submit]")`);
    await app.run(`const notNow = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Not now");
                   if (notNow) notNow.click();`);
    await fill("Email", "demo@vornixlabs.com");
    await fill("Password", "demoflow426");
    await app.click("button[type=submit]");
    await app.waitFor(`document.location.pathname === "/"`);
    await app.waitFor(`document.body.innerText.includes("Synced")`, 60_000);
    await app.run(
      `history.pushState({}, "", "/workflows?workflow=content-workflow"); dispatchEvent(new PopStateEvent("popstate"));`,
    );
    await app.waitFor(`document.querySelector("section.projects .projects-preview")`, 30_000);
    await fill("account name", "Acme");
    await fill("audience", "Founders");
    await fill("content pillars", "growth");
    await app.click("section.projects button[type=submit]");
    await app.waitFor(`document.querySelector("section.project-console .project-console__stage")`, 90_000);
    expect(record().workflowVersion).toBe(content.version);

    await clickButton("section.project-console", "Open Folder");
    await app.waitFor(`${CONSOLE_MESSAGE} === "Project folder opened."`);
    await clickButton("section.project-console", "Open in Codex");
    await app.waitFor(`${CONSOLE_MESSAGE}.startsWith("Codex launch requested")`);
    const opened = await awaitLines("xdg-open.log", 2);
    expect(opened[0]).toBe(folder);
    expect(opened[1]).toMatch(/^codex:\/\/new\?path=[^&]+&prompt=/);
    const link = new URL(opened[1]!);
    expect(link.searchParams.get("path")).toBe(folder);
    expect(link.searchParams.get("prompt")).toContain(`Project root: ${folder}`);
  });

  it("holds the edited project back on a new release and preserves the customization after the confirmation", async () => {
    writeFileSync(project("AGENTS.md"), `${agentsSeed.content}${CUSTOMER_LINE}`);
    const customized = text("AGENTS.md");
    hub.hub.publishRelease("content-workflow", {
      version: "1.4.0",
      releaseId: "rel-content-140",
      files: { "AGENTS.md": RELEASE_2 },
    });
    await syncHoldsBack();
    expect(text("AGENTS.md")).toBe(customized);
    expect(record().workflowVersion).toBe(content.version);

    await preserve();
    await app.waitFor(`${CONSOLE_MESSAGE}.startsWith("Preserved customizations")`, 150_000);
    expect(await app.run<string>(`return ${CONSOLE_MESSAGE};`)).toBe(
      `Preserved customizations and installed the managed update. ${SUMMARY}`,
    );
    // The result in view, after the page painted it.
    await app.run(`document.querySelector("[aria-label='Migration result']").scrollIntoView({ block: "center" });
                   await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    writeFileSync(join(SCREENSHOTS, "window-project-console-migrated-1280x840.png"), await app.screenshot());

    expect(logLines("codex-runs.log")).toHaveLength(1);
    const custom = text("customer/custom-instructions.md");
    expect(custom.match(/:start -->/g)).toHaveLength(1);
    expect(custom).toMatch(
      /^<!-- vornix-managed-migration:[0-9a-f]{64}:start -->\nCite every source with its URL\.\n<!-- vornix-managed-migration:[0-9a-f]{64}:end -->\n$/,
    );
    const id = /migration:([0-9a-f]{64}):start/.exec(custom)![1]!;
    expect(readdirSync(project("runtime/migration-backups"))).toEqual([id]);
    expect(text(`runtime/migration-backups/${id}/AGENTS.md`)).toBe(customized);
    expect(text("AGENTS.md")).toBe(RELEASE_2);
    expect(existsSync(project("customer/configuration.md"))).toBe(false);
    const after = record();
    expect(after).toMatchObject({ workflowVersion: "1.4.0", releaseId: "rel-content-140" });
    expect(after.files.find((file) => file.logicalPath === "AGENTS.md")?.baseText).toBe(RELEASE_2);
    expect(
      await app.run<string>(`return document.querySelector("[aria-label='Migration result']")?.textContent ?? "";`),
    ).toContain(join(folder, "runtime/migration-backups", id, "AGENTS.md"));
  });

  it("running again changes nothing", async () => {
    const before = { custom: text("customer/custom-instructions.md"), agents: text("AGENTS.md"), record: record() };
    expect(
      await app.run<number>(
        `return [...document.querySelectorAll("section.project-console button")].filter((b) => b.textContent.trim() === "Preserve customizations & update").length;`,
      ),
    ).toBe(0);
    await clickButton("section.project-console", "Sync Template");
    await app.waitFor(`${CONSOLE_MESSAGE} === "Synced 0 files; template is current."`, 60_000);
    expect(text("customer/custom-instructions.md")).toBe(before.custom);
    expect(text("AGENTS.md")).toBe(before.agents);
    expect(record().workflowVersion).toBe(before.record.workflowVersion);
    expect(logLines("codex-runs.log")).toHaveLength(1);
  });

  it("an edit made while the tool runs is not overwritten", async () => {
    writeFileSync(project("AGENTS.md"), `${RELEASE_2}${CUSTOMER_LINE}`);
    hub.hub.publishRelease("content-workflow", {
      version: "1.5.0",
      releaseId: "rel-content-150",
      files: { "AGENTS.md": RELEASE_3 },
    });
    await syncHoldsBack();
    const late = "Edited while Codex was running.\n";
    writeFileSync(join(app.home, "edit-while-running-text"), late);
    writeFileSync(join(app.home, "edit-while-running"), project("AGENTS.md"));

    await preserve();
    await app.waitFor(`${CONSOLE_MESSAGE}.includes("changed during migration")`, 150_000);
    expect(await app.run<string>(`return ${CONSOLE_MESSAGE};`)).toBe(
      "The managed instruction changed during migration; the new base was not installed.",
    );
    expect(text("AGENTS.md")).toBe(`${RELEASE_2}${CUSTOMER_LINE}${late}`);
    expect(record().workflowVersion).toBe("1.4.0");
    expect(logLines("codex-runs.log")).toHaveLength(2);
  });
});
