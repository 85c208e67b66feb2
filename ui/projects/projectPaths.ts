// Project paths and the initialization plan.
//
// Before a project folder is created this module checks every path involved
// (the projects root, the project folder, the user's path variables, each
// directory and seed file) and decides, file by file, whether to write, skip
// or refuse, by who owns the file and whether something is already there.
// Every rule failure is a ProjectInitializationError; planning creates
// nothing and only asks the file system whether paths exist.

import {
  directoryList,
  seedFileList,
  validateRelease,
  type InitializationContract,
  type RunbookStage,
  type ReleaseWorkflow,
  type SeedFile,
} from "../release/manifest";
import {
  assertContained,
  assertNoSensitiveComponents,
  assertPortableComponents,
  assertStrictlyContained,
  fail,
  normalizeRelativePath,
  parseAbsolutePath,
} from "../release/pathRules";

// ---------------------------------------------------------------------------
// Path areas of the managed project layout

export type PathArea = "managed" | "customer" | "workspace" | "runtime" | "legacy";

const DRIVE_WITH_SEPARATOR = /^[A-Za-z]:[/\\]/;

/** The layout area a project-relative path falls in; unusable paths count as "legacy". */
export function pathArea(path: string): PathArea {
  if (path !== path.trim() || path.includes("\0")) return "legacy";
  if (path.startsWith("/") || path.startsWith("\\") || path.startsWith("~") || DRIVE_WITH_SEPARATOR.test(path)) {
    return "legacy";
  }
  const parts = path
    .replace(/\\/g, "/")
    .split("/")
    .filter((part) => part !== "" && part !== ".");
  if (parts.length === 0 || parts.includes("..")) return "legacy";
  const first = (parts[0] as string).toLowerCase();
  if (parts.length === 1 && first === "agents.md") return "managed";
  if (first === "vornix") return "managed";
  if (first === "customer") return "customer";
  if (first === "workspace") return "workspace";
  if (first === "runtime") return "runtime";
  return "legacy";
}

/** Files the customer owns by place or by the release's ownership. */
export function isCustomerProtected(path: string, ownership: string | null | undefined): boolean {
  return pathArea(path) === "customer" || ownership === "customer" || ownership === "user";
}

export type ConflictMode = "skip" | "replace" | "fail";
export type PlannedFileStatus = "write" | "replace" | "skip_existing" | "blocked_conflict";

/** What happens to one seed file, by whether it exists, its policy and who owns it. */
export function fileStatus(
  exists: boolean,
  policy: string,
  conflictMode: ConflictMode,
  customerProtected: boolean,
): PlannedFileStatus {
  if (!exists) return "write";
  if (conflictMode === "fail") return "blocked_conflict";
  if (customerProtected || policy === "never") return "skip_existing";
  if (conflictMode === "replace") return "replace";
  return "skip_existing";
}

// ---------------------------------------------------------------------------
// Whitespace, joining and separators

const WHITESPACE = /\s/u;

/** Workflow project paths hold no whitespace at all. */
export function assertNoWhitespace(path: string, label: string): void {
  if (WHITESPACE.test(path)) {
    fail("PROJECT_PATH_WHITESPACE_NOT_ALLOWED", `${label}: Workflow project paths cannot contain whitespace.`);
  }
}

function separatorOf(root: string): "/" | "\\" {
  return root.includes("\\") && !root.includes("/") ? "\\" : "/";
}

