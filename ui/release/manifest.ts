// The hub's release manifest: the members the client reads, the seed file and
// directory lists of a workflow's initialization, and the schema-2 project
// layout contract. Nothing from a manifest reaches the disk before it passes
// here and the path rules (./pathRules.ts).

import { fail, normalizeRelativePath } from "./pathRules";

// ---------------------------------------------------------------------------
// Manifest shape (members the client reads; others are ignored)

export interface ProjectsRootPolicy {
  base?: string;
  relative_path?: string;
  apply?: string;
}

export interface ManifestOrganization {
  id: string;
  slug: string;
  name: string;
  projects_root_policy?: ProjectsRootPolicy | null;
}

export interface ManifestDevice {
  id: string;
  platform: string;
  app_version: string;
}

/** Lifecycle binding of a managed file to the release that delivered it. */
export interface FileBase {
  release_id?: unknown;
  release_version?: unknown;
  release_file_id?: unknown;
  sha256?: unknown;
}

/** Lifecycle metadata shared by release files and seed files (required under schema 2). */
export interface LifecycleMetadata {
  file_identity?: string;
  ownership?: string;
  owner?: string;
  lifecycle?: string;
  overwrite_policy?: string;
  base?: FileBase | null;
}

export interface ReleaseFile extends LifecycleMetadata {
  id: string;
  logical_path: string;
  download_url: string;
  target_path_template: string;
  sha256: string;
  size_bytes: number;
  file_mode?: string | null;
  file_role?: string | null;
  skill_version_id?: string | null;
}

export interface SeedFile extends LifecycleMetadata {
  id?: string;
  logical_path?: string;
  /** Older manifests name the path `target`. */
  target?: string;
  download_url: string;
  sha256: string;
  size_bytes?: number | null;
  file_role?: string;
  target_path_template?: string;
}

export interface RunbookStage {
  id: string;
  label: string;
  prompt_template_logical_path?: string | null;
  prompt_template?: string | null;
  expected_outputs?: string[];
}

export interface PathPolicy {
  path?: unknown;
  owner?: unknown;
  lifecycle?: unknown;
  overwrite_policy?: unknown;
  migration_policy?: unknown;
  rebuild_policy?: unknown;
}

export interface InitializationContract {
  schema_version?: string;
  layout?: string;
  default_project_folder?: string;
  required_variables?: string[];
  variable_defaults?: Record<string, string>;
  create_directories?: string[];
  files?: SeedFile[];
  seed_files?: SeedFile[];
  runbook?: RunbookStage[];
  path_policies?: PathPolicy[];
}

export interface ManifestSkill {
  id: string;
  slug: string;
  name: string;
  version: string;
  enabled_by_default: boolean;
  target_path_template: string;
}

export interface ManifestTool {
  id: string;
  slug: string;
  name: string;
  version: string;
  kind: string;
  implementation?: string;
  pack?: string;
  entrypoint: string;
  enabled_by_default: boolean;
  target_path_template: string;
  version_args?: string[];
  health_args?: string[];
  supported_architectures?: string[];
}

export interface ReleaseWorkflow {
  id: string;
  slug: string;
  name: string;
  version: string;
  release_id?: string | null;
  delivery_content_sha256?: string;
  supported_tools: string[];
  skills: ManifestSkill[];
  tools?: ManifestTool[];
  files: ReleaseFile[];
  mcp_requirements?: unknown[];
  required_tools?: { vornix_toolbox?: unknown[]; external_cli?: unknown[] } | null;
  initialization?: InitializationContract | null;
}

export interface ReleaseManifest {
  manifest_snapshot_id: string;
  min_app_version?: string | null;
  organization: ManifestOrganization;
  device: ManifestDevice;
  workflows: ReleaseWorkflow[];
}

// ---------------------------------------------------------------------------
// Seed files and directories

/** True when one path equals the other or lies below it (case-insensitive, "/" separated). */
function containsEachOther(a: string, b: string): boolean {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  return x.startsWith(`${y}/`) || y.startsWith(`${x}/`);
}

export interface NormalizedSeedFile {
  file: SeedFile;
  logicalPath: string;
}

/** The initialization's seed files (`files`, else `seed_files`), in manifest order. */
export function seedFilesOf(initialization: InitializationContract | null | undefined): SeedFile[] {
  if (initialization === null || initialization === undefined) return [];
  return initialization.files ?? initialization.seed_files ?? [];
}

