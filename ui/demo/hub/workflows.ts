// The demo hub's workflows: the catalog's workflows with the switches a
// member changed (kept in storage), their details, skills and MCP profiles.

import { readStoredJson, writeStoredJson, type KeyValueStorage } from "../../lib/storage";
import {
  DEMO_MCP_CHECKED_AT,
  DEMO_MCP_PROFILES,
  DEMO_MCP_VALIDATED_AT,
  DEMO_WORKFLOWS,
  type DemoMcpProfile,
  type DemoWorkflow,
} from "../catalog";
import {
  dataResponse,
  HubError,
  isObject,
  paginated,
  routeTable,
  type JsonObject,
  type Route,
  type RouteContext,
} from "./http";

export const WORKFLOW_OVERRIDES_KEY = "vornix.mock.workflow_overrides";

export interface Overrides {
  enabled?: boolean;
  auto_update?: boolean;
}

export interface Workflows {
  readonly routes: Route[];
  readOverrides(): Record<string, Overrides>;
  /** Whether a workflow is enabled and auto-updated, the member's switches over the catalog's defaults. */
  effective(workflow: DemoWorkflow, overrides?: Record<string, Overrides>): { enabled: boolean; auto_update: boolean };
  requirementsOf(workflow: DemoWorkflow): JsonObject[];
}

