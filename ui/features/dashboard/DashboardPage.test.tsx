import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AuthState } from "../../hub/authStore";
import type { HubWorkflow } from "../../hub/records";
import type { ProjectInstanceRecord } from "../../local/types";
import type { ProjectInstanceState } from "../../projects/projectInstanceStore";
import { createSyncStatusStore } from "../../sync/status";
import { DashboardPage } from "./DashboardPage";
import type { DashboardServices } from "./dashboardModel";

afterEach(cleanup);

/** A store whose state never changes. */
function staticStore<S>(state: S) {
  return { getState: () => state, subscribe: () => () => {} };
}

const workflow = (slug: string, partial: Partial<HubWorkflow> = {}): HubWorkflow => ({
  id: `id-${slug || "blank"}`,
  slug,
  name: `Name ${slug}`,
  description: "",
  current_version: "1.0.0",
  supported_tools: ["codex"],
  enabled: true,
  auto_update: true,
  updated_at: "2025-01-01T00:00:00Z",
  ...partial,
});

const auth: AuthState = {
  status: "authenticated",
  user: { id: "u", email: "a@b.c", name: "Avery Demo", status: "active" },
  organization: { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "member" },
  membership: null,
  device: { id: "dev-1", organization_id: "org-1", platform: "macos" } as AuthState["device"],
  error: null,
};

function setup(workflows: HubWorkflow[], records: ProjectInstanceRecord[] = []) {
  const sync = createSyncStatusStore();
  const projectState: ProjectInstanceState = { records, organizationId: "org-1", loading: false, error: null };
  const manifest = {
    workflows: workflows.map((entry) => ({
      id: entry.id,
      slug: entry.slug,
      version: "1.0.0",
      initialization: {},
      required_tools: {},
    })),
  };
  const hub = { getWorkflows: vi.fn(async () => workflows), getManifest: vi.fn(async () => manifest as never) };
  const services: DashboardServices = {
    auth: staticStore(auth),
    hub,
    projects: { ...staticStore(projectState), load: async () => {} },
    sync,
    syncNow: vi.fn(async () => {}),
    openPath: vi.fn(async () => {}),
    appVersion: "0.1.10",
  };
  render(
    <MemoryRouter>
      <DashboardPage services={services} />
    </MemoryRouter>,
  );
  return { sync, hub, services };
}

const record = (slug: string): ProjectInstanceRecord => ({
  id: `org-1:${slug}:/p`,
  organizationId: "org-1",
  workflowSlug: slug,
  workflowVersion: "1.0.0",
  releaseId: null,
  projectRoot: `/p/${slug}`,
  variables: {},
  directories: [],
  files: [],
  initializedAt: "2025-01-01T00:00:00Z",
  updatedAt: "2025-01-01T00:00:00Z",
});

describe("dashboard", () => {
  it("lists business workflows only, links each card by slug or id, and sums them up", async () => {
    setup(
      [
        workflow("research"),
        workflow("vornix-toolbox-core"),
        workflow("my-vornix-toolbox-notes"),
        workflow(""),
        workflow("paused", { enabled: false }),
      ],
      [record("research")],
    );
    const grid = await screen.findByRole("list", { name: "Your workflows" });
    const names = within(grid)
      .getAllByRole("article")
      .map((card) => card.getAttribute("aria-label"));
    expect(names).toEqual(["Name research", "Name my-vornix-toolbox-notes", "Name ", "Name paused"]);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("2 workflows need attention.");
    const counts = within(screen.getByRole("list", { name: "Workflow summary" }))
      .getAllByRole("listitem")
      .map((item) => item.textContent);
    expect(counts).toEqual(["4 workflows", "1 initialized", "2 need attention", "1 paused"]);
    const links = within(grid)
      .getAllByRole("link")
      .map((link) => link.getAttribute("href"));
    expect(links).toEqual([
      "/workflows?workflow=research",
      "/workflows?workflow=my-vornix-toolbox-notes",
      "/workflows?workflow=id-blank",
      "/workflows?workflow=paused",
    ]);
    expect(within(grid).getAllByRole("button", { name: "Open Folder" })).toHaveLength(1);
    expect(screen.getByText("Welcome back, Avery")).toBeTruthy();
  });

  it.each([
    ["GATEWAY_UNREACHABLE: Local Gateway is not reachable.", true],
    ["GATEWAY_NOT_PAIRED: Pair the Gateway.", true],
    ["HUB_UNAVAILABLE: The hub is down.", false],
  ])("a sync failure %j offers Open Settings: %s", async (message, offered) => {
    const { sync } = setup([workflow("research")]);
    await screen.findByRole("list", { name: "Your workflows" });
    act(() => sync.markFailed(message));
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Workflow sync needs attention.");
    expect(screen.queryByRole("link", { name: "Open Settings" }) !== null).toBe(offered);
    expect(screen.getByRole("button", { name: "Retry sync" })).toBeTruthy();
  });

  it("after a successful sync the cards refresh without the skeleton", async () => {
    const { sync, hub } = setup([workflow("research")]);
    await screen.findByRole("list", { name: "Your workflows" });
    hub.getWorkflows.mockResolvedValue([workflow("research"), workflow("content")]);
    act(() => sync.markSynced());
    expect(document.querySelector("[aria-busy='true']")).toBeNull();
    await waitFor(() => expect(screen.getAllByRole("article")).toHaveLength(2));
    expect(hub.getWorkflows).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["succeeds", (sync: ReturnType<typeof createSyncStatusStore>) => sync.markSynced()],
    [
      "fails",
      (sync: ReturnType<typeof createSyncStatusStore>) =>
        sync.markFailed("1 initialized Workflow project(s) could not be updated."),
    ],
  ] as const)("a full sync whose projects step %s refreshes the cards once, when it is over", async (_name, end) => {
    const { sync, hub } = setup([workflow("research")]);
    await screen.findByRole("list", { name: "Your workflows" });
    const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    act(() => sync.startSync());
    // The managed files are done and the projects step starts at once.
    act(() => {
      sync.markSynced();
      sync.startSync();
    });
    await settle();
    expect(hub.getWorkflows).toHaveBeenCalledTimes(1);
    act(() => end(sync));
    await waitFor(() => expect(hub.getWorkflows).toHaveBeenCalledTimes(2));
    expect(hub.getManifest).toHaveBeenCalledTimes(2);
    await settle();
    expect(hub.getWorkflows).toHaveBeenCalledTimes(2);
  });

  it("a projects step that does not end in time refreshes the cards anyway", async () => {
    const { sync, hub } = setup([workflow("research")]);
    await screen.findByRole("list", { name: "Your workflows" });
    act(() => {
      sync.startSync();
      sync.markSynced();
      sync.startSync();
    });
    await act(() => new Promise((resolve) => setTimeout(resolve, 500)));
    expect(hub.getWorkflows).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(hub.getWorkflows).toHaveBeenCalledTimes(2), { timeout: 2_000 });
  });
});
