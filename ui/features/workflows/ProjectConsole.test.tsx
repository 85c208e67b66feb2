import { StrictMode } from "react";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import { downloadFrom, initializedRecord, release, schema2Files } from "../../../tests/support/templateRelease";
import { createDemoBackend } from "../../demo/demoBackend";
import { memoryStorage } from "../../lib/storage";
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
}

async function show(setup: Setup) {
  const v1 = await release("1.0.0", "rel-1", schema2Files("# Agents v1\n", "Guide v1\n"));
  const v2 = await release("1.1.0", "rel-2", schema2Files("# Agents v2\n", "Guide v2\n"));
  v2.workflow.required_tools = { vornix_toolbox: [], external_cli: [] };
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
  const services: ProjectConsoleServices = {
    fileSystem: () => files,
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
    toolPaths: () => ({ codexPath: "~/.codex/skills", claudeCodePath: "" }),
    backend: () => "native",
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
});
