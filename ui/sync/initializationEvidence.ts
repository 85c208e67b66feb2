// The verification evidence of a project initialization: after the release's
// managed files were installed and the project written, every file the
// release binds is hashed where it landed, reported to the hub as one item
// per release file id, and the hub run is finished with the verdict.
//
// Nothing sent to the hub names a local path: managed files are reported by
// their tool-folder placeholders, project files by "{project_dir}/…", and
// messages are redacted with the project folder as "{project_dir}" (secret
// variable values never leave at all).

import { errorDisplayText } from "../lib/errors";
import type { ManagedFileSystem, ProjectFileOperations } from "../local/types";
import type { SyncResult, WorkflowFileResult } from "../local/types";
import type { PlannedFile } from "../projects/projectPaths";
import { seedFileList, type ReleaseFile, type ReleaseWorkflow } from "../release/manifest";
import { isSafeRelativeText } from "../release/targetTemplates";
import { redact, reportLocator, REPORTABLE_ERROR_CODES } from "./reporting";
import type { SyncHub } from "./runner";
import { isManagedProjectFile } from "../projects/templateMaintenance";
import {
  INITIALIZATION_FAILED_MESSAGE,
  type EvidenceOutcome,
  type InitializationResult,
} from "../projects/initialization";
import { maskSecretValues } from "../projects/variables";

export const PROJECT_INITIALIZATION_TRIGGER = "project_initialization";
export const PROJECT_SCOPE = "device_projects_root";
export const PROJECT_DIR_PLACEHOLDER = "{project_dir}";
export const EVIDENCE_INVALID = "PROJECT_INIT_EVIDENCE_INVALID";
export const RUN_PATCH_FAILED = "SYNC_RUN_PATCH_FAILED";

/** The hub endpoints of a verification run. */
export type EvidenceHub = Pick<SyncHub, "createSyncRun" | "patchSyncRun" | "postSyncItems">;

export type EvidenceItemStatus = "installed" | "verified" | "failed";

/** One release file as found on disk, as the hub receives it. */
export interface EvidenceItem {
  workflow_id: string;
  release_version_id: string | null;
  release_file_id: string;
  status: EvidenceItemStatus;
  target_path: string;
  sha256: string | null;
  error_code: string | null;
  error_message: string | null;
}

/** What reporting needs to know about the run and where the files are. */
export interface EvidenceContext {
  hub: EvidenceHub;
  runId: string;
  workflow: ReleaseWorkflow;
  /** The project folder; reported as "{project_dir}". */
  projectRoot: string;
  managedFileSystem: Pick<ManagedFileSystem, "sha256">;
  projectFileSystem: Pick<ProjectFileOperations, "sha256">;
  scopeTest: () => void;
  now: () => Date;
  /** The request's variables; secret-looking values are masked in everything sent. */
  variables?: Readonly<Record<string, string>>;
}

const ARTIFACT_CODES: ReadonlySet<string> = new Set([
  "ARTIFACT_URL_EXPIRED",
  "ARTIFACT_URL_INVALID",
  "ARTIFACT_URL_SIGNATURE_REQUIRED",
]);
const LEADING_CODE = /^([A-Z][A-Z0-9_]*):/;

function isReportable(code: string | null | undefined): code is string {
  return typeof code === "string" && (REPORTABLE_ERROR_CODES.has(code) || ARTIFACT_CODES.has(code));
}

/** The code an initialization run may send: the sync run's reportable codes and the artifact link codes. */
export function reportableInitializationCode(
  code: string | null | undefined,
  message: string | null | undefined,
): string | null {
  if (isReportable(code)) return code;
  const leading = typeof message === "string" ? LEADING_CODE.exec(message)?.[1] : undefined;
  return isReportable(leading) ? leading : null;
}

