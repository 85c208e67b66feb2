import { describe, expect, it, vi } from "vitest";
import { createTranslator } from "../../i18n/translator";
import type { AuthState } from "../../hub/authStore";
import type { HubWorkflow } from "../../hub/records";
import { createModelState } from "../../lib/modelState";
import {
  allowedWorkflows,
  checkResultLine,
  cloudStatus,
  configRows,
  createMcpModel,
  titleCase,
  type McpHealth,
  type McpProfile,
  type McpServices,
} from "./model";

const en = createTranslator("en");
const zh = createTranslator("zh-CN");

const profile = (
  authorization: Partial<McpProfile["authorization"]>,
  health?: McpHealth | null,
  extra: Partial<McpProfile> = {},
): McpProfile => ({
  id: "mcp-search",
  slug: "search-mcp",
  name: "Search MCP",
  type: "search",
  description: "Managed web search.",
  authorization: { status: "active", ...authorization },
  ...(health === undefined ? {} : { health }),
  ...extra,
});

describe("cloud status", () => {
  it.each([
    [
      "active, but with an authorization error",
      profile({ last_error_message: "key revoked" }, { status: "healthy" }),
      "Authorization failed",
      "danger",
      "Cloud reports Search MCP authorization failed: key revoked",
    ],
    [
      "failed without an error",
      profile({ status: "failed" }),
      "Authorization failed",
      "danger",
      "Cloud reports Search MCP authorization failed validation.",
    ],
    [
      "pending",
      profile({ status: "pending" }),
      "Pending",
      "warning",
      "Cloud reports Search MCP authorization is pending. Ask Vornix to enable it before use.",
    ],
    [
      "not configured",
      profile({ status: "not_configured" }),
      "Not Configured",
      "warning",
      "Cloud reports Search MCP authorization is not configured. Ask Vornix to enable it before use.",
    ],
    [
      "suspended",
      profile({ status: "suspended" }),
      "Suspended",
      "neutral",
      "Cloud reports Search MCP authorization is suspended. Ask Vornix to enable it before use.",
    ],
    [
      "down with an error code",
      profile({}, { status: "unknown", last_error_code: "TIMEOUT" }),
      "Service down",
      "danger",
      "Cloud reports Search MCP service is down: TIMEOUT",
    ],
    [
      "offline",
      profile({}, { status: "offline" }),
      "Service down",
      "danger",
      "Cloud reports Search MCP service is offline.",
    ],
    [
      "degraded",
      profile({}, { status: "partial" }),
      "Degraded",
      "warning",
      "Cloud reports Search MCP service is degraded. Check the connector before use.",
    ],
    [
      "without health",
      profile({}),
      "Health unknown",
      "info",
      "Cloud reports Search MCP authorization is active, but service health is not reported yet.",
    ],
    [
      "healthy",
      profile({}, { status: "healthy" }),
      "Cloud healthy",
      "success",
      "Cloud reports Search MCP is authorized and service health is healthy.",
    ],
    [
      "another status",
      profile({}, { status: "rate_limited" }),
      "Rate Limited",
      "neutral",
      "Cloud reports Search MCP service has rate limited health.",
    ],
  ])("%s", (_case, given, label, tone, message) => {
    expect(cloudStatus(given, en)).toEqual({ ok: tone === "success", label, tone, message });
  });

  it("puts the translated status word into the Chinese sentence", () => {
    expect(cloudStatus(profile({ status: "active" }, { status: "unknown", last_error_code: null }), zh).message).toBe(
      "云端报告 Search MCP 的授权已生效，但尚未报告服务健康状况。",
    );
  });

  it.each([
    ["not_configured", "Not Configured"],
    ["__rate__limited_", "Rate Limited"],
    ["", ""],
  ])("title case of %j is %j", (value, expected) => {
    expect(titleCase(value)).toBe(expected);
  });
});

