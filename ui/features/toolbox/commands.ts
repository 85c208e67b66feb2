// The managed commands a release manifest delivers into the toolbox
// directory, matched to the local version records, and the Gateway health
// request that asks whether each of them runs.

import type { ToolboxHealthRequest } from "../../local/gatewayClient";
import type { VersionRecord } from "../../local/types";
import type { ManifestTool, ReleaseFile, ReleaseManifest, ReleaseWorkflow } from "../../release/manifest";
import type { Tone } from "../../lib/tone";
import { isToolboxWorkflow } from "../../release/toolboxWorkflows";

const TOOLBOX_DIR = "{toolbox_dir}/";

/** Backslashes as "/", without trailing slashes. */
export function normalPath(path: string | null | undefined): string {
  return (path ?? "").replace(/\\/g, "/").replace(/\/+$/, "");
}

const withoutPrefix = (text: string, prefix: string): string =>
  text.startsWith(prefix) ? text.slice(prefix.length) : text;

/** A release file that lands in the toolbox directory. */
export function isToolboxFile(file: Pick<ReleaseFile, "file_role" | "target_path_template" | "logical_path">): boolean {
  return (
    file.file_role === "toolbox_entrypoint" ||
    file.file_role === "toolbox_support" ||
    (file.target_path_template ?? "").includes("{toolbox_dir}") ||
    (file.logical_path ?? "").startsWith("toolbox/")
  );
}

export type InstallStatus = "installed" | "update_available" | "not_installed";

export interface ManagedCommand {
  /** Workflow slug, ":" and the command slug. */
  id: string;
  slug: string;
  name: string;
  version: string | null;
  pack: string | null;
  kind: string | null;
  implementation: string | null;
  entrypoint: string;
  versionArgs: string[];
  healthArgs: string[];
  supportedArchitectures: string[];
  workflow: { id: string; slug: string; name: string; version: string; releaseId: string | null };
  fileCount: number;
  entrypointFileCount: number;
  installedVersion: string | null;
  installedReleaseId: string | null;
  installStatus: InstallStatus;
}

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

/** "web-search_tool" → "Web Search Tool". */
export function nameFromSlug(slug: string): string {
  return slug
    .split(/[-_]/)
    .filter((piece) => piece !== "")
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(" ");
}

type CommandShape = Omit<
  ManagedCommand,
  "id" | "workflow" | "installedVersion" | "installedReleaseId" | "installStatus"
>;

function fromTool(tool: ManifestTool, toolboxFiles: readonly ReleaseFile[]): CommandShape {
  const template = normalPath(tool.target_path_template);
  const entrypoint = text(tool.entrypoint) ?? withoutPrefix(template, TOOLBOX_DIR);
  const files = toolboxFiles.filter((file) => {
    const fileTemplate = normalPath(file.target_path_template);
    const logical = normalPath(file.logical_path);
    return (
      fileTemplate === template ||
      fileTemplate === `${TOOLBOX_DIR}${normalPath(entrypoint)}` ||
      logical.endsWith(`/${tool.slug}`) ||
      logical.includes(`/${tool.slug}/`)
    );
  });
  return {
    slug: tool.slug,
    name: tool.name,
    version: text(tool.version),
    pack: text(tool.pack),
    kind: text(tool.kind),
    implementation: text(tool.implementation),
    entrypoint,
    versionArgs: texts(tool.version_args),
    healthArgs: texts(tool.health_args),
    supportedArchitectures: texts(tool.supported_architectures),
    fileCount: files.length,
    entrypointFileCount: files.filter((file) => file.file_role === "toolbox_entrypoint").length,
  };
}

function fromFile(file: ReleaseFile, workflow: ReleaseWorkflow, toolboxFiles: readonly ReleaseFile[]): CommandShape {
  const logical = normalPath(file.logical_path);
  const slug = logical.split("/").pop() ?? logical;
  const template = normalPath(file.target_path_template);
  return {
    slug,
    name: nameFromSlug(slug),
    version: text(workflow.version),
    pack: null,
    kind: text(file.file_role),
    implementation: null,
    entrypoint: template !== "" ? withoutPrefix(template, TOOLBOX_DIR) : withoutPrefix(logical, "toolbox/"),
    versionArgs: [],
    healthArgs: [],
    supportedArchitectures: [],
    fileCount: toolboxFiles.length,
    entrypointFileCount: toolboxFiles.filter((entry) => entry.file_role === "toolbox_entrypoint").length,
  };
}

