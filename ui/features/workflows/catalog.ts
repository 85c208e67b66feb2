// What the workflow detail shows from the catalog and the device's manifest:
// the supported-tool badges, the toolbox dependencies (the manifest's tools
// win when it lists any) and the MCP requirements with their authorization
// and health words (the manifest's requirements win, the catalog fills in
// health the manifest does not report).

import type { Translate } from "../../i18n/translator";
import type { HubWorkflowDetail } from "../../hub/records";
import type { ManifestTool, ReleaseWorkflow } from "../../release/manifest";
import type { Tone } from "../../lib/tone";

/** A text to show: a translation key, or data shown as received. */
export type Shown = { key: string } | { text: string };

export const showText = (value: Shown, t: Translate): string => ("key" in value ? t(value.key) : value.text);

// ---------------------------------------------------------------------------
// Catalog shapes (members the page reads; the hub's lists arrive untyped)

export interface CatalogSkill {
  id: string;
  name: string;
  current_version?: string | null;
}

export interface CatalogTool {
  id?: string;
  slug?: string;
  name?: string;
  kind?: string | null;
  implementation?: string | null;
  pack?: string | null;
  entrypoint?: string | null;
  current_version?: string | null;
  enabled_by_default?: boolean;
}

export interface McpHealth {
  status?: string | null;
  checked_at?: string | null;
  last_error_code?: string | null;
  last_error_message?: string | null;
}

export interface McpRequirement {
  mcp_profile_id?: string | null;
  slug: string;
  required?: boolean;
  authorization_status?: string | null;
  health?: McpHealth | null;
}

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export const skillsOf = (detail: Pick<HubWorkflowDetail, "skills">): CatalogSkill[] =>
  listOf<CatalogSkill>(detail.skills);

// ---------------------------------------------------------------------------
// Supported tools

/** "Claude Code" for "claude_code", "Codex" for any other value. */
export const supportedToolLabel = (tool: string): string => (tool === "claude_code" ? "Claude Code" : "Codex");

// ---------------------------------------------------------------------------
// Toolbox dependencies

export interface ToolRow {
  key: string;
  name: string;
  /** Pack, implementation and entrypoint joined by " · ", else the kind, else the slug. */
  line: string;
  version: string | null;
  included: boolean;
}

const present = (value: string | null | undefined): value is string => typeof value === "string" && value !== "";

function toolLine(tool: Pick<CatalogTool, "pack" | "implementation" | "entrypoint" | "kind" | "slug">): string {
  const parts = [tool.pack, tool.implementation, tool.entrypoint].filter(present);
  if (parts.length > 0) return parts.join(" · ");
  return present(tool.kind) ? tool.kind : (tool.slug ?? "");
}

/** The manifest workflow's tools when it lists any, else the catalog's. */
export function toolRows(
  detail: Pick<HubWorkflowDetail, "tools">,
  manifestWorkflow: Pick<ReleaseWorkflow, "tools"> | null | undefined,
): ToolRow[] {
  const delivered = listOf<ManifestTool>(manifestWorkflow?.tools);
  if (delivered.length > 0) {
    return delivered.map((tool, index) => ({
      key: tool.id ?? `${index}`,
      name: tool.name,
      line: toolLine(tool),
      version: tool.version ?? null,
      included: tool.enabled_by_default === true,
    }));
  }
  return listOf<CatalogTool>(detail.tools).map((tool, index) => ({
    key: tool.id ?? tool.slug ?? `${index}`,
    name: tool.name ?? tool.slug ?? "",
    line: toolLine(tool),
    version: tool.current_version ?? null,
    included: tool.enabled_by_default === true,
  }));
}

// ---------------------------------------------------------------------------
// MCP requirements

/** Health counts as reported when its status is known or it carries a check time or an error. */
export function healthReported(health: McpHealth | null | undefined): boolean {
  if (health === null || health === undefined) return false;
  return (
    health.status !== "unknown" ||
    present(health.checked_at) ||
    present(health.last_error_code) ||
    present(health.last_error_message)
  );
}

/**
 * The manifest's requirements in their order, each taking the catalog's
 * health (same profile id, else same slug) when its own is not reported;
 * the catalog's requirements when the manifest has none.
 */
export function mergedRequirements(
  detail: Pick<HubWorkflowDetail, "mcp_requirements">,
  manifestWorkflow: Pick<ReleaseWorkflow, "mcp_requirements"> | null | undefined,
): McpRequirement[] {
  const catalog = listOf<McpRequirement>(detail.mcp_requirements);
  const delivered = listOf<McpRequirement>(manifestWorkflow?.mcp_requirements);
  if (delivered.length === 0) return catalog;
  return delivered.map((requirement) => {
    if (healthReported(requirement.health)) return requirement;
    const match =
      (present(requirement.mcp_profile_id)
        ? catalog.find((entry) => entry.mcp_profile_id === requirement.mcp_profile_id)
        : undefined) ?? catalog.find((entry) => entry.slug === requirement.slug);
    return match?.health === undefined ? requirement : { ...requirement, health: match.health };
  });
}

/** "not_configured" gives "Not Configured". */
export function titleCase(value: string): string {
  return value
    .split("_")
    .filter((piece) => piece !== "")
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(" ");
}

const DOWN = new Set(["down", "failed", "offline", "unavailable"]);
const DEGRADED = new Set(["degraded", "warning", "partial"]);
const UNKNOWN_HEALTH = "Health unknown";

export interface Badge {
  label: Shown;
  tone: Tone;
}

const healthStatusOf = (health: McpHealth | null | undefined): string =>
  present(health?.status) ? health.status : "unknown";

/** The health badge; the first matching rule wins. */
export function healthBadge(health: McpHealth | null | undefined): Badge {
  const status = healthStatusOf(health);
  if (DOWN.has(status) || present(health?.last_error_code) || present(health?.last_error_message)) {
    return { label: { key: "Service down" }, tone: "danger" };
  }
  if (DEGRADED.has(status)) return { label: { key: "Degraded" }, tone: "warning" };
  if (health === null || health === undefined || status === "unknown")
    return { label: { key: UNKNOWN_HEALTH }, tone: "info" };
  if (status === "healthy") return { label: { key: "Healthy" }, tone: "success" };
  return { label: { key: titleCase(status) }, tone: "neutral" };
}

/** "Authorized" when active; otherwise the status in title case (translated where the table knows it), as a warning. */
export function authorizationBadge(requirement: Pick<McpRequirement, "authorization_status">): Badge {
  const status = requirement.authorization_status;
  if (status === "active") return { label: { key: "Authorized" }, tone: "success" };
  return { label: { key: titleCase(present(status) ? status : "unknown") }, tone: "warning" };
}

/** The requirement's detail line, joined with " · ". */
export function requirementDetail(requirement: McpRequirement, t: Translate): string {
  const kind = t(requirement.required === true ? "Required MCP profile" : "Optional MCP profile");
  const health = requirement.health;
  const error = present(health?.last_error_message) ? health.last_error_message : health?.last_error_code;
  if (present(error)) return `${kind} · ${error}`;
  const badge = healthBadge(health);
  const service =
    "key" in badge.label && badge.label.key === UNKNOWN_HEALTH
      ? t("Service health not reported")
      : t("Service {{status}}", { status: showText(badge.label, t).toLowerCase() });
  return `${kind} · ${service}`;
}
