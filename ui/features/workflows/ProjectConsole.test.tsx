import { StrictMode } from "react";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import { downloadFrom, initializedRecord, release, schema2Files } from "../../../tests/support/templateRelease";
import { createDemoBackend } from "../../demo/demoBackend";
import { memoryStorage } from "../../lib/storage";
import type { ToolboxHealthAnswer } from "../../local/gatewayAnswers";
import type { ToolboxHealthRequest } from "../../local/gatewayClient";
import type { ManagedMigrationOutput, ProjectInstanceRecord } from "../../local/types";
import { joinProjectPath } from "../../projects/projectPaths";
import type { ProjectConsoleServices } from "./consoleModel";
import { ProjectConsole } from "./ProjectConsole";

afterEach(cleanup);

const ROOT = "~/VornixProjects";
const PROJECT = `${ROOT}/acme-brief`;
const GUIDE = "vornix/instructions/guide.md";
const bytes = (text: string): Uint8Array => new TextEncoder().encode(text);
const settle = async (): Promise<void> => {
  for (let round = 0; round < 20; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

interface Setup {
  /** The guide's text on disk. */
  guide: string;
  supported?: boolean;
  output?: ManagedMigrationOutput;
  /** Declared required tools and the backend that checks them. */
  requiredTools?: { vornix_toolbox: unknown[]; external_cli: unknown[] };
  backend?: string;
  toolboxHealth?: (request: ToolboxHealthRequest) => Promise<ToolboxHealthAnswer>;
  /** A project-relative file whose write answers that it kept an interrupted earlier write's bytes. */
  recoveredAt?: string;
}

async function show(setup: Setup) {
  const v1 = await release("1.0.0", "rel-1", schema2Files("# Agents v1\n", "Guide v1\n"));
  const v2 = await release("1.1.0", "rel-2", schema2Files("# Agents v2\n", "Guide v2\n"));
  v2.workflow.required_tools = setup.requiredTools ?? { vornix_toolbox: [], external_cli: [] };
  v2.workflow.initialization!.runbook = [
    { id: "brief", label: "Brief", prompt_template_logical_path: "vornix/instructions/guide.md", expected_outputs: [] },
    { id: "draft", label: "Draft", prompt_template: "Write the draft.", expected_outputs: ["../outside.md"] },
  ];
  const files = createDemoBackend({ storage: memoryStorage(), navigate: () => {} }).files;
  for (const file of schema2Files("# Agents v1\n", setup.guide)) {
    await files.atomicWrite(joinProjectPath(PROJECT, file.path), bytes(file.content));
  }
  const stored: ProjectInstanceRecord[] = [];
  const runs: string[] = [];
  const opened: string[] = [];
  const recovering = setup.recoveredAt;
  const services: ProjectConsoleServices = {
    fileSystem: () =>
      recovering === undefined
        ? files
        : {
            ...files,
            atomicWriteIfSha256: async (path, contents, expected) => {
              const result = await files.atomicWriteIfSha256(path, contents, expected);
              return path === joinProjectPath(PROJECT, recovering)
                ? { ...result, recoveredPath: `${path}.vornix-recovered` }
                : result;
            },
          },
    system: () => ({
      openPath: async (path) => void opened.push(path),
      openCodex: async (root) => void opened.push(`codex:${root}`),
    }),
    copyText: async () => {},
    download: downloadFrom(v2, v1),
    migration: {
      supported: () => setup.supported ?? true,
      run: async (request) => {
        runs.push(request.logicalPath);
        return (
          setup.output ?? {
            customInstructionsAppend: "Answer in French.",
            configurationAppend: null,
            summary: "Kept the French rule.",
          }
        );
      },
      appendCustomerBlock: async (projectRoot, destination) => ({
        targetPath: joinProjectPath(projectRoot, destination),
        status: "appended",
        sha256: "",
      }),
    },
    upsert: async (record) => void stored.push(record),
    toolPaths: () => ({ codexPath: "~/.codex/skills", claudeCodePath: "", toolboxPath: "~/.vornix/toolbox" }),
    backend: () => setup.backend ?? "native",
    toolboxHealth: setup.toolboxHealth ?? (() => Promise.reject(new Error("No Gateway in this test."))),
    mcpPage: false,
  };
  const record = await initializedRecord(v1, PROJECT, "org-1");
  render(
    <StrictMode>
      <MemoryRouter>
        <ProjectConsole record={record} manifestWorkflow={v2.workflow} projectsRoot={ROOT} services={services} />
      </MemoryRouter>
    </StrictMode>,
  );
  await act(settle);
  return { files, stored, runs, opened };
}

const button = (name: string) => screen.getByRole("button", { name });

describe("project console", { timeout: 30_000 }, () => {
  it("shows a customized instruction as changed and offers to preserve it", async () => {
    await show({ guide: "Guide v1\nMine.\n" });
    const status = screen.getByLabelText("Template status");
    expect(within(status).getByText("Installed v1.0.0 · Current v1.1.0")).toBeTruthy();
    expect(within(status).getByText("Update ready")).toBeTruthy();
    const files = within(status).getByRole("list", { name: "Managed files" });
    expect(within(files).getByText(GUIDE)).toBeTruthy();
    expect(within(files).getByText("Changed")).toBeTruthy();
    expect(within(files).getByText("Replace")).toBeTruthy();
    expect(button("Preserve customizations & update")).toBeTruthy();
    // The runbook: a stage with a ".." output is invalid and says so.
    fireEvent.click(screen.getByRole("button", { name: /Draft/ }));
    expect(screen.getByText("1 runbook path ignored because it is not a safe project-relative path.")).toBeTruthy();
  });

  it("offers no preservation for an untouched project and updates it with Sync Template", async () => {
    const world = await show({ guide: "Guide v1\n" });
    expect(screen.queryByRole("button", { name: "Preserve customizations & update" })).toBeNull();
    fireEvent.click(button("Sync Template"));
    // The customer files are skipped by design: the summary is a warning.
    expect(
      await screen.findByText("Synced 2 file(s); 3 skipped. v1.0.0 -> v1.1.0.", {}, { timeout: 15_000 }),
    ).toBeTruthy();
    expect(world.stored.at(-1)?.workflowVersion).toBe("1.1.0");
  });

  it("refuses to preserve where migration is unavailable", async () => {
    const world = await show({ guide: "Guide v1\nMine.\n", supported: false });
    fireEvent.click(button("Preserve customizations & update"));
    await act(settle);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText(/Customization migration currently requires the local macOS App backend/)).toBeTruthy();
    expect(world.runs).toEqual([]);
  });

  it("changes nothing when the confirmation is declined", async () => {
    const world = await show({ guide: "Guide v1\nMine.\n" });
    fireEvent.click(button("Preserve customizations & update"));
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain(
      `Vornix found local changes in 1 managed instruction file(s): ${GUIDE}. Preserve them in customer-owned instructions/configuration and install 1.1.0 now?`,
    );
    fireEvent.keyDown(dialog, { key: "Escape" });
    await act(settle);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.querySelector(".project-console__message")).toBeNull();
    expect(world.runs).toEqual([]);
    expect(await world.files.readText(joinProjectPath(PROJECT, GUIDE))).toBe("Guide v1\nMine.\n");
  });

  it("preserves after confirmation and shows the summary, the customer files and the backup", async () => {
    const world = await show({ guide: "Guide v1\nMine.\n" });
    fireEvent.click(button("Preserve customizations & update"));
    fireEvent.click(button("Preserve and install"));
    expect(
      await screen.findByText(
        "Preserved customizations and installed the managed update. Kept the French rule.",
        {},
        { timeout: 15_000 },
      ),
    ).toBeTruthy();
    expect(world.runs).toEqual([GUIDE]);
    const result = screen.getByLabelText("Migration result");
    expect(within(result).getByText(joinProjectPath(PROJECT, "customer/custom-instructions.md"))).toBeTruthy();
    expect(
      within(result).getByText(/runtime\/migration-backups\/[0-9a-f]{64}\/vornix\/instructions\/guide\.md$/),
    ).toBeTruthy();
    expect(await world.files.readText(joinProjectPath(PROJECT, GUIDE))).toBe("Guide v2\n");
    expect(world.stored.at(-1)?.workflowVersion).toBe("1.1.0");
    expect(screen.queryByRole("button", { name: "Preserve customizations & update" })).toBeNull();
  });

  it.each([
    { action: "Sync Template", guide: "Guide v1\n", confirm: null },
    { action: "Preserve customizations & update", guide: "Guide v1\nMine.\n", confirm: "Preserve and install" },
  ])("$action names a copy a write kept of an interrupted earlier write", async ({ action, guide, confirm }) => {
    await show({ guide, recoveredAt: GUIDE });
    fireEvent.click(button(action));
    if (confirm !== null) fireEvent.click(button(confirm));
    const notice = await screen.findByText(
      `Contents left by an interrupted earlier write were kept at ${joinProjectPath(PROJECT, GUIDE)}.vornix-recovered.`,
      {},
      { timeout: 15_000 },
    );
    expect(notice.closest("[data-tone]")?.getAttribute("data-tone")).toBe("warning");
  });

  const SEARCH = { slug: "search", command: "search", purpose: "Search the web.", required_env: ["KEY"] };
  const toolRow = (slug: string): HTMLElement =>
    within(screen.getByLabelText("Tool health"))
      .getByText(slug, { selector: ".project-console__tool-name" })
      .closest("li")!;

  it("shows declared tools as checking, then with the Gateway's answer", async () => {
    const requests: ToolboxHealthRequest[] = [];
    let answer: (value: ToolboxHealthAnswer) => void = () => {};
    await show({
      guide: "Guide v1\n",
      backend: "gateway",
      requiredTools: { vornix_toolbox: [SEARCH], external_cli: [{ slug: "ffmpeg", command: "ffmpeg" }] },
      toolboxHealth: (request) => {
        requests.push(request);
        return new Promise((resolve) => (answer = resolve));
      },
    });
    expect(requests.at(-1)).toEqual({
      toolboxPath: "~/.vornix/toolbox",
      requiredTools: { vornix_toolbox: [SEARCH], external_cli: [{ slug: "ffmpeg", command: "ffmpeg" }] },
    });
    expect(within(toolRow("search")).getByText("Checking")).toBeTruthy();
    expect(within(toolRow("search")).getByText("search · Search the web. · Requires KEY")).toBeTruthy();
    const result = { group: "vornix_toolbox", slug: "search", command: "search", commandPath: "/t/bin/search" };
    await act(async () => {
      answer({
        toolboxDir: "/t",
        vornixToolbox: [
          { ...result, status: "ready", message: "search 1.2", env: [], purpose: "", installHint: "", required: true },
        ],
        externalCli: [],
      });
      await settle();
    });
    expect(within(toolRow("search")).getByText("Ready")).toBeTruthy();
    expect(within(toolRow("search")).getByText("search 1.2 · Command: /t/bin/search")).toBeTruthy();
    // No result for this one: the answer leaves it unchecked.
    expect(within(toolRow("ffmpeg")).getByText("Not checked")).toBeTruthy();
    expect(within(toolRow("Browser")).getByText("Available")).toBeTruthy();
  });

  it.each<[string, Partial<Setup>, string]>([
    [
      "the Gateway fails",
      { backend: "gateway", toolboxHealth: () => Promise.reject(new Error("Toolbox busy.")) },
      "Toolbox busy.",
    ],
    [
      "the Gateway fails without a message",
      { backend: "gateway", toolboxHealth: () => Promise.reject(new Error("")) },
      "Gateway toolbox health check failed.",
    ],
    [
      "the backend is not the Gateway",
      { backend: "native" },
      "Gateway pairing is required for local CLI health checks.",
    ],
  ])("marks only the declared tools unavailable when %s", async (_case, setup, detail) => {
    await show({ guide: "Guide v1\n", requiredTools: { vornix_toolbox: [SEARCH], external_cli: [] }, ...setup });
    const row = toolRow("search");
    expect(within(row).getByText("Check unavailable")).toBeTruthy();
    expect(within(row).getByText(detail)).toBeTruthy();
    expect(within(row).getByRole("link", { name: "Configure" }).getAttribute("href")).toBe("/settings");
    expect(within(toolRow("Browser")).getByText("Available")).toBeTruthy();
    expect(screen.getByLabelText("Template status")).toBeTruthy();
  });
});