/** A release-relative path below a root, written with the root's separator. */
export function joinProjectPath(root: string, relative: string): string {
  const trimmed = root.trim();
  if (trimmed === "") fail("PROJECT_ROOT_REQUIRED", "Project root is required.");
  const separator = separatorOf(trimmed);
  const rest = relative.replace(/\//g, separator);
  if (trimmed === "/" || trimmed === "\\") return `${trimmed}${rest}`;
  const base = trimmed.replace(/[/\\]+$/, "");
  if (/^[A-Za-z]:$/.test(base)) return `${base}\\${rest}`;
  return `${base}${separator}${rest}`;
}

/** The path with every separator replaced by the root's. */
export function convertSeparators(root: string, path: string): string {
  return path.replace(/[/\\]/g, separatorOf(root.trim()));
}

/**
 * The rules a project folder obeys on its own, wherever the projects root is:
 * an absolute path without whitespace, parent traversal, sensitive or
 * non-portable components, that names a folder below its anchor (not "/",
 * "~" or a drive itself).
 */
export function assertProjectFolder(folder: string): void {
  assertNoWhitespace(folder, "projectRoot");
  const parsed = parseAbsolutePath(folder, "projectRoot");
  assertNoSensitiveComponents(parsed.components, "projectRoot");
  assertPortableComponents(parsed.components, "projectRoot");
  if (parsed.components.length === 0) {
    fail("PROJECT_ROOT_MUST_BE_DESCENDANT", `${folder}: a Workflow project needs a directory of its own.`);
  }
}

// ---------------------------------------------------------------------------
// Path variables and the default project folder

export const PROJECTS_DIR_VARIABLE = "projects_dir";

function variableError(message: string): never {
  fail("UNSAFE_PROJECT_VARIABLE", message);
}

/** Sensitive control folders anywhere in an absolute path ("~" and bare drives are not components). */
function assertNoSensitiveAbsolute(path: string, label: string): void {
  const components = path.split(/[/\\]/).filter((part) => part !== "" && part !== "~" && !/^[A-Za-z]:$/.test(part));
  assertNoSensitiveComponents(components, label);
}

/** A path variable must name a safe relative path (`projects_dir`: a safe absolute one). */
export function checkVariable(name: string, value: string): void {
  if (value !== value.trim()) {
    variableError(`${name}: leading or trailing whitespace is not allowed in path variables.`);
  }
  if (value === "") variableError(`${name}: path variables cannot be empty.`);
  if (name === PROJECTS_DIR_VARIABLE) {
    parseAbsolutePath(value, name);
    assertNoSensitiveAbsolute(value, name);
    return;
  }
  if (value.includes("\0") || value.includes("\\")) {
    variableError(`${name}: backslashes and null bytes are not allowed in path variables.`);
  }
  if (/^(\/|~|[A-Za-z]:)/.test(value)) variableError(`${name}: absolute paths are not allowed in path variables.`);
  const components = value.split("/").filter((part) => part !== "" && part !== ".");
  if (components.includes("..")) variableError(`${name}: parent traversal is not allowed in path variables.`);
  assertPortableComponents(components, name);
  assertNoSensitiveComponents(components, name);
}

const VARIABLE_REFERENCE = /\{([A-Za-z0-9_]+)\}/g;

/** Names referenced as "{name}" in a folder template, in order of appearance. */
export function templateVariables(template: string): string[] {
  return [...template.matchAll(VARIABLE_REFERENCE)].map((match) => match[1] as string);
}

function valueOf(variables: Readonly<Record<string, string>>, name: string): string | undefined {
  return Object.hasOwn(variables, name) ? variables[name] : undefined;
}

/** Replaces every "{name}" with its checked variable. */
export function expandFolderTemplate(template: string, variables: Readonly<Record<string, string>>): string {
  return template.replace(VARIABLE_REFERENCE, (_match, name: string) => {
    const value = valueOf(variables, name);
    if (typeof value !== "string") fail("UNKNOWN_PROJECT_VARIABLE", name);
    checkVariable(name, value);
    return value;
  });
}

/** True for text the folder template gives as an absolute location. */
function looksAbsolute(path: string): boolean {
  return (
    path === "~" ||
    path.startsWith("~/") ||
    path.startsWith("/") ||
    path.startsWith("\\\\") ||
    DRIVE_WITH_SEPARATOR.test(path)
  );
}

/** The project folder the contract proposes, strictly inside the projects root. */
export function defaultProjectFolder(
  contract: Pick<InitializationContract, "default_project_folder">,
  variables: Readonly<Record<string, string>>,
  projectsRoot: string,
): string {
  const expanded = expandFolderTemplate(contract.default_project_folder ?? "", variables);
  const folder = looksAbsolute(expanded) ? expanded : joinProjectPath(projectsRoot, normalizeRelativePath(expanded));
  assertStrictlyContained(projectsRoot, folder);
  return folder;
}

// ---------------------------------------------------------------------------
// Seed ownership

const OVERWRITE_POLICIES = new Set(["replace", "skip_if_exists", "never"]);
const CUSTOMER_POLICIES = new Set(["never", "skip_if_exists"]);

function isCustomerOwnership(ownership: unknown): boolean {
  return ownership === "customer" || ownership === "user";
}

/** A seed file's place, ownership and overwrite policy must agree (manifest values, no defaults). */
export function checkSeedOwnership(file: SeedFile, p: string): void {
  const area = pathArea(p);
  if (area === "workspace" || area === "runtime") {
    fail("PROJECT_SEED_PATH_NOT_ALLOWED", `${p}: release files are not allowed in ${area}/.`);
  }
  const policy: unknown = file.overwrite_policy;
  if (typeof policy !== "string" || !OVERWRITE_POLICIES.has(policy)) {
    fail("PROJECT_SEED_OVERWRITE_POLICY_MISMATCH", `${p}: unsupported overwrite policy ${String(policy)}.`);
  }
  const ownership: unknown = file.ownership;
  if (area === "managed") {
    if (ownership !== "managed")
      fail("PROJECT_SEED_OWNERSHIP_MISMATCH", `${p}: Vornix-managed paths require managed ownership.`);
    return;
  }
  if (area === "customer") {
    if (!isCustomerOwnership(ownership)) {
      fail("PROJECT_SEED_OWNERSHIP_MISMATCH", `${p}: customer paths require customer or user ownership.`);
    }
    if (!CUSTOMER_POLICIES.has(policy)) {
      fail("PROJECT_SEED_OVERWRITE_POLICY_MISMATCH", `${p}: customer seed files must use never or skip_if_exists.`);
    }
    return;
  }
  if (ownership === "managed") return;
  if (!isCustomerOwnership(ownership) || file.owner !== "customer" || file.lifecycle !== "customer_preserved") {
    fail(
      "PROJECT_SEED_OWNERSHIP_MISMATCH",
      `${p}: legacy customer seeds require explicit customer ownership and lifecycle metadata.`,
    );
  }
  if (!CUSTOMER_POLICIES.has(policy)) {
    fail(
      "PROJECT_SEED_OVERWRITE_POLICY_MISMATCH",
      `${p}: legacy customer seed files must use never or skip_if_exists.`,
    );
  }
}

// ---------------------------------------------------------------------------
// Initialization request and plan

export interface InitializationRequest {
  /** The resolved device root of the projects root selection. */
  projectsRoot: string;
  projectRoot: string;
  variables: Readonly<Record<string, string>>;
  conflictMode?: ConflictMode;
}

export interface PlannedDirectory {
  /** "." for the project folder itself. */
  relativePath: string;
  targetPath: string;
  status: "exists" | "create";
}

export interface PlannedFile {
  releaseFileId: string | null;
  logicalPath: string;
  targetPath: string;
  sha256: string;
  sizeBytes: number | null;
  fileRole: string;
  ownership: string;
  overwritePolicy: string;
  existing: boolean;
  status: PlannedFileStatus;
}

export interface InitializationPlan {
  workflowSlug: string;
  workflowVersion: string;
  releaseId: string | null;
  projectRoot: string;
  requiredVariables: string[];
  runbook: RunbookStage[];
  directories: PlannedDirectory[];
  files: PlannedFile[];
  conflicts: PlannedFile[];
  status: "empty" | "ready" | "blocked";
}

/** The only file-system question planning asks. */
export interface PlanningFileSystem {
  exists(path: string): Promise<boolean>;
}

function isMissing(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

/** Checks a request against the release's contract; a release without one passes untouched. */
export function validateInitializationRequest(workflow: ReleaseWorkflow, request: InitializationRequest): void {
  const contract = workflow.initialization;
  if (contract === null || contract === undefined) return;
  validateRelease(workflow);
  if (isMissing(request.projectRoot)) fail("PROJECT_ROOT_REQUIRED", "Project root is required.");
  if (isMissing(request.projectsRoot)) fail("PROJECTS_ROOT_REQUIRED", "Configured projects root is required.");
  assertNoWhitespace(request.projectsRoot, "projectsRoot");
  assertNoWhitespace(request.projectRoot, "projectRoot");

  const values: Record<string, string> = { ...(contract.variable_defaults ?? {}), ...request.variables };
  for (const name of templateVariables(contract.default_project_folder ?? "")) {
    const value = valueOf(values, name);
    if (typeof value === "string") checkVariable(name, value);
  }
  assertStrictlyContained(request.projectsRoot, request.projectRoot);

  const directories = directoryList(contract.create_directories);
  const seeds = seedFileList(workflow);
  for (const directory of directories) {
    assertContained(request.projectsRoot, joinProjectPath(request.projectRoot, directory));
  }
  for (const seed of seeds) {
    assertContained(request.projectsRoot, joinProjectPath(request.projectRoot, seed.logicalPath));
  }
  for (const seed of seeds) checkSeedOwnership(seed.file, seed.logicalPath);
  for (const seed of seeds) {
    const file = seed.logicalPath.toLowerCase();
    const collision = directories.find((directory) => {
      const lower = directory.toLowerCase();
      return lower === file || lower.startsWith(`${file}/`);
    });
    if (collision !== undefined) {
      fail(
        "PROJECT_FILE_DIRECTORY_COLLISION",
        `${seed.logicalPath}: file path collides with project directory ${collision}.`,
      );
    }
  }
}

/**
 * What a plan's files add up to: the files that exist and will not be
 * replaced, and whether any of them blocks the initialization.
 */
export function planSummary(files: readonly PlannedFile[]): Pick<InitializationPlan, "conflicts" | "status"> {
  return {
    conflicts: files.filter((file) => file.existing && file.status !== "replace"),
    status: files.some((file) => file.status === "blocked_conflict") ? "blocked" : "ready",
  };
}

/** Decides, directory by directory and file by file, what initialization will do. */
export async function planInitialization(
  workflow: ReleaseWorkflow,
  fs: PlanningFileSystem,
  request: InitializationRequest,
): Promise<InitializationPlan> {
  const contract = workflow.initialization;
  const base = {
    workflowSlug: workflow.slug,
    workflowVersion: workflow.version,
    releaseId: workflow.release_id ?? null,
    projectRoot: request.projectRoot,
  };
  if (contract === null || contract === undefined) {
    return { ...base, requiredVariables: [], runbook: [], directories: [], files: [], conflicts: [], status: "empty" };
  }
  validateInitializationRequest(workflow, request);
  const conflictMode = request.conflictMode ?? "skip";

  const directories: PlannedDirectory[] = [];
  for (const relativePath of [".", ...directoryList(contract.create_directories)]) {
    const targetPath = relativePath === "." ? request.projectRoot : joinProjectPath(request.projectRoot, relativePath);
    assertContained(request.projectsRoot, targetPath);
    directories.push({ relativePath, targetPath, status: (await fs.exists(targetPath)) ? "exists" : "create" });
  }

  const files: PlannedFile[] = [];
  for (const { file, logicalPath } of seedFileList(workflow)) {
    const targetPath = joinProjectPath(request.projectRoot, logicalPath);
    assertContained(request.projectsRoot, targetPath);
    const existing = await fs.exists(targetPath);
    const overwritePolicy = file.overwrite_policy ?? "skip_if_exists";
    const ownership = file.ownership ?? "managed";
    files.push({
      releaseFileId: file.id ?? null,
      logicalPath,
      targetPath,
      sha256: file.sha256,
      sizeBytes: file.size_bytes ?? null,
      fileRole: file.file_role ?? "project_seed",
      ownership,
      overwritePolicy,
      existing,
      status: fileStatus(existing, overwritePolicy, conflictMode, isCustomerProtected(logicalPath, ownership)),
    });
  }
  return {
    ...base,
    requiredVariables: [...(contract.required_variables ?? [])],
    runbook: [...(contract.runbook ?? [])],
    directories,
    files,
    ...planSummary(files),
  };
}
