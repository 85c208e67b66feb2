// Initializing a project on this machine: the plan of the release's
// initialization contract becomes a folder with its directories and seed
// files, and a project instance record that says what was delivered.
//
// Every seed file is downloaded and checked against its digest before the
// first write. Right before writing, each file is asked again whether it
// exists, so a file someone created meanwhile is skipped, not overwritten;
// a new file is written only on condition that it is still absent. The
// caller's scope test runs between the asynchronous steps and stops the
// initialization when the user, organization, device or backend changed.

import { digest } from "../lib/digest";
import { errorCode as codeOfValue, errorDisplayText } from "../lib/errors";
import { decodeUtf8 } from "../lib/utf8";
import type { ProjectFileOperations, ProjectInstanceFile, ProjectInstanceRecord, WriteResult } from "../local/types";
import { projectRecordId } from "./records";
import {
  fileStatus,
  isCustomerProtected,
  planInitialization,
  planSummary,
  type InitializationPlan,
  type InitializationRequest,
  type PlannedDirectory,
  type PlannedFile,
} from "./projectPaths";
import { ProjectInitializationError } from "../release/pathRules";
import { seedFileList, type ReleaseWorkflow, type SeedFile } from "../release/manifest";
import { isManagedProjectFile } from "./templateMaintenance";
import { maskSecretValues } from "./variables";

export const PROJECT_CONFLICT = "PROJECT_CONFLICT";
export const PROJECT_CONFLICT_MESSAGE = "Project contains files that cannot be overwritten.";
export const INITIALIZATION_FAILED_MESSAGE = "Project initialization failed.";

/** A planned file as written, with the backend's answer for the write. */
export interface WrittenProjectFile extends PlannedFile {
  write: WriteResult;
}

/** How the hub verification of an initialization ended. */
export interface EvidenceOutcome {
  enabled: true;
  status: "succeeded" | "failed";
  errorCode: string | null;
  errorMessage: string | null;
  /** Null when no run exists or finishing it failed. */
  cloudRunStatus: "succeeded" | "failed" | null;
  evidenceValid: boolean | null;
}

export type InitializationStatus = "succeeded" | "blocked" | "failed";

export interface InitializationResult {
  status: InitializationStatus;
  /** On success the plan as re-checked right before writing. */
  plan: InitializationPlan;
  createdDirectories: PlannedDirectory[];
  writtenFiles: WrittenProjectFile[];
  skippedFiles: PlannedFile[];
  /** The new project instance record; only on success with a contract. */
  record?: ProjectInstanceRecord;
  errorCode?: string;
  errorMessage?: string;
  cloudSyncRunId?: string | null;
  manifestSnapshotId?: string;
  reporting?: EvidenceOutcome;
}

export interface ProjectInitializationRequest extends InitializationRequest {
  /**
   * The record already kept for this organization, workflow and folder, when
   * the project is initialized again: files skipped now keep its entries.
   */
  existingRecord?: ProjectInstanceRecord | null;
}

/** The project file operations an initialization uses. */
export type ProjectWriteFileSystem = Pick<
  ProjectFileOperations,
  "exists" | "ensureDir" | "atomicWrite" | "atomicWriteIfSha256"
>;

export type ArtifactDownload = (
  url: string,
  onProgress?: (received: number, total: number | null) => void,
) => Promise<Uint8Array>;

export interface LocalInitializationContext {
  fileSystem: ProjectWriteFileSystem;
  download: ArtifactDownload;
  now?: () => Date;
  /** Throws when the initialization's context changed. */
  scopeTest?: () => void;
}

// ---------------------------------------------------------------------------
// Result helpers

const LEADING_CODE = /^([A-Z][A-Z0-9_]*):/;

/** The code a failed initialization reports for an error. */
export function initializationErrorCode(error: unknown, message: string): string {
  if (error instanceof ProjectInitializationError) return error.code;
  return codeOfValue(error) ?? LEADING_CODE.exec(message)?.[1] ?? "PROJECT_INITIALIZATION_FAILED";
}

export function skippedFilesOf(plan: InitializationPlan): PlannedFile[] {
  return plan.files.filter((file) => file.status === "skip_existing");
}

/** A result that wrote nothing (as far as the result tells). */
export function unwrittenResult(
  status: Exclude<InitializationStatus, "succeeded">,
  plan: InitializationPlan,
  errorCode: string,
  errorMessage: string,
): InitializationResult {
  return {
    status,
    plan,
    createdDirectories: [],
    writtenFiles: [],
    skippedFiles: skippedFilesOf(plan),
    errorCode,
    errorMessage,
  };
}

const isWritten = (file: PlannedFile): boolean => file.status === "write" || file.status === "replace";

function fail(code: string, message: string): never {
  throw new ProjectInitializationError(code, message);
}

// ---------------------------------------------------------------------------
// Steps

async function stage(
  plan: InitializationPlan,
  seeds: ReadonlyMap<string, SeedFile>,
  context: LocalInitializationContext,
  scopeTest: () => void,
): Promise<Map<string, Uint8Array>> {
  const staged = new Map<string, Uint8Array>();
  for (const file of plan.files.filter(isWritten)) {
    const seed = seeds.get(file.logicalPath);
    if (seed === undefined) fail("PROJECT_SEED_FILE_MISSING", file.logicalPath);
    const bytes = await context.download(seed.download_url);
    scopeTest();
    const actual = await digest(bytes);
    scopeTest();
    if (actual !== file.sha256.toLowerCase()) {
      fail(
        "CHECKSUM_MISMATCH",
        `${file.logicalPath}: expected ${file.sha256.slice(0, 12)}..., got ${actual.slice(0, 12)}...`,
      );
    }
    staged.set(file.logicalPath, bytes);
  }
  return staged;
}

