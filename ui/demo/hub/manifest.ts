// The demo hub's release manifest: every enabled workflow with its release
// files (signed download URLs, digests, sizes), skills, tools, MCP
// requirements and project initialization.

import { digest } from "../../lib/digest";
import { CODEX_SKILLS_PLACEHOLDER } from "../../release/targetTemplates";
import { DEMO_ORGANIZATION, DEMO_WORKFLOWS, releaseFilesOf, type DemoWorkflow } from "../catalog";
import type { ArtifactStore } from "./artifacts";
import { dataResponse, randomBase36, type Json, type JsonObject, type RouteContext } from "./http";
import type { Workflows } from "./workflows";

export interface ManifestOptions {
  workflows: Pick<Workflows, "readOverrides" | "effective" | "requirementsOf">;
  artifacts: Pick<ArtifactStore, "artifactUrl" | "artifactBytes" | "digestOf">;
  isoNow: () => string;
  /** The release in force for a workflow (a later one published on this hub, else the catalog's). */
  releaseOf?: (workflow: DemoWorkflow) => Pick<DemoWorkflow, "version" | "releaseId">;
  /** Sent as the manifest's `min_app_version` (none by default). */
  minAppVersion?: string;
}

/** The handler of GET /manifests. */
export function createManifestRoute(options: ManifestOptions): (context: RouteContext) => Promise<Response> {
  const { isoNow } = options;
  const { artifactUrl, artifactBytes, digestOf } = options.artifacts;
  const { readOverrides, effective, requirementsOf } = options.workflows;

  async function manifestWorkflow(workflow: DemoWorkflow, apiOrigin: string, platform: string): Promise<JsonObject> {
    // Every link is signed and every digest read at once: an answer waits for one round of them.
    const files = await Promise.all(
      releaseFilesOf(workflow).map(async (file) => {
        const entry: JsonObject = {
          id: `file-${file.logicalPath}`,
          logical_path: file.logicalPath,
          download_url: await artifactUrl(apiOrigin, file.logicalPath),
          target_path_template: file.targetPathTemplate,
          sha256: await digestOf(file.logicalPath),
          size_bytes: artifactBytes(file.logicalPath).length,
          supported_platforms: [platform],
        };
        if (file.fileMode !== undefined) entry.file_mode = file.fileMode;
        if (file.fileRole !== undefined) entry.file_role = file.fileRole;
        return entry;
      }),
    );
    const release = options.releaseOf?.(workflow) ?? workflow;
    const entry: JsonObject = {
      id: workflow.id,
      slug: workflow.slug,
      name: workflow.name,
      version: release.version,
      release_id: release.releaseId,
      release_notes: workflow.releaseNotes,
      supported_tools: [...workflow.supportedTools],
      delivery_content_sha256: "d".repeat(64),
      skills: workflow.skills.map((skill) => ({
        id: skill.id,
        slug: skill.slug,
        name: skill.name,
        version: skill.version,
        enabled_by_default: skill.enabledByDefault,
        target_path_template: `${CODEX_SKILLS_PLACEHOLDER}/${skill.slug}`,
      })),
    };
    if (workflow.tools.length > 0) {
      entry.tools = workflow.tools.map((tool) => ({
        id: tool.id,
        slug: tool.slug,
        name: tool.name,
        version: tool.version,
        tool_version_id: tool.toolVersionId,
        kind: tool.kind,
        implementation: tool.implementation,
        pack: tool.pack,
        entrypoint: tool.entrypoint,
        enabled_by_default: tool.enabledByDefault,
        target_path_template: tool.targetPathTemplate,
        manifest_payload: JSON.parse(JSON.stringify(tool.manifestPayload)) as Json,
      }));
    }
    entry.files = files;
    entry.mcp_requirements = requirementsOf(workflow);
    const init = workflow.initialization;
    if (init !== undefined) {
      const seedFiles = await Promise.all(
        init.seedFiles.map(async (seed) => ({
          id: `init-file-${workflow.id}-${seed.logicalPath}`,
          logical_path: seed.logicalPath,
          download_url: await artifactUrl(apiOrigin, seed.logicalPath),
          sha256: await digestOf(seed.logicalPath),
          size_bytes: artifactBytes(seed.logicalPath).length,
          file_role: seed.fileRole,
          ownership: seed.ownership,
          overwrite_policy: seed.overwritePolicy,
        })),
      );
      entry.initialization = {
        schema_version: init.schemaVersion,
        default_project_folder: init.defaultProjectFolder,
        required_variables: [...init.requiredVariables],
        create_directories: [...init.createDirectories],
        runbook: init.runbook.map((stage) => ({
          id: stage.id,
          label: stage.label,
          prompt_template_logical_path: stage.promptTemplateLogicalPath,
          expected_outputs: [...stage.expectedOutputs],
        })),
        files: seedFiles,
      };
    }
    return entry;
  }

  async function manifest({ query, apiOrigin }: RouteContext): Promise<Response> {
    const platform = query.get("platform") || "macos";
    const overrides = readOverrides();
    const workflows = await Promise.all(
      DEMO_WORKFLOWS.filter((workflow) => effective(workflow, overrides).enabled).map((workflow) =>
        manifestWorkflow(workflow, apiOrigin, platform),
      ),
    );
    return dataResponse({
      manifest_snapshot_id: `snap-${randomBase36(8)}`,
      payload_sha256: await digest(JSON.stringify(workflows)),
      generated_at: isoNow(),
      organization: { id: DEMO_ORGANIZATION.id, slug: DEMO_ORGANIZATION.slug, name: DEMO_ORGANIZATION.name },
      device: {
        id: query.get("device_id") || "device",
        platform,
        app_version: query.get("app_version") || "0.1.0",
      },
      ...(options.minAppVersion === undefined ? {} : { min_app_version: options.minAppVersion }),
      workflows,
    });
  }

  return manifest;
}