describe("profile detail", () => {
  it("a secret property never shows a value; others show their value or Not set", () => {
    const rows = configRows({
      config_schema: {
        properties: {
          api_key: { title: "API Key", secret: true },
          region: { title: "Region" },
          depth: {},
          mode: { title: "Mode" },
        },
      },
      non_secret_config: { api_key: "leaked", region: "nz", depth: 3 },
    });
    expect(rows).toEqual([
      { key: "api_key", label: "API Key", value: { key: "Managed outside this app" } },
      { key: "region", label: "Region", value: { text: "nz" } },
      { key: "depth", label: "depth", value: { text: "3" } },
      { key: "mode", label: "Mode", value: { key: "Not set" } },
    ]);
    expect(configRows({ config_schema: null, non_secret_config: null })).toEqual([]);
  });

  it("an allowed workflow id without a known workflow is shown as the bare id", () => {
    expect(allowedWorkflows({ allowed_workflow_ids: ["wf-a", "wf-gone"] }, new Map([["wf-a", "Research"]]))).toEqual([
      { id: "wf-a", name: "Research" },
      { id: "wf-gone", name: "wf-gone" },
    ]);
  });

  it.each([
    [
      "a fresh status",
      { kind: "status", profile: profile({}, { status: "healthy" }) },
      "success",
      "Cloud reports Search MCP is authorized and service health is healthy.",
    ],
    [
      "a profile removed on the hub",
      { kind: "gone", name: "Search MCP" },
      "danger",
      "Search MCP is no longer available to this organization.",
    ],
    [
      "a failed check",
      { kind: "failed", message: "Could not refresh MCP status from the cloud." },
      "danger",
      "Could not refresh MCP status from the cloud.",
    ],
  ] as const)("the check result line after %s", (_case, result, tone, text) => {
    expect(checkResultLine(result, en)).toEqual({ tone, text });
  });
});

// ---------------------------------------------------------------------------
// The store

const workflows = [{ id: "wf-research", name: "Research" }] as HubWorkflow[];

function setup(hub: Partial<McpServices["hub"]> = {}) {
  const auth = createModelState<Pick<AuthState, "organization">>({
    organization: { id: "org-1", slug: "acme", name: "Acme", status: "active", role: "member" },
  });
  const services: McpServices = {
    auth,
    hub: {
      getMcpProfiles: vi.fn(
        async () => [profile({}), profile({}, null, { id: "mcp-b", slug: "b", name: "B" })] as never[],
      ),
      getWorkflows: vi.fn(async () => workflows),
      ...hub,
    },
  };
  return { model: createMcpModel(services), services, auth };
}

describe("MCP model", () => {
  it("loads profiles and workflow names and selects the first profile", async () => {
    const { model } = setup();
    model.open();
    await vi.waitFor(() => expect(model.getState().profiles).toHaveLength(2));
    expect(model.getState().selectedId).toBe("mcp-search");
    expect(model.getState().workflowNames.get("wf-research")).toBe("Research");
  });

  it("a failure of either request is the load error", async () => {
    const { model } = setup({ getWorkflows: () => Promise.reject(new Error("")) });
    model.open();
    await vi.waitFor(() => expect(model.getState().loadError).toBe("Failed to load"));
  });

  it("checking replaces the profile with the fresh one, and a removed profile says so", async () => {
    const { model, services } = setup();
    model.open();
    await vi.waitFor(() => expect(model.getState().profiles).toHaveLength(2));
    vi.mocked(services.hub.getMcpProfiles).mockResolvedValueOnce([
      profile({}, { status: "healthy" }, { id: "mcp-search-2" }),
    ] as never[]);
    await model.checkCloudStatus();
    expect(model.getState()).toMatchObject({
      checking: false,
      selectedId: "mcp-search-2",
      checkResult: { kind: "status" },
    });
    expect(model.getState().profiles?.[0]?.health?.status).toBe("healthy");

    vi.mocked(services.hub.getMcpProfiles).mockResolvedValueOnce([]);
    await model.checkCloudStatus();
    expect(model.getState().checkResult).toEqual({ kind: "gone", name: "Search MCP" });
    expect(model.getState().profiles).toHaveLength(2);
  });

  it("choosing another profile drops the last check and a check still running", async () => {
    let answer: (value: never[]) => void = () => {};
    const { model, services } = setup();
    model.open();
    await vi.waitFor(() => expect(model.getState().profiles).toHaveLength(2));
    vi.mocked(services.hub.getMcpProfiles).mockReturnValueOnce(new Promise((done) => (answer = done)));
    const check = model.checkCloudStatus();
    expect(model.getState().checking).toBe(true);
    model.select("mcp-b");
    answer([]);
    await check;
    expect(model.getState()).toMatchObject({ selectedId: "mcp-b", checking: false, checkResult: null });
  });
});
