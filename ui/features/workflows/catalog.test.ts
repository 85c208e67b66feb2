import { describe, expect, it } from "vitest";
import { createTranslator } from "../../i18n/translator";
import type { ManifestTool } from "../../release/manifest";
import {
  authorizationBadge,
  healthBadge,
  mergedRequirements,
  requirementDetail,
  showText,
  supportedToolLabel,
  titleCase,
  toolRows,
  type McpHealth,
  type McpRequirement,
} from "./catalog";

const t = createTranslator("en");

describe("toolbox dependencies", () => {
  const catalogTool = {
    id: "c1",
    slug: "search",
    name: "Search",
    kind: "network-search",
    current_version: "0.1.0",
    enabled_by_default: true,
  };
  const manifestTool = {
    id: "m1",
    slug: "fetch",
    name: "Fetch",
    version: "0.2.0",
    kind: "http",
    pack: "core",
    entrypoint: "bin/fetch",
    enabled_by_default: false,
  } as ManifestTool;

  it.each([
    ["no manifest entry", undefined, ["Search"]],
    ["a manifest entry with an empty tools list", { tools: [] }, ["Search"]],
    ["a manifest entry without tools", {}, ["Search"]],
    ["a manifest entry with tools", { tools: [manifestTool] }, ["Fetch"]],
  ])("with %s shows the tools %j", (_case, manifestWorkflow, names) => {
    expect(toolRows({ tools: [catalogTool] }, manifestWorkflow).map((row) => row.name)).toEqual(names);
  });

  it.each([
    [
      "pack, implementation and entrypoint",
      { pack: "core", implementation: "POSIX shell", entrypoint: "bin/x", kind: "k", slug: "s" },
      "core · POSIX shell · bin/x",
    ],
    [
      "only some of them",
      { pack: "", implementation: "POSIX shell", entrypoint: null, kind: "k", slug: "s" },
      "POSIX shell",
    ],
    ["none of them", { kind: "network-search", slug: "s" }, "network-search"],
    ["not even a kind", { kind: "", slug: "search" }, "search"],
  ])("a tool line with %s reads %j", (_case, tool, line) => {
    expect(toolRows({ tools: [{ name: "Tool", ...tool }] }, null)[0]?.line).toBe(line);
  });

  it("takes the version and inclusion from the list the tool came from", () => {
    expect(toolRows({ tools: [catalogTool] }, null)[0]).toMatchObject({ version: "0.1.0", included: true });
    expect(toolRows({ tools: [] }, { tools: [manifestTool] })[0]).toMatchObject({ version: "0.2.0", included: false });
  });
});

describe("MCP requirements", () => {
  const requirement = (health: McpHealth | null, extra: Partial<McpRequirement> = {}): McpRequirement => ({
    mcp_profile_id: "p1",
    slug: "search-mcp",
    required: true,
    authorization_status: "active",
    health,
    ...extra,
  });

  it.each<[string, McpHealth | null, string, string, string]>([
    ["no health", null, "Health unknown", "info", "Required MCP profile · Service health not reported"],
    [
      "status unknown",
      { status: "unknown" },
      "Health unknown",
      "info",
      "Required MCP profile · Service health not reported",
    ],
    [
      "status unknown with an error message",
      { status: "unknown", last_error_message: "Token rejected." },
      "Service down",
      "danger",
      "Required MCP profile · Token rejected.",
    ],
    [
      "an error code only",
      { status: "healthy", last_error_code: "MCP_TIMEOUT" },
      "Service down",
      "danger",
      "Required MCP profile · MCP_TIMEOUT",
    ],
    ["status offline", { status: "offline" }, "Service down", "danger", "Required MCP profile · Service service down"],
    ["status partial", { status: "partial" }, "Degraded", "warning", "Required MCP profile · Service degraded"],
    [
      "status healthy",
      { status: "healthy", checked_at: "2026-05-23T10:36:00Z" },
      "Healthy",
      "success",
      "Required MCP profile · Service healthy",
    ],
    [
      "status partially_ready",
      { status: "partially_ready" },
      "Partially Ready",
      "neutral",
      "Required MCP profile · Service partially ready",
    ],
  ])("health with %s is %j (%s) and reads %j", (_case, health, label, tone, detail) => {
    const badge = healthBadge(health);
    expect(showText(badge.label, t)).toBe(label);
    expect(badge.tone).toBe(tone);
    expect(requirementDetail(requirement(health), t)).toBe(detail);
  });

  it("words an optional profile as optional", () => {
    expect(requirementDetail(requirement(null, { required: false }), t)).toBe(
      "Optional MCP profile · Service health not reported",
    );
  });

  it.each([
    ["active", "Authorized", "success"],
    ["not_configured", "Not Configured", "warning"],
    [null, "Unknown", "warning"],
  ])("authorization %j is %j (%s)", (status, label, tone) => {
    const badge = authorizationBadge({ authorization_status: status });
    expect([showText(badge.label, t), badge.tone]).toEqual([label, tone]);
  });

  it.each([
    ["__a__b_", "A B"],
    ["not_configured", "Not Configured"],
    ["", ""],
  ])("title case of %j is %j", (value, expected) => {
    expect(titleCase(value)).toBe(expected);
  });

  const catalog = [
    requirement(
      { status: "healthy", checked_at: "2026-05-23T10:36:00Z" },
      { mcp_profile_id: "p1", slug: "search-mcp" },
    ),
    requirement({ status: "degraded" }, { mcp_profile_id: "p2", slug: "files-mcp" }),
  ];

  it.each<[string, McpRequirement[] | undefined, (string | null | undefined)[]]>([
    ["no manifest requirements", undefined, ["healthy", "degraded"]],
    ["empty manifest requirements", [], ["healthy", "degraded"]],
    [
      "unreported manifest health (matched by profile id)",
      [requirement({ status: "unknown" }, { mcp_profile_id: "p2", slug: "other" })],
      ["degraded"],
    ],
    [
      "no manifest health (matched by slug)",
      [requirement(null, { mcp_profile_id: null, slug: "search-mcp" })],
      ["healthy"],
    ],
    ["reported manifest health", [requirement({ status: "down" }, { mcp_profile_id: "p1" })], ["down"]],
  ])("merging with %s shows the health statuses %j", (_case, delivered, statuses) => {
    const merged = mergedRequirements(
      { mcp_requirements: catalog },
      delivered === undefined ? null : { mcp_requirements: delivered },
    );
    expect(merged.map((entry) => entry.health?.status)).toEqual(statuses);
  });
});

describe("supported tools", () => {
  it.each([
    ["claude_code", "Claude Code"],
    ["codex", "Codex"],
    ["something_else", "Codex"],
  ])("%j shows as %j", (tool, label) => {
    expect(supportedToolLabel(tool)).toBe(label);
  });
});