export function createWorkflows(storage: KeyValueStorage): Workflows {
  function readOverrides(): Record<string, Overrides> {
    const stored = readStoredJson(storage, WORKFLOW_OVERRIDES_KEY);
    return isObject(stored) ? (stored as Record<string, Overrides>) : {};
  }

  function effective(workflow: DemoWorkflow, overrides = readOverrides()): { enabled: boolean; auto_update: boolean } {
    const override = isObject(overrides[workflow.id]) ? overrides[workflow.id] : undefined;
    return {
      enabled: typeof override?.enabled === "boolean" ? override.enabled : workflow.enabledByDefault,
      auto_update: typeof override?.auto_update === "boolean" ? override.auto_update : workflow.autoUpdateByDefault,
    };
  }

  function findWorkflow(idOrSlug: string): DemoWorkflow {
    const workflow = DEMO_WORKFLOWS.find((candidate) => candidate.id === idOrSlug || candidate.slug === idOrSlug);
    if (workflow === undefined) throw new HubError(404, "WORKFLOW_NOT_ENTITLED", "Workflow not found.");
    return workflow;
  }

  function workflowListEntry(workflow: DemoWorkflow, overrides: Record<string, Overrides>): JsonObject {
    return {
      id: workflow.id,
      slug: workflow.slug,
      name: workflow.name,
      description: workflow.description,
      current_version: workflow.version,
      supported_tools: [...workflow.supportedTools],
      entitlement_status: "active",
      ...effective(workflow, overrides),
      updated_at: workflow.updatedAt,
    };
  }

  function profileHealth(profile: DemoMcpProfile | undefined): JsonObject {
    return profile === undefined
      ? { status: "unknown", checked_at: null, last_error_code: null, last_error_message: null }
      : { status: "healthy", checked_at: DEMO_MCP_CHECKED_AT, last_error_code: null, last_error_message: null };
  }

  function mcpProfile(profile: DemoMcpProfile): JsonObject {
    const properties: JsonObject = {};
    for (const [key, property] of Object.entries(profile.configProperties)) {
      const entry: JsonObject = { type: "string", title: property.title, description: property.description };
      if (property.secret === true) entry.secret = true;
      if (property.enum !== undefined) entry.enum = [...property.enum];
      if (property.default !== undefined) entry.default = property.default;
      properties[key] = entry;
    }
    return {
      id: profile.id,
      slug: profile.slug,
      name: profile.name,
      type: profile.type,
      description: profile.description,
      auth_mode: profile.authMode,
      secret_policy: "local_only",
      status: "active",
      authorization: {
        status: "active",
        last_validated_at: DEMO_MCP_VALIDATED_AT,
        last_error_code: null,
        last_error_message: null,
      },
      health: profileHealth(profile),
      config_schema: { type: "object", properties },
      non_secret_config: { ...profile.nonSecretConfig },
      allowed_workflow_ids: [...profile.allowedWorkflowIds],
    };
  }

  function requirementsOf(workflow: DemoWorkflow): JsonObject[] {
    return workflow.mcpRequirements.map((requirement) => ({
      mcp_profile_id: requirement.mcpProfileId,
      slug: requirement.slug,
      required: requirement.required,
      authorization_status: requirement.authorizationStatus,
    }));
  }

  function workflowDetail(workflow: DemoWorkflow): JsonObject {
    const detail: JsonObject = {
      ...workflowListEntry(workflow, readOverrides()),
      release_notes: workflow.releaseNotes,
      skills: workflow.skills.map((skill) => ({
        id: skill.id,
        slug: skill.slug,
        name: skill.name,
        current_version: skill.version,
        enabled_by_default: skill.enabledByDefault,
      })),
      mcp_requirements: workflow.mcpRequirements.map((requirement) => ({
        mcp_profile_id: requirement.mcpProfileId,
        slug: requirement.slug,
        required: requirement.required,
        authorization_status: requirement.authorizationStatus,
        health: profileHealth(
          DEMO_MCP_PROFILES.find(
            (profile) => profile.id === requirement.mcpProfileId || profile.slug === requirement.slug,
          ),
        ),
      })),
    };
    if (workflow.tools.length > 0) {
      detail.tools = workflow.tools.map((tool) => ({
        id: tool.id,
        slug: tool.slug,
        name: tool.name,
        kind: tool.kind,
        implementation: tool.implementation,
        pack: tool.pack,
        entrypoint: tool.entrypoint,
        current_version: tool.version,
        enabled_by_default: tool.enabledByDefault,
      }));
    }
    return detail;
  }

  function listWorkflows({ query }: RouteContext): Response {
    const overrides = readOverrides();
    const onlyEnabled = query.get("enabled") === "true";
    const list = DEMO_WORKFLOWS.map((workflow) => workflowListEntry(workflow, overrides)).filter(
      (entry) => !onlyEnabled || entry.enabled === true,
    );
    return paginated(list, query);
  }

  function updateWorkflowSettings({ params, body }: RouteContext): Response {
    const workflow = findWorkflow(params[0] as string);
    const overrides = readOverrides();
    const current: Overrides = isObject(overrides[workflow.id]) ? { ...overrides[workflow.id] } : {};
    if (typeof body.enabled === "boolean") current.enabled = body.enabled;
    if (typeof body.auto_update === "boolean") current.auto_update = body.auto_update;
    overrides[workflow.id] = current;
    writeStoredJson(storage, WORKFLOW_OVERRIDES_KEY, overrides);
    return dataResponse({ workflow_id: workflow.id, ...effective(workflow, overrides), pinned_release_id: null });
  }

  function listSkills({ query }: RouteContext): Response {
    const workflowId = query.get("workflow_id");
    const skills = DEMO_WORKFLOWS.filter(
      (workflow) =>
        workflowId === null || workflowId === "" || workflow.id === workflowId || workflow.slug === workflowId,
    ).flatMap((workflow) =>
      workflow.skills.map((skill) => ({
        id: skill.id,
        workflow_id: workflow.id,
        slug: skill.slug,
        name: skill.name,
        description: skill.description,
        current_version: skill.version,
        supported_tools: [...skill.supportedTools],
        input_requirements: skill.inputRequirements,
        output_description: skill.outputDescription,
        enabled_by_default: skill.enabledByDefault,
      })),
    );
    return paginated(skills, query);
  }

  function listMcpProfiles({ query }: RouteContext): Response {
    const workflowId = query.get("workflow_id");
    const profiles = DEMO_MCP_PROFILES.filter(
      (profile) => workflowId === null || workflowId === "" || profile.allowedWorkflowIds.includes(workflowId),
    ).map(mcpProfile);
    return paginated(profiles, query);
  }

  return {
    routes: routeTable([
      ["GET", "/workflows", listWorkflows],
      [
        "GET",
        "/workflows/:id",
        ({ params }: RouteContext) => dataResponse(workflowDetail(findWorkflow(params[0] as string))),
      ],
      ["PATCH", "/workflows/:id/settings", updateWorkflowSettings],
      ["GET", "/skills", listSkills],
      ["GET", "/mcp-profiles", listMcpProfiles],
    ]),
    readOverrides,
    effective,
    requirementsOf,
  };
}