/** The plan with every file still to be written asked again whether it exists. */
async function recheck(
  plan: InitializationPlan,
  fs: ProjectWriteFileSystem,
  conflictMode: NonNullable<InitializationRequest["conflictMode"]>,
): Promise<InitializationPlan> {
  const files: PlannedFile[] = [];
  for (const file of plan.files) {
    if (!isWritten(file)) {
      files.push(file);
      continue;
    }
    const existing = await fs.exists(file.targetPath);
    const protectedFile = isCustomerProtected(file.logicalPath, file.ownership);
    files.push({ ...file, existing, status: fileStatus(existing, file.overwritePolicy, conflictMode, protectedFile) });
  }
  return { ...plan, files, ...planSummary(files) };
}

function recordFile(
  file: PlannedFile,
  bytes: Uint8Array | undefined,
  kept: ProjectInstanceFile | undefined,
): ProjectInstanceFile {
  // A file left alone keeps what the earlier initialization recorded for it.
  if (file.status === "skip_existing" && kept !== undefined) return kept;
  const entry: ProjectInstanceFile = {
    releaseFileId: file.releaseFileId,
    logicalPath: file.logicalPath,
    targetPath: file.targetPath,
    sha256: file.sha256,
    sizeBytes: file.sizeBytes,
    ownership: file.ownership,
    fileRole: file.fileRole,
  };
  if (
    bytes !== undefined &&
    file.fileRole === "instruction" &&
    isManagedProjectFile(file.logicalPath, file.ownership)
  ) {
    const text = decodeUtf8(bytes);
    if (text !== null) entry.baseText = text;
  }
  return entry;
}

// ---------------------------------------------------------------------------
// Initialize project

/**
 * Plans, downloads and verifies, then creates the directories and seed files.
 * Planning errors (and an invalid organization) are thrown; everything after
 * planning ends in the result.
 */
export async function initializeProject(
  workflow: ReleaseWorkflow,
  context: LocalInitializationContext,
  request: ProjectInitializationRequest,
  organizationId: string,
): Promise<InitializationResult> {
  const scopeTest = context.scopeTest ?? (() => undefined);
  const now = context.now ?? (() => new Date());
  const fs = context.fileSystem;

  const plan = await planInitialization(workflow, fs, request);
  const id = projectRecordId(organizationId, workflow.slug, request.projectRoot);
  const variables: Record<string, string> = {
    ...(workflow.initialization?.variable_defaults ?? {}),
    ...request.variables,
  };

  if (plan.status === "blocked") return unwrittenResult("blocked", plan, PROJECT_CONFLICT, PROJECT_CONFLICT_MESSAGE);
  if (plan.status === "empty")
    return { status: "succeeded", plan, createdDirectories: [], writtenFiles: [], skippedFiles: [] };

  try {
    const seeds = new Map(seedFileList(workflow).map(({ file, logicalPath }) => [logicalPath, file]));
    const staged = await stage(plan, seeds, context, scopeTest);

    scopeTest();
    const revised = await recheck(plan, fs, request.conflictMode ?? "skip");
    scopeTest();
    if (revised.status === "blocked")
      return unwrittenResult("blocked", revised, PROJECT_CONFLICT, PROJECT_CONFLICT_MESSAGE);

    const createdDirectories: PlannedDirectory[] = [];
    for (const directory of revised.directories.filter((entry) => entry.status === "create")) {
      scopeTest();
      await fs.ensureDir(directory.targetPath);
      createdDirectories.push(directory);
    }

    const writtenFiles: WrittenProjectFile[] = [];
    for (const file of revised.files.filter(isWritten)) {
      scopeTest();
      const bytes = staged.get(file.logicalPath);
      if (bytes === undefined) fail("PROJECT_FILE_NOT_STAGED", file.logicalPath);
      const write =
        file.status === "write"
          ? await fs.atomicWriteIfSha256(file.targetPath, bytes, null)
          : await fs.atomicWrite(file.targetPath, bytes);
      writtenFiles.push({ ...file, write });
    }

    scopeTest();
    const time = now().toISOString();
    const existing = request.existingRecord?.id === id ? request.existingRecord : null;
    const record: ProjectInstanceRecord = {
      id,
      organizationId,
      workflowSlug: revised.workflowSlug,
      workflowVersion: revised.workflowVersion,
      releaseId: revised.releaseId,
      projectRoot: revised.projectRoot,
      variables,
      directories: revised.directories.map((directory) => directory.targetPath),
      files: revised.files
        .filter((file) => file.status !== "blocked_conflict")
        .map((file) =>
          recordFile(
            file,
            staged.get(file.logicalPath),
            existing?.files.find((entry) => entry.logicalPath === file.logicalPath),
          ),
        ),
      initializedAt: time,
      updatedAt: time,
    };
    return {
      status: "succeeded",
      plan: revised,
      createdDirectories,
      writtenFiles,
      skippedFiles: skippedFilesOf(revised),
      record,
    };
  } catch (error) {
    const message = maskSecretValues(errorDisplayText(error, INITIALIZATION_FAILED_MESSAGE), request.variables);
    return unwrittenResult("failed", plan, initializationErrorCode(error, message), message);
  }
}