/** Where a project file is said to be: its "{project_dir}/…" template, else the logical path below "{project_dir}". */
export function projectLocator(
  workflow: ReleaseWorkflow,
  file: Pick<PlannedFile, "releaseFileId" | "logicalPath">,
): string {
  const seeds = seedFileList(workflow);
  const seed =
    (file.releaseFileId === null
      ? undefined
      : seeds.find(({ file: candidate }) => candidate.id === file.releaseFileId)) ??
    seeds.find(({ logicalPath }) => logicalPath === file.logicalPath);
  const template = (seed?.file.target_path_template ?? "").trim();
  const prefix = `${PROJECT_DIR_PLACEHOLDER}/`;
  if (template.startsWith(prefix) && isSafeRelativeText(template.slice(prefix.length))) return template;
  return `${prefix}${reportLocator(null, file.logicalPath)}`;
}

function hubText(context: EvidenceContext, text: string | null | undefined): string | null {
  const masked = maskSecretValues(text ?? null, context.variables);
  return redact(masked, [{ localPath: context.projectRoot, placeholder: PROJECT_DIR_PLACEHOLDER }]);
}

async function hashOrNone(hash: () => Promise<string | null>): Promise<string | null> {
  try {
    return await hash();
  } catch {
    return null;
  }
}

function sameDigest(found: string | null, expected: string): boolean {
  return found !== null && found.toLowerCase() === expected.toLowerCase();
}

function syncedFile(sync: SyncResult, workflow: ReleaseWorkflow, file: ReleaseFile): WorkflowFileResult | undefined {
  const files = sync.results.find((result) => result.workflowSlug === workflow.slug)?.files ?? [];
  return (
    files.find((entry) => entry.releaseFileId === file.id) ??
    files.find((entry) => entry.logicalPath === file.logical_path)
  );
}

interface Evidence {
  items: EvidenceItem[];
  notes: string[];
  expected: Set<string>;
}

function item(
  workflow: ReleaseWorkflow,
  releaseFileId: string,
  status: EvidenceItemStatus,
  targetPath: string,
  sha256: string | null,
  logicalPath: string,
): EvidenceItem {
  const failed = status === "failed";
  return {
    workflow_id: workflow.id,
    release_version_id: workflow.release_id ?? null,
    release_file_id: releaseFileId,
    status,
    target_path: targetPath,
    sha256,
    error_code: failed ? "CHECKSUM_MISMATCH" : null,
    error_message: failed ? `${logicalPath} did not match the bound manifest checksum.` : null,
  };
}

/** Hashes every bound file where it landed: release files first, then the project's managed files. */
async function gatherEvidence(
  context: EvidenceContext,
  sync: SyncResult,
  initialization: InitializationResult,
): Promise<Evidence> {
  const { workflow } = context;
  const items: EvidenceItem[] = [];
  const notes: string[] = [];
  const expected = new Set<string>();
  const reported = new Set<string>();

  for (const file of workflow.files ?? []) {
    expected.add(file.id);
    if (reported.has(file.id)) continue;
    reported.add(file.id);
    const synced = syncedFile(sync, workflow, file);
    const found =
      synced === undefined || synced.targetPath === ""
        ? null
        : await hashOrNone(() => context.managedFileSystem.sha256(synced.targetPath));
    const verified = sameDigest(found, file.sha256);
    if (!verified) notes.push(`Managed release file failed checksum verification: ${file.logical_path}.`);
    const status = verified ? (synced?.status === "installed" ? "installed" : "verified") : "failed";
    items.push(
      item(
        workflow,
        file.id,
        status,
        reportLocator(file.target_path_template, file.logical_path),
        found,
        file.logical_path,
      ),
    );
  }

  const succeeded = initialization.status === "succeeded";
  for (const file of initialization.plan.files) {
    if (!isManagedProjectFile(file.logicalPath, file.ownership)) continue;
    if (file.releaseFileId === null || file.releaseFileId === "") {
      notes.push(`Initialization manifest is missing release_file_id for ${file.logicalPath}.`);
      continue;
    }
    expected.add(file.releaseFileId);
    if (reported.has(file.releaseFileId)) continue;
    reported.add(file.releaseFileId);
    const found = await hashOrNone(() => context.projectFileSystem.sha256(file.targetPath));
    const verified = sameDigest(found, file.sha256);
    if (!verified) notes.push(`Initialization file failed checksum verification: ${file.logicalPath}.`);
    const written = file.status === "write" || file.status === "replace";
    const status = verified ? (succeeded && written ? "installed" : "verified") : "failed";
    items.push(item(workflow, file.releaseFileId, status, projectLocator(workflow, file), found, file.logicalPath));
  }
  return { items, notes, expected };
}

