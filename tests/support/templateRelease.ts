// Workflow releases with a project template, for tests of project maintenance:
// schema-2 (or schema-1) releases built from file texts with real digests, the
// record initialization would have left, and a download that serves the bytes.

import { digest } from "../../ui/lib/digest";
import type { ProjectInstanceFile, ProjectInstanceRecord } from "../../ui/local/types";
import { joinProjectPath } from "../../ui/projects/projectPaths";
import {
  SCHEMA_2_DIRECTORIES,
  SCHEMA_2_PATH_POLICIES,
  type ReleaseWorkflow,
  type SeedFile,
} from "../../ui/release/manifest";

export interface TemplateFile {
  path: string;
  content: string;
  ownership?: string;
  role?: string;
}

/** Managed instructions, the required customer files. */
export function schema2Files(agents: string, guide: string): TemplateFile[] {
  return [
    { path: "AGENTS.md", content: agents, ownership: "managed", role: "instruction" },
    { path: "vornix/instructions/guide.md", content: guide, ownership: "managed", role: "instruction" },
    { path: "customer/profile.md", content: "# Profile\n", ownership: "customer" },
    { path: "customer/custom-instructions.md", content: "# Custom\n", ownership: "customer" },
    { path: "customer/configuration.md", content: "# Configuration\n", ownership: "customer" },
  ];
}

export interface Release {
  workflow: ReleaseWorkflow;
  contents: Map<string, Uint8Array>;
}

export async function release(
  version: string,
  releaseId: string | null,
  files: TemplateFile[],
  schema: "1" | "2" = "2",
): Promise<Release> {
  const contents = new Map<string, Uint8Array>();
  const seeds: SeedFile[] = [];
  for (const file of files) {
    const bytes = new TextEncoder().encode(file.content);
    const sha256 = await digest(bytes);
    const id = `rf-${file.path}`;
    const url = `https://hub.test/artifacts/${releaseId}/${file.path}`;
    contents.set(url, bytes);
    const managed = (file.ownership ?? "managed") === "managed";
    const seed: SeedFile = {
      id,
      logical_path: file.path,
      download_url: url,
      sha256,
      size_bytes: bytes.length,
      ownership: file.ownership ?? "managed",
      overwrite_policy: managed ? "replace" : "never",
      target_path_template: `{project_dir}/${file.path}`,
      file_identity: `sha256:${sha256}`,
      owner: managed ? "vornix" : "customer",
      lifecycle: managed ? "managed" : "customer_preserved",
    };
    if (file.role !== undefined) seed.file_role = file.role;
    if (managed) seed.base = { release_id: releaseId, release_version: version, release_file_id: id, sha256 };
    seeds.push(seed);
  }
  const workflow: ReleaseWorkflow = {
    id: "wf-1",
    slug: "acme-brief",
    name: "Acme brief",
    version,
    release_id: releaseId,
    supported_tools: ["codex"],
    skills: [],
    files: [],
    initialization: {
      schema_version: schema,
      layout: "managed_workflow_v1",
      default_project_folder: "{projects_dir}/{workflow_slug}-{project_slug}",
      required_variables: [],
      create_directories: [...SCHEMA_2_DIRECTORIES],
      path_policies: SCHEMA_2_PATH_POLICIES.map((policy) => ({ ...policy })),
      files: seeds,
    },
  };
  return { workflow, contents };
}

/** The record as initialization left it: every seed file delivered as in this release. */
export async function initializedRecord(
  base: Release,
  projectRoot: string,
  organizationId: string,
): Promise<ProjectInstanceRecord> {
  const files: ProjectInstanceFile[] = [];
  for (const seed of base.workflow.initialization?.files ?? []) {
    const path = seed.logical_path as string;
    const entry: ProjectInstanceFile = {
      releaseFileId: seed.id ?? null,
      logicalPath: path,
      targetPath: joinProjectPath(projectRoot, path),
      sha256: seed.sha256,
      sizeBytes: seed.size_bytes ?? null,
      ownership: seed.ownership ?? "managed",
      fileRole: seed.file_role ?? "project_seed",
    };
    if (seed.ownership === "managed" && seed.file_role === "instruction") {
      entry.baseText = new TextDecoder().decode(base.contents.get(seed.download_url));
    }
    files.push(entry);
  }
  return {
    id: `${organizationId}:acme-brief:${projectRoot}`,
    organizationId,
    workflowSlug: "acme-brief",
    workflowVersion: base.workflow.version,
    releaseId: base.workflow.release_id ?? null,
    projectRoot,
    variables: { project_slug: "brief" },
    directories: [projectRoot],
    files,
    initializedAt: "2026-04-01T08:00:00.000Z",
    updatedAt: "2026-04-01T08:00:00.000Z",
  };
}

export function downloadFrom(...releases: Release[]): (url: string) => Promise<Uint8Array> {
  return async (url) => {
    for (const { contents } of releases) {
      const bytes = contents.get(url);
      if (bytes !== undefined) return bytes;
    }
    throw new Error(`not found: ${url}`);
  };
}
