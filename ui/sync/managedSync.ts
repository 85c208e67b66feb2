// The managed file sync: brings the released files of every workflow of a
// manifest (skills, toolbox commands and their support files) onto this
// machine, and records what was installed in the version store.
//
// Per workflow, in manifest order and independently of the others: plan what
// must change (against the version record and the disk), download every
// changed file and check it against the manifest digest before the first
// write, write the files atomically (asking before each write whether the
// sync's scope still holds), then put the version record. Nothing here
// throws for a workflow's failure; it ends up in that workflow's result.

import { digest } from "../lib/digest";
import { CodedError, errorCode, errorDisplayText, messageOf } from "../lib/errors";
import type {
  FileStatus,
  InstalledFile,
  ManagedFileSystem,
  SyncMode,
  SyncResult,
  SyncResultStatus,
  VersionRecord,
  VersionStore,
  WorkflowFileResult,
  WorkflowResult,
} from "../local/types";
import type { DownloadProgress } from "../release/artifacts";
import { validateRelease, type ReleaseFile, type ReleaseManifest, type ReleaseWorkflow } from "../release/manifest";
import {
  expandTargetTemplate,
  managedTemplateRest,
  CLAUDE_CODE_SKILLS_PLACEHOLDER,
  CODEX_SKILLS_PLACEHOLDER,
  TOOLBOX_PLACEHOLDER,
  type ToolPaths,
} from "../release/targetTemplates";

/** A failure of the managed sync, with an upper-case `code`. */
export class SyncError extends CodedError {
  constructor(code: string, message: string) {
    super("SyncError", code, message);
  }
}

export type ChangeReason = "version" | "missing" | "tampered";

/** Downloads one artifact, reporting bytes received and the expected total. */
export type ManagedDownload = (url: string, onProgress?: DownloadProgress) => Promise<Uint8Array>;

export interface ManagedSyncOptions {
  fileSystem: ManagedFileSystem;
  versionStore: VersionStore;
  download: ManagedDownload;
  /** The tool folders, taken once by the caller. */
  paths: ToolPaths;
  /** Fraction done, 0 to 1. */
  onProgress?: (fraction: number) => void;
  /** Answers false once the sync's scope has changed; asked before every write. */
  canCommit?: () => boolean;
  mode?: SyncMode;
  /** ISO-8601 time of a commit; the current time by default. */
  now?: () => string;
}

export const INVALID_FILE_MODE = "INVALID_FILE_MODE";
export const UNSAFE_TARGET_PATH = "UNSAFE_TARGET_PATH";
export const CHECKSUM_MISMATCH = "CHECKSUM_MISMATCH";
export const SYNC_SCOPE_CHANGED = "SYNC_SCOPE_CHANGED";

const FILE_MODE = /^0?[0-7]{3}$/;

interface Change {
  file: ReleaseFile;
  targetPath: string;
  reason: ChangeReason;
}

interface Plan {
  workflow: ReleaseWorkflow;
  changes: Change[];
  error?: unknown;
}

interface StagedFile extends Change {
  bytes: Uint8Array;
}

/** A manifest mode and a recorded mode are equal; null and absent both mean "no mode". */
function sameMode(recorded: string | null | undefined, manifest: string | null | undefined): boolean {
  return (recorded ?? null) === (manifest ?? null);
}

function checkFileMode(file: ReleaseFile): void {
  const mode = file.file_mode;
  if (mode === undefined || mode === null) return;
  if (typeof mode !== "string" || !FILE_MODE.test(mode)) {
    throw new SyncError(
      INVALID_FILE_MODE,
      `${file.logical_path}: file_mode must be a 3-digit octal permission string, with optional leading 0.`,
    );
  }
}

/** Managed files go below one of the tool folders, never elsewhere. */
function checkTargetTemplate(file: ReleaseFile): void {
  const template = file.target_path_template;
  if (typeof template !== "string" || managedTemplateRest(template) === undefined) {
    throw new SyncError(
      UNSAFE_TARGET_PATH,
      `${String(file.logical_path)}: target_path_template must be ${CODEX_SKILLS_PLACEHOLDER}/, ${CLAUDE_CODE_SKILLS_PLACEHOLDER}/ or ${TOOLBOX_PLACEHOLDER}/ followed by a safe relative path.`,
    );
  }
}