const count = (items: readonly EvidenceItem[], status: EvidenceItemStatus): number =>
  items.filter((entry) => entry.status === status).length;

/** Posts the items and finishes the run with the verdict; a failure on the way finishes it as failed. */
export async function reportEvidence(
  context: EvidenceContext,
  sync: SyncResult,
  initialization: InitializationResult,
): Promise<EvidenceOutcome> {
  try {
    const { items, notes, expected } = await gatherEvidence(context, sync, initialization);
    const valid =
      notes.length === 0 && items.length === expected.size && items.every((entry) => entry.status !== "failed");
    const syncFailed = sync.results.some((result) => result.status === "failed");
    const succeeded = initialization.status === "succeeded" && !syncFailed && valid;
    const code = valid
      ? reportableInitializationCode(initialization.errorCode, initialization.errorMessage)
      : "CHECKSUM_MISMATCH";
    const message = notes.length > 0 ? notes.join(" ") : (initialization.errorMessage ?? null);

    context.scopeTest();
    if (items.length > 0) await context.hub.postSyncItems(context.runId, items);
    context.scopeTest();
    await context.hub.patchSyncRun(context.runId, {
      status: succeeded ? "succeeded" : "failed",
      finished_at: context.now().toISOString(),
      error_code: code,
      error_message: hubText(context, message),
      diagnostics: {
        trigger: PROJECT_INITIALIZATION_TRIGGER,
        operation: PROJECT_INITIALIZATION_TRIGGER,
        workflow_slug: context.workflow.slug,
        project_scope: PROJECT_SCOPE,
        installed_files: count(items, "installed"),
        verified_files: count(items, "verified"),
        failed_files: count(items, "failed"),
        expected_release_files: expected.size,
        reported_release_files: items.length,
        evidence_valid: valid,
      },
    });

    if (succeeded) {
      return {
        enabled: true,
        status: "succeeded",
        errorCode: null,
        errorMessage: null,
        cloudRunStatus: "succeeded",
        evidenceValid: true,
      };
    }
    return {
      enabled: true,
      status: "failed",
      errorCode: valid ? code : EVIDENCE_INVALID,
      errorMessage: maskSecretValues(message ?? INITIALIZATION_FAILED_MESSAGE, context.variables),
      cloudRunStatus: "failed",
      evidenceValid: valid,
    };
  } catch (error) {
    context.scopeTest();
    return finishFailedRun(context, error);
  }
}

/** Finishes the run as failed with the error's redacted text; never throws but for the scope test. */
export async function finishFailedRun(context: EvidenceContext, error: unknown): Promise<EvidenceOutcome> {
  const message =
    hubText(context, errorDisplayText(error, INITIALIZATION_FAILED_MESSAGE)) ?? INITIALIZATION_FAILED_MESSAGE;
  context.scopeTest();
  try {
    await context.hub.patchSyncRun(context.runId, {
      status: "failed",
      finished_at: context.now().toISOString(),
      error_message: message,
      diagnostics: {
        trigger: PROJECT_INITIALIZATION_TRIGGER,
        operation: PROJECT_INITIALIZATION_TRIGGER,
        workflow_slug: context.workflow.slug,
        evidence_valid: false,
      },
    });
  } catch (patchError) {
    return {
      enabled: true,
      status: "failed",
      errorCode: RUN_PATCH_FAILED,
      errorMessage: `${message} Cloud failure reporting also failed: ${errorDisplayText(patchError)}`,
      cloudRunStatus: null,
      evidenceValid: false,
    };
  }
  return {
    enabled: true,
    status: "failed",
    errorCode: EVIDENCE_INVALID,
    errorMessage: message,
    cloudRunStatus: "failed",
    evidenceValid: false,
  };
}