/** Normalized seed files of a workflow's initialization, with duplicates and nesting refused. */
export function seedFileList(workflow: ReleaseWorkflow): NormalizedSeedFile[] {
  const listed: NormalizedSeedFile[] = [];
  for (const file of seedFilesOf(workflow.initialization)) {
    const raw = file.logical_path ?? file.target;
    if (typeof raw !== "string") fail("PROJECT_SEED_PATH_MISSING", "Project seed file is missing a logical path.");
    const logicalPath = normalizeRelativePath(raw, raw);
    for (const earlier of listed) {
      if (earlier.logicalPath.toLowerCase() === logicalPath.toLowerCase()) {
        fail("DUPLICATE_PROJECT_SEED_FILE", `${logicalPath}: collides with ${earlier.logicalPath}.`);
      }
      if (containsEachOther(logicalPath, earlier.logicalPath)) {
        fail(
          "PROJECT_FILE_PATH_COLLISION",
          `${logicalPath}: file paths cannot contain another file path (${earlier.logicalPath}).`,
        );
      }
    }
    listed.push({ file, logicalPath });
  }
  return listed;
}

/** Normalized directories, with case-insensitive duplicates refused. */
export function directoryList(directories: readonly string[] | null | undefined): string[] {
  const listed: string[] = [];
  for (const directory of directories ?? []) {
    const normalized = normalizeRelativePath(directory, directory);
    const earlier = listed.find((other) => other.toLowerCase() === normalized.toLowerCase());
    if (earlier !== undefined) fail("DUPLICATE_PROJECT_DIRECTORY", `${normalized}: collides with ${earlier}.`);
    listed.push(normalized);
  }
  return listed;
}

// ---------------------------------------------------------------------------
// Schema-2 project layout contract

export const SCHEMA_2_LAYOUT = "managed_workflow_v1";

interface PathPolicyContract {
  path: string;
  owner: string;
  lifecycle: string;
  overwrite_policy: string;
  migration_policy?: string;
  rebuild_policy?: string;
}

export const SCHEMA_2_PATH_POLICIES: readonly Readonly<PathPolicyContract>[] = Object.freeze([
  {
    path: "AGENTS.md",
    owner: "vornix",
    lifecycle: "managed",
    overwrite_policy: "replace",
    migration_policy: "app_local_bounded",
  },
  {
    path: "vornix/",
    owner: "vornix",
    lifecycle: "managed",
    overwrite_policy: "replace",
    migration_policy: "app_local_bounded",
  },
  { path: "customer/profile.md", owner: "customer", lifecycle: "customer_preserved", overwrite_policy: "never" },
  {
    path: "customer/custom-instructions.md",
    owner: "customer",
    lifecycle: "customer_preserved",
    overwrite_policy: "never",
  },
  { path: "customer/configuration.md", owner: "customer", lifecycle: "customer_preserved", overwrite_policy: "never" },
  {
    path: "workspace/",
    owner: "customer",
    lifecycle: "workspace_data",
    overwrite_policy: "never",
    migration_policy: "never_scan",
  },
  { path: "runtime/", owner: "app", lifecycle: "runtime_state", overwrite_policy: "never", rebuild_policy: "app" },
]);

export const SCHEMA_2_DIRECTORIES: readonly string[] = Object.freeze([
  "vornix/instructions",
  "vornix/skills",
  "vornix/resources",
  "workspace/inbox",
  "workspace/clients",
  "workspace/outputs",
  "workspace/archive",
  "runtime",
]);

export const SCHEMA_2_SEED_FILES: readonly string[] = Object.freeze([
  "AGENTS.md",
  "customer/profile.md",
  "customer/custom-instructions.md",
  "customer/configuration.md",
]);

const POLICY_FIELDS = ["path", "owner", "lifecycle", "overwrite_policy", "migration_policy", "rebuild_policy"] as const;
const FILE_IDENTITY = /^sha256:[0-9a-f]{64}$/;

function invalidV2(message: string): never {
  fail("WORKFLOW_MANIFEST_V2_INVALID", message);
}

/** True when the initialization asks for the schema-2 contract. */
export function isSchema2(initialization: InitializationContract | null | undefined): boolean {
  const version: unknown = initialization?.schema_version;
  // A numeric 2 from a loosely typed hub must not slip past the stricter contract.
  return version === "2" || version === 2;
}

function isPresentText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

function policyMatches(entry: unknown, contract: Readonly<PathPolicyContract>): boolean {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return false;
  const record = entry as Record<string, unknown>;
  return POLICY_FIELDS.every((field) => {
    const expected = contract[field];
    // A member the contract leaves out must be absent, not even null.
    return expected === undefined ? !(field in record) || record[field] === undefined : record[field] === expected;
  });
}

function hasManagedLifecycle(file: LifecycleMetadata & { id?: unknown }): boolean {
  return (
    isPresentText(file.id) &&
    typeof file.file_identity === "string" &&
    FILE_IDENTITY.test(file.file_identity) &&
    file.ownership === "managed" &&
    file.owner === "vornix" &&
    file.lifecycle === "managed" &&
    file.overwrite_policy === "replace"
  );
}