function installStatus(workflow: ReleaseWorkflow, record: VersionRecord | undefined): InstallStatus {
  if (record === undefined) return "not_installed";
  const sameRelease = (record.releaseId ?? null) === (workflow.release_id ?? null);
  return record.workflowVersion === workflow.version && sameRelease ? "installed" : "update_available";
}

/**
 * One command per tool of each toolbox workflow, or, for a workflow that
 * lists no tools, one per entrypoint file (per toolbox file when it has no
 * entrypoint files).
 */
export function managedCommands(
  manifest: Pick<ReleaseManifest, "workflows"> | null,
  records: readonly VersionRecord[] | null,
): ManagedCommand[] {
  const workflows = Array.isArray(manifest?.workflows) ? manifest.workflows : [];
  return workflows.filter(isToolboxWorkflow).flatMap((workflow) => {
    const toolboxFiles = (workflow.files ?? []).filter(isToolboxFile);
    const tools = workflow.tools ?? [];
    const entrypoints = toolboxFiles.filter((file) => file.file_role === "toolbox_entrypoint");
    const shapes =
      tools.length > 0
        ? tools.map((tool) => fromTool(tool, toolboxFiles))
        : (entrypoints.length > 0 ? entrypoints : toolboxFiles).map((file) => fromFile(file, workflow, toolboxFiles));
    const record = records?.find((entry) => entry.workflowSlug === workflow.slug);
    return shapes.map((shape) => ({
      ...shape,
      id: `${workflow.slug}:${shape.slug}`,
      workflow: {
        id: workflow.id,
        slug: workflow.slug,
        name: workflow.name,
        version: workflow.version,
        releaseId: workflow.release_id ?? null,
      },
      installedVersion: record?.workflowVersion ?? null,
      installedReleaseId: record?.releaseId ?? null,
      installStatus: installStatus(workflow, record),
    }));
  });
}

/** By pack (a missing pack sorts as empty), ":" and name, in text order. */
export function sortCommands(commands: readonly ManagedCommand[]): ManagedCommand[] {
  const key = (command: ManagedCommand): string => `${command.pack ?? ""}:${command.name}`;
  return [...commands].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

/** Distinct packs; commands without a pack count as one pack. */
export function packCount(commands: readonly ManagedCommand[]): number {
  return new Set(commands.map((command) => command.pack ?? "unpacked")).size;
}

export const INSTALL_STATUS: Readonly<Record<InstallStatus, { label: string; tone: Tone }>> = Object.freeze({
  installed: { label: "Installed", tone: "success" },
  update_available: { label: "Update ready", tone: "accent" },
  not_installed: { label: "Sync needed", tone: "warning" },
});

// ---------------------------------------------------------------------------
// Health request

const COMMAND_NAME = /^[A-Za-z0-9_.-]+$/;

/** The name the command is run by: the entrypoint's (else the slug's) last segment, when it is a plain word. */
export function commandName(command: Pick<ManagedCommand, "entrypoint" | "slug">): string | null {
  const source = normalPath(command.entrypoint) !== "" ? command.entrypoint : command.slug;
  const name = (normalPath(source).split("/").pop() ?? "").trim();
  return COMMAND_NAME.test(name) ? name : null;
}

/** The health request for the commands that have a usable name; null when none has. */
export function toolboxHealthRequest(
  commands: readonly ManagedCommand[],
  toolboxPath: string,
): ToolboxHealthRequest | null {
  const seen = new Set<string>();
  const entries = [];
  for (const command of commands) {
    if (seen.has(command.id)) continue;
    seen.add(command.id);
    const name = commandName(command);
    if (name === null) continue;
    entries.push({
      slug: command.id,
      command: name,
      required: true,
      version_args: command.versionArgs,
      health_args: command.healthArgs,
      env: [],
      purpose: `Managed command from ${command.workflow.name}.`,
    });
  }
  return entries.length === 0 ? null : { toolboxPath, requiredTools: { vornix_toolbox: entries, external_cli: [] } };
}
