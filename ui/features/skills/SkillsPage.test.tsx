import { cleanup, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AuthState } from "../../hub/authStore";
import type { ReleaseManifest } from "../../release/manifest";
import { createSyncStatusStore } from "../../sync/status";
import { createModelState } from "../../lib/modelState";
import type { HubSkillEntry, SkillsServices } from "./model";
import { SkillsPage } from "./SkillsPage";

afterEach(cleanup);

const entry = (id: string, name: string, tools: string[] = ["codex"]): HubSkillEntry => ({
  id,
  slug: id,
  name,
  description: `${name} does things.`,
  current_version: "3.0.0",
  supported_tools: tools,
  input_requirements: "Sources",
  output_description: "Findings",
});

const deliveredManifest = {
  workflows: [
    {
      id: "wf-research",
      slug: "research",
      name: "Research Workflow",
      version: "1.2.0",
      skills: [
        {
          id: "summary",
          slug: "summary",
          name: "",
          version: "1.1.0",
          enabled_by_default: true,
          target_path_template: "",
        },
      ],
      files: [],
      supported_tools: [],
    },
  ],
} as unknown as ReleaseManifest;

function renderPage(overrides: Partial<SkillsServices["hub"]> = {}) {
  const auth = createModelState<Pick<AuthState, "organization" | "device">>({
    organization: { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "member" },
    device: { id: "dev-1", organization_id: "org-1", platform: "macos" } as AuthState["device"],
  });
  const services: SkillsServices = {
    auth,
    hub: {
      getSkills: vi.fn(
        async () =>
          [entry("summary", "Research Summary", ["codex", "claude_code"]), entry("unused", "Unused Skill")] as never[],
      ),
      getManifest: vi.fn(async () => deliveredManifest as never),
      ...overrides,
    },
    versions: { list: async () => [] },
    syncManagedFiles: async () => {},
    syncStatus: createSyncStatusStore(),
    appVersion: "0.1.10",
  };
  render(
    <MemoryRouter>
      <SkillsPage services={services} />
    </MemoryRouter>,
  );
}

const rowBadges = () =>
  within(screen.getByRole("list", { name: "Skill" }))
    .getAllByRole("button")
    .map((row) => [
      row.querySelector(".vx-list-row__name")?.textContent,
      row.querySelector(".vx-list-row__meta")?.textContent,
      row.querySelector(".vx-badge")?.textContent,
    ]);

describe("skills page", () => {
  it("while delivery loads, every row and badge reads Checking", async () => {
    renderPage({ getManifest: () => new Promise(() => {}) });
    await screen.findByRole("list", { name: "Skill" });
    expect(rowBadges()).toEqual([
      ["Research Summary", "Checking delivery", "Checking"],
      ["Unused Skill", "Checking delivery", "Checking"],
    ]);
  });

  it("selects the first skill and shows its delivery, usage link and notes", async () => {
    renderPage();
    const detail = await screen.findByRole("region", { name: "Research Summary" });
    expect(await within(detail).findByRole("link", { name: /Research Workflow/ })).toHaveProperty(
      "href",
      expect.stringMatching(/\/workflows\?workflow=research$/),
    );
    expect(rowBadges()).toEqual([
      ["Research Summary", "Delivered v1.1.0", "Not installed"],
      ["Unused Skill", "Catalog v3.0.0", "Not delivered"],
    ]);
    expect(within(detail).getByText("Workflow v1.2.0 · Delivered v1.1.0 · Not installed")).toBeTruthy();
    expect(within(detail).getByText("Default on")).toBeTruthy();
    expect(
      within(detail)
        .getAllByText(/^(Codex|Claude Code)$/)
        .map((badge) => badge.textContent),
    ).toEqual(["Codex", "Claude Code"]);
    expect(within(detail).getByRole("link", { name: "Verify & Repair" }).getAttribute("href")).toBe("/settings");
  });

  it.each([
    ["a failed list", { getSkills: () => Promise.reject(new Error("hub down")) }, "Couldn't load skills", "hub down"],
    ["an empty list", { getSkills: async () => [] }, "No skills yet", "Skills bundled in your workflows appear here."],
  ])("%s shows its empty state", async (_case, hub, title, description) => {
    renderPage(hub as Partial<SkillsServices["hub"]>);
    expect(await screen.findByRole("heading", { name: title })).toBeTruthy();
    expect(screen.getByText(description)).toBeTruthy();
  });

  it("a manifest failure is a warning line and the list stays usable", async () => {
    renderPage({ getManifest: () => Promise.reject(new Error("no manifest")) });
    expect(await screen.findByText("Cloud delivery status: no manifest")).toBeTruthy();
    const detail = await screen.findByRole("region", { name: "Research Summary" });
    expect(
      within(detail).getByText("Workflow usage is unavailable because the current manifest could not be loaded."),
    ).toBeTruthy();
  });
});
