import { act, cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AuthState } from "../../hub/authStore";
import { gatewayToolboxHealth } from "../../local/gatewayAnswers";
import type { ToolboxPathStatus, VersionRecord } from "../../local/types";
import { createSyncStatusStore } from "../../sync/status";
import { createModelState } from "../../lib/modelState";
import type { ToolboxServices } from "./model";
import { file, tool, toolboxWorkflow } from "./testManifest";
import { ToolboxPage } from "./ToolboxPage";

afterEach(cleanup);

const manifest = {
  workflows: [
    toolboxWorkflow({
      tools: [tool("search", { implementation: "POSIX shell" }), tool("lint", { pack: undefined })],
      files: [file("toolbox/bin/search", "toolbox_entrypoint")],
    }),
  ],
};
const notOnPath: ToolboxPathStatus = {
  status: "not_on_path",
  toolboxDir: "/home/u/.vornix/toolbox",
  binDir: "/home/u/.vornix/toolbox/bin",
  exportCommand: "export PATH='/home/u/.vornix/toolbox/bin':$PATH",
  message: null,
};
const olderRecord: VersionRecord = {
  workflowSlug: "vornix-toolbox-core",
  workflowVersion: "0.0.9",
  releaseId: "rel-0",
  skillVersions: {},
  files: [],
  updatedAt: "2025-01-01T00:00:00Z",
};

function renderPage(overrides: Partial<ToolboxServices> = {}) {
  const services: ToolboxServices = {
    auth: createModelState<Pick<AuthState, "organization" | "device">>({
      organization: { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "member" },
      device: { id: "dev-1", organization_id: "org-1", platform: "macos" } as AuthState["device"],
    }),
    settings: createModelState({ toolboxPath: "~/.vornix/toolbox" }),
    backend: () => "gateway",
    hub: { getManifest: async () => manifest as never },
    versions: { list: async () => [olderRecord] },
    inspectToolboxPath: async () => notOnPath,
    toolboxHealth: async () =>
      gatewayToolboxHealth({
        toolboxDir: "/home/u/.vornix/toolbox",
        groups: {
          vornixToolbox: [
            {
              slug: "vornix-toolbox-core:lint",
              status: "probe_failed",
              message: "exit 2",
              commandPath: "/home/u/.vornix/toolbox/bin/lint",
            },
          ],
          externalCli: [],
        },
      }),
    syncManagedFiles: async () => {},
    verifyAndRepair: async () => null,
    syncStatus: createSyncStatusStore(),
    appVersion: "0.1.10",
    ...overrides,
  };
  render(<ToolboxPage services={services} />);
  return services;
}

const metrics = () =>
  within(screen.getByRole("list", { name: "Toolbox summary" }))
    .getAllByRole("listitem")
    .map((item) => item.textContent);

describe("toolbox page", () => {
  it("while loading the counts read ... and PATH reads Checking", () => {
    renderPage({ hub: { getManifest: () => new Promise(() => {}) } });
    expect(metrics()).toEqual(["Commands...", "Packs...", "Installed...", "PATHChecking"]);
    expect(screen.getByRole("heading", { name: "Checking toolbox PATH" })).toBeTruthy();
  });

  it("lists the commands by pack with their install and readiness badges, and the PATH fix", async () => {
    renderPage();
    const card = await screen.findByRole("region", { name: "Managed commands" });
    const rows = within(card).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector("h3")?.textContent)).toEqual(["Tool lint", "Tool search"]);
    expect(within(card).getByText("2 update ready")).toBeTruthy();
    expect(
      within(rows[1]!)
        .getAllByText(/./, { selector: ".vx-badge" })
        .map((badge) => badge.textContent),
    ).toEqual(["cli", "POSIX shell", "Update ready", "Status unavailable"]);
    expect(within(rows[0]!).getByText("unpacked")).toBeTruthy();
    expect(within(rows[0]!).getByRole("alert").textContent).toBe(
      "Tool lint readiness: Check failed. exit 2 · Command: /home/u/.vornix/toolbox/bin/lint",
    );
    expect(metrics()).toEqual(["Commands2", "Packs2", "Installed0", "PATHPATH needed"]);
    expect(screen.getByRole("heading", { name: "Add toolbox to PATH" })).toBeTruthy();
    expect(screen.getByText("export PATH='/home/u/.vornix/toolbox/bin':$PATH")).toBeTruthy();
  });

  it.each([
    [
      "a manifest failure",
      { hub: { getManifest: () => Promise.reject(new Error("hub down")) } },
      "Couldn't load toolbox manifest",
      "hub down",
    ],
    [
      "a manifest without toolbox workflows",
      { hub: { getManifest: async () => ({ workflows: [] }) as never } },
      "No toolbox commands in this manifest",
      "When Vornix Cloud seeds managed toolbox releases for this organization, command packs and versions will appear here.",
    ],
  ])("%s shows its empty state", async (_case, overrides, title, description) => {
    renderPage(overrides as Partial<ToolboxServices>);
    expect(await screen.findByRole("heading", { name: title })).toBeTruthy();
    expect(screen.getByText(description)).toBeTruthy();
  });

  it("while an action runs, Refresh, Sync now and Verify & Repair are disabled", async () => {
    let finish: () => void = () => {};
    const services = renderPage({ syncManagedFiles: vi.fn(() => new Promise<void>((done) => (finish = done))) });
    await screen.findByRole("region", { name: "Managed commands" });
    act(() => screen.getByRole("button", { name: "Sync now" }).click());
    for (const name of ["Refresh", "Sync now", "Verify & Repair"]) {
      expect(screen.getByRole("button", { name }).hasAttribute("disabled")).toBe(true);
    }
    await act(async () => finish());
    expect(await screen.findByText("Sync finished; local toolbox records refreshed.")).toBeTruthy();
    expect(services.syncManagedFiles).toHaveBeenCalledTimes(1);
  });
});