/** A managed file must carry complete lifecycle metadata bound to this very release file. */
export function checkBaseBinding(
  workflow: ReleaseWorkflow,
  file: LifecycleMetadata & { id?: unknown; sha256?: unknown },
  label: string,
): void {
  if (!hasManagedLifecycle(file)) invalidV2(`${label}: managed lifecycle metadata is incomplete or invalid.`);
  const base = file.base;
  const bound =
    typeof base === "object" &&
    base !== null &&
    typeof base.sha256 === "string" &&
    typeof file.sha256 === "string" &&
    isPresentText(base.release_id) &&
    base.release_id === workflow.release_id &&
    base.release_version === workflow.version &&
    base.release_file_id === file.id &&
    base.sha256.toLowerCase() === file.sha256.toLowerCase();
  if (!bound) invalidV2(`${label}: managed base metadata is not bound to the current release file.`);
}

function checkSchema2Seed(workflow: ReleaseWorkflow, file: SeedFile, p: string): void {
  if (
    file.target_path_template !== `{project_dir}/${p}` ||
    !isPresentText(file.id) ||
    typeof file.file_identity !== "string" ||
    !FILE_IDENTITY.test(file.file_identity)
  ) {
    invalidV2(`${p}: schema v2 file identity or target locator is invalid.`);
  }
  if (p === "AGENTS.md" || p.startsWith("vornix/")) {
    if (
      file.ownership !== "managed" ||
      file.owner !== "vornix" ||
      file.lifecycle !== "managed" ||
      file.overwrite_policy !== "replace"
    ) {
      invalidV2(`${p}: managed files must be Vornix-owned, managed, and replaceable.`);
    }
    checkBaseBinding(workflow, file, p);
  } else if (p.startsWith("customer/")) {
    if (
      (file.ownership !== "customer" && file.ownership !== "user") ||
      file.owner !== "customer" ||
      file.lifecycle !== "customer_preserved" ||
      file.overwrite_policy !== "never" ||
      (file.base !== undefined && file.base !== null)
    ) {
      invalidV2(`${p}: customer files must be customer-owned, preserved, and never overwritten.`);
    }
  } else {
    invalidV2(`${p}: schema v2 Release files must stay under AGENTS.md, vornix/, or customer/.`);
  }
}

/** Applies the schema-2 contract to a workflow whose initialization asks for it; otherwise does nothing. */
export function validateRelease(workflow: ReleaseWorkflow): void {
  const initialization = workflow.initialization;
  if (initialization === null || initialization === undefined || !isSchema2(initialization)) return;

  if (initialization.layout !== SCHEMA_2_LAYOUT) {
    invalidV2(`schema v2 requires layout ${String(initialization.layout)}.`);
  }
  const directories = directoryList(initialization.create_directories);
  const missingDirectories = SCHEMA_2_DIRECTORIES.filter((required) => !directories.includes(required));
  if (missingDirectories.length > 0) {
    invalidV2(`schema v2 is missing required directories: ${missingDirectories.join(", ")}.`);
  }
  const policies = initialization.path_policies;
  if (!Array.isArray(policies) || policies.length !== SCHEMA_2_PATH_POLICIES.length) {
    invalidV2("schema v2 requires the complete ordered path policy contract.");
  }
  SCHEMA_2_PATH_POLICIES.forEach((contract, index) => {
    if (!policyMatches(policies[index], contract)) {
      invalidV2(`schema v2 path policy ${index + 1} does not match ${contract.path}.`);
    }
  });
  const seeds = seedFileList(workflow);
  const seedPaths = seeds.map((seed) => seed.logicalPath);
  const missingSeeds = SCHEMA_2_SEED_FILES.filter((required) => !seedPaths.includes(required));
  if (missingSeeds.length > 0) {
    invalidV2(`schema v2 is missing required composition files: ${missingSeeds.join(", ")}.`);
  }
  for (const seed of seeds) checkSchema2Seed(workflow, seed.file, seed.logicalPath);
  for (const file of workflow.files ?? []) checkBaseBinding(workflow, file, String(file.logical_path));
}

/** A workflow's release files by id and by logical path, the first of each kept. */
export interface ReleaseFileIndex {
  byId: ReadonlyMap<unknown, ReleaseFile>;
  byPath: ReadonlyMap<unknown, ReleaseFile>;
}

const fileIndexes = new WeakMap<ReleaseWorkflow, { files: ReleaseWorkflow["files"]; index: ReleaseFileIndex }>();

/**
 * The release files of `workflow` indexed, so a lookup per file of a large release stays cheap.
 * Built once per workflow object (again if its file list is replaced).
 */
export function releaseFileIndex(workflow: ReleaseWorkflow): ReleaseFileIndex {
  const cached = fileIndexes.get(workflow);
  if (cached !== undefined && cached.files === workflow.files) return cached.index;
  const byId = new Map<unknown, ReleaseFile>();
  const byPath = new Map<unknown, ReleaseFile>();
  for (const file of workflow.files ?? []) {
    if (!byId.has(file.id)) byId.set(file.id, file);
    if (!byPath.has(file.logical_path)) byPath.set(file.logical_path, file);
  }
  const index = { byId, byPath };
  fileIndexes.set(workflow, { files: workflow.files, index });
  return index;
}