async function planWorkflow(
  workflow: ReleaseWorkflow,
  record: VersionRecord | null,
  options: ManagedSyncOptions,
  deep: boolean,
): Promise<Change[]> {
  validateRelease(workflow);
  const files = workflow.files ?? [];
  for (const file of files) {
    checkFileMode(file);
    checkTargetTemplate(file);
  }
  const changes: Change[] = [];
  for (const file of files) {
    const recorded = record?.files?.find((entry) => entry.logicalPath === file.logical_path);
    const digestChanged =
      recorded === undefined || String(recorded.sha256).toLowerCase() !== String(file.sha256).toLowerCase();
    if (digestChanged || !sameMode(recorded.fileMode, file.file_mode)) {
      changes.push({
        file,
        targetPath: expandTargetTemplate(file.target_path_template, options.paths),
        reason: "version",
      });
      continue;
    }
    const targetPath = expandTargetTemplate(file.target_path_template, options.paths);
    if (!(await options.fileSystem.exists(targetPath))) {
      changes.push({ file, targetPath, reason: "missing" });
      continue;
    }
    if (deep) {
      const actual = await options.fileSystem.sha256(targetPath);
      if (actual === null || actual.toLowerCase() !== String(file.sha256).toLowerCase()) {
        changes.push({ file, targetPath, reason: "tampered" });
      }
    }
  }
  return changes;
}

function installedFile(file: ReleaseFile, targetPath: string): InstalledFile {
  const installed: InstalledFile = {
    logicalPath: file.logical_path,
    targetPath,
    sha256: file.sha256,
    sizeBytes: file.size_bytes,
  };
  if (file.file_mode !== undefined && file.file_mode !== null) installed.fileMode = file.file_mode;
  return installed;
}

/** Every release file with its expanded target; throws the expansion error. */
function installedFiles(workflow: ReleaseWorkflow, paths: ToolPaths): InstalledFile[] {
  return (workflow.files ?? []).map((file) =>
    installedFile(file, expandTargetTemplate(file.target_path_template, paths)),
  );
}

function releaseFileIdOf(workflow: ReleaseWorkflow, logicalPath: string): string | null {
  return (workflow.files ?? []).find((file) => file.logical_path === logicalPath)?.id ?? null;
}

function withStatus(
  workflow: ReleaseWorkflow,
  files: InstalledFile[],
  status: (file: InstalledFile) => FileStatus,
): WorkflowFileResult[] {
  return files.map((file) => ({
    ...file,
    releaseFileId: releaseFileIdOf(workflow, file.logicalPath),
    status: status(file),
  }));
}

function failedResult(
  workflow: ReleaseWorkflow,
  files: InstalledFile[],
  error: unknown,
  fallbackCode: string,
  fallbackMessage: string,
): WorkflowResult {
  const code = error instanceof SyncError ? error.code : (errorCode(error) ?? fallbackCode);
  return {
    workflowSlug: workflow.slug,
    workflowVersion: workflow.version,
    releaseId: workflow.release_id ?? null,
    status: "failed",
    errorCode: code,
    errorMessage: errorDisplayText(error, fallbackMessage),
    files: withStatus(workflow, files, () => "failed"),
  };
}

/** A failure text that is only the system's description: "File exists (os error 17)". */
const SYSTEM_TEXT_ONLY = /^[^:]+ \(os error -?\d+\)$/;

/**
 * A write failure that carries only the system's text names the workflow and
 * the file it was writing before that text, which stays unchanged; any other
 * failure already says what failed and is passed on as it is.
 */
function withWriteContext(error: unknown, workflow: ReleaseWorkflow, targetPath: string): unknown {
  const message = messageOf(error);
  if (!SYSTEM_TEXT_ONLY.test(message)) return error;
  return new SyncError(
    errorCode(error) ?? "SYNC_FAILED",
    `Could not write ${targetPath} for ${workflow.name}: ${message}`,
  );
}

function overallStatus(results: readonly WorkflowResult[]): SyncResultStatus {
  const synced = results.some((result) => result.status === "synced");
  if (results.some((result) => result.status === "failed")) return synced ? "partial" : "failed";
  return synced ? "succeeded" : "unchanged";
}

function skillVersionsOf(workflow: ReleaseWorkflow): Record<string, string> {
  const versions: Record<string, string> = {};
  for (const skill of workflow.skills ?? []) versions[skill.slug] = skill.version;
  return versions;
}

