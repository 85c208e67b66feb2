import { act, cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AuthState } from "../../hub/authStore";
import type { HubWorkflow } from "../../hub/records";
import { createModelState } from "../../lib/modelState";
import { McpPage } from "./McpPage";
import type { McpProfile, McpServices } from "./model";

afterEach(cleanup);

const search: McpProfile = {
  id: "mcp-search",
  slug: "search-mcp",
  name: "Search MCP",
  type: "search",
  description: "Managed web search connector.",
  authorization: { status: "active", last_validated_at: null },
  health: { status: "healthy" },
  config_schema: { properties: { api_key: { title: "API Key", secret: true }, region: { title: "Region" } } },
  non_secret_config: { api_key: "should-not-show", region: "nz" },
  allowed_workflow_ids: ["wf-research", "wf-unknown"],
};
const github: McpProfile = {
  ...search,
  id: "mcp-github",
  slug: "github-mcp",
  name: "GitHub MCP",
  type: "github",
  authorization: { status: "pending" },
  config_schema: { properties: {} },
  allowed_workflow_ids: [],
};

function renderPage(hub: Partial<McpServices["hub"]> = {}) {
  const services: McpServices = {
    auth: createModelState<Pick<AuthState, "organization">>({
      organization: { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "member" },
    }),
    hub: {
      getMcpProfiles: vi.fn(async () => [search, github] as never[]),
      getWorkflows: async () => [{ id: "wf-research", name: "Research Workflow" }] as HubWorkflow[],
      ...hub,
    },
  };
  render(<McpPage services={services} />);
  return services;
}

describe("MCP page", () => {
  it("lists the profiles with their authorization and details the first one", async () => {
    renderPage();
    const list = await screen.findByRole("list", { name: "MCP" });
    expect(
      within(list)
        .getAllByRole("button")
        .map((row) => row.textContent),
    ).toEqual(["Search MCPsearchAuthorized", "GitHub MCPgithubSetup"]);
    const detail = screen.getByRole("region", { name: "Search MCP" });
    expect(within(detail).getByText("Managed web search connector. · validated never")).toBeTruthy();
    expect(
      within(detail)
        .getAllByText(/./, { selector: ".vx-badge" })
        .map((badge) => badge.textContent),
    ).toEqual(["Authorized", "Cloud healthy", "Research Workflow", "wf-unknown"]);
    expect(within(detail).getByText("Managed outside this app")).toBeTruthy();
    expect(within(detail).queryByText("should-not-show")).toBeNull();
    expect(screen.getByText("Local MCP installation is not supported in this release.")).toBeTruthy();
  });

  it("a profile without configuration or workflows says so, and its check result shows in its tone", async () => {
    const services = renderPage();
    await screen.findByRole("list", { name: "MCP" });
    act(() => screen.getByRole("button", { name: /GitHub MCP/ }).click());
    const detail = screen.getByRole("region", { name: "GitHub MCP" });
    expect(within(detail).getByText("No configuration metadata reported.")).toBeTruthy();
    expect(within(detail).getByText("None")).toBeTruthy();
    vi.mocked(services.hub.getMcpProfiles).mockResolvedValueOnce([search]);
    act(() => within(detail).getByRole("button", { name: "Check cloud status" }).click());
    const alert = await within(detail).findByRole("alert");
    expect(alert.textContent).toBe("GitHub MCP is no longer available to this organization.");
  });

  it.each([
    [
      "a failed load",
      { getMcpProfiles: () => Promise.reject(new Error("hub down")) },
      "Couldn't load MCP profiles",
      "hub down",
    ],
    [
      "no profiles",
      { getMcpProfiles: async () => [] },
      "No MCP profiles assigned",
      "Assigned MCP profiles will appear here once Vornix Cloud enables connectors for this organization.",
    ],
  ])("%s shows its empty state", async (_case, hub, title, description) => {
    renderPage(hub as Partial<McpServices["hub"]>);
    expect(await screen.findByRole("heading", { name: title })).toBeTruthy();
    expect(screen.getByText(description)).toBeTruthy();
  });
});