/** Brings the managed files of every workflow in the manifest up to date. */
export async function runManagedSync(manifest: ReleaseManifest, options: ManagedSyncOptions): Promise<SyncResult> {
  const mode: SyncMode = options.mode ?? "shallow";
  const canCommit = options.canCommit ?? (() => true);
  const now = options.now ?? (() => new Date().toISOString());
  const report = (fraction: number): void => options.onProgress?.(fraction);
  const workflows = manifest.workflows ?? [];

  // Every record first, one after another; a record that cannot be read fails its workflow's planning.
  const records: { record: VersionRecord | null; error?: unknown }[] = [];
  for (const workflow of workflows) {
    try {
      records.push({ record: await options.versionStore.get(workflow.slug) });
    } catch (error) {
      records.push({ record: null, error });
    }
  }

  const plans: Plan[] = [];
  for (const [index, workflow] of workflows.entries()) {
    const read = records[index]!;
    if (read.error !== undefined) {
      plans.push({ workflow, changes: [], error: read.error });
      continue;
    }
    try {
      plans.push({ workflow, changes: await planWorkflow(workflow, read.record, options, mode === "deep") });
    } catch (error) {
      plans.push({ workflow, changes: [], error });
    }
  }

  const total = plans.reduce(
    (sum, plan) => sum + plan.changes.reduce((bytes, change) => bytes + (Number(change.file.size_bytes) || 0), 0),
    0,
  );
  const fraction = (bytes: number): number => (total === 0 ? 1 : bytes / total);
  report(0);

  let bytesDone = 0;
  let repaired = 0;
  const results: WorkflowResult[] = [];
  for (const plan of plans) {
    const { workflow } = plan;
    let files: InstalledFile[] = [];
    let expansionError: unknown;
    try {
      files = installedFiles(workflow, options.paths);
    } catch (error) {
      expansionError = error;
    }

    if (plan.error !== undefined) {
      results.push(failedResult(workflow, files, plan.error, "SYNC_PLAN_FAILED", "Sync planning failed."));
      continue;
    }
    if (plan.changes.length === 0) {
      results.push({
        workflowSlug: workflow.slug,
        workflowVersion: workflow.version,
        releaseId: workflow.release_id ?? null,
        status: "unchanged",
        files: withStatus(workflow, files, () => "unchanged"),
      });
      continue;
    }

    try {
      if (expansionError !== undefined) throw expansionError;
      // A sync whose scope already changed would only download to throw the bytes away.
      if (!canCommit()) {
        throw new SyncError(SYNC_SCOPE_CHANGED, "Sync scope changed before local files could be committed.");
      }
      const staged: StagedFile[] = [];
      for (const change of plan.changes) {
        const size = Number(change.file.size_bytes) || 0;
        const before = bytesDone;
        const bytes = await options.download(change.file.download_url, (received) => {
          report(fraction(before + Math.min(Math.max(received, 0), size)));
        });
        const actual = await digest(bytes);
        if (actual !== String(change.file.sha256).toLowerCase()) {
          throw new SyncError(
            CHECKSUM_MISMATCH,
            `${change.file.logical_path}: expected ${String(change.file.sha256).slice(0, 12)}…, got ${actual.slice(0, 12)}…`,
          );
        }
        staged.push({ ...change, bytes });
        bytesDone += size;
        report(fraction(bytesDone));
      }

      for (const file of staged) {
        if (!canCommit()) {
          throw new SyncError(SYNC_SCOPE_CHANGED, "Sync scope changed before local files could be committed.");
        }
        try {
          await options.fileSystem.atomicWrite(file.targetPath, file.bytes, file.file.file_mode ?? undefined);
        } catch (error) {
          throw withWriteContext(error, workflow, file.targetPath);
        }
      }

      if (!canCommit()) {
        throw new SyncError(SYNC_SCOPE_CHANGED, "Sync scope changed before the version record could be committed.");
      }
      await options.versionStore.put({
        workflowSlug: workflow.slug,
        workflowVersion: workflow.version,
        releaseId: workflow.release_id ?? null,
        skillVersions: skillVersionsOf(workflow),
        files,
        updatedAt: now(),
      });
      repaired += staged.filter((file) => file.reason !== "version").length;
      const written = new Set(staged.map((file) => file.file.logical_path));
      results.push({
        workflowSlug: workflow.slug,
        workflowVersion: workflow.version,
        releaseId: workflow.release_id ?? null,
        status: "synced",
        files: withStatus(workflow, files, (file) => (written.has(file.logicalPath) ? "installed" : "unchanged")),
      });
    } catch (error) {
      results.push(failedResult(workflow, files, error, "SYNC_FAILED", "Sync failed."));
    }
  }

  return { status: overallStatus(results), results, repaired, trigger: mode };
}
