// Project template maintenance: bringing an initialized project up to the
// current release of its workflow without touching what the customer owns.
//
// File by file it compares three digests: the release's, the one recorded
// when the client last delivered the file, and the one on disk. Only files
// the customer left untouched are replaced, missing managed files are
// restored, and while any managed file has local changes (or is not in the
// record, or is protected) nothing at all is written and the recorded
// version stays. Customer files and project data folders are never read.
// Every write is conditional on the digest seen when planning, so an edit
// made meanwhile makes the write fail instead of being overwritten.

import { digest } from "../lib/digest";
import { CodedError, messageOf } from "../lib/errors";
import { decodeUtf8 } from "../lib/utf8";
import type { ProjectFileOperations, ProjectInstanceFile, ProjectInstanceRecord, WriteResult } from "../local/types";
import {
  seedFileList,
  validateRelease,
  type ReleaseManifest,
  type ReleaseWorkflow,
  type SeedFile,
} from "../release/manifest";
import { assertStrictlyContained } from "../release/pathRules";
import { assertProjectFolder, joinProjectPath, pathArea } from "./projectPaths";

export type MaintenanceMode = "sync" | "repair";
export type MaintenanceFileStatus =
  "current" | "missing" | "new" | "outdated" | "changed" | "unknown_existing" | "protected";
export type MaintenanceAction = "none" | "write" | "replace" | "skip";

export const MAINTENANCE_LOG_PATH = "runtime/vornix-template.log";
export const PROTECTED_DIRECTORIES: ReadonlySet<string> = new Set([
  "inputs",
  "research",
  "drafts",
  "assets",
  "outputs",
  "publish",
  "logs",
]);

export const REASONS = {
  customer: "Customer-owned files are never inspected or maintained automatically.",
  workspace: "Workspace business data is never inspected or maintained automatically.",
  runtime: "Runtime state is not a release-managed file.",
  managedMismatch: "Vornix-managed path has mismatched ownership metadata and is protected.",
  legacyUnmanaged: "Legacy paths require explicit managed ownership before maintenance.",
  protectedDirectory: "Project input/output directories are never overwritten.",
  current: "File matches the current template.",
  restorable: "Managed template file is missing and can be restored.",
  notRecreated: "Non-managed template file is missing and will not be recreated automatically.",
  outdated: "Clean managed file can be updated to the current template.",
  changed: "Changed managed file requires explicit customization migration before update.",
  unknownExisting: "Existing file is not in the project record, so it will not be overwritten automatically.",
} as const;

export interface MaintenanceFilePlan extends Pick<
  ProjectInstanceFile,
  "logicalPath" | "targetPath" | "sha256" | "sizeBytes" | "ownership" | "fileRole"
> {
  overwritePolicy: string;
  installedSha256: string | null;
  actualSha256: string | null;
  status: MaintenanceFileStatus;
  action: MaintenanceAction;
  migrationRequired: boolean;
  reason: string;
}

export interface MaintenanceSummary {
  total: number;
  current: number;
  writable: number;
  skipped: number;
  missing: number;
  changed: number;
  outdated: number;
  protected: number;
  unknownExisting: number;
  migrationRequired: number;
}

export type MaintenancePlanStatus = "empty" | "needs_sync" | "attention" | "current";

export interface MaintenancePlan {
  mode: MaintenanceMode;
  workflowSlug: string;
  installedVersion: string;
  targetVersion: string;
  installedReleaseId: string | null;
  targetReleaseId: string | null;
  versionChanged: boolean;
  files: MaintenanceFilePlan[];
  summary: MaintenanceSummary;
  status: MaintenancePlanStatus;
}

export interface WrittenFile extends MaintenanceFilePlan {
  writeResult: WriteResult;
}

export interface MaintenanceResult {
  status: "succeeded" | "failed";
  plan: MaintenancePlan | null;
  recordChanged: boolean;
  writtenFiles: WrittenFile[];
  skippedFiles: MaintenanceFilePlan[];
  record?: ProjectInstanceRecord;
  logPath?: string;
  errorMessage?: string;
}

/** The project file operations maintenance uses (a project file system of the local backend). */
export type MaintenanceFileSystem = Pick<
  ProjectFileOperations,
  "sha256" | "readText" | "atomicWrite" | "atomicWriteIfSha256"
>;

export type Download = (url: string) => Promise<Uint8Array>;

export interface MaintenanceOptions {
  fs: MaintenanceFileSystem;
  download: Download;
  /** Asked before the commit, before each write and before the record is built. */
  commitTest?: () => boolean;
  now?: () => Date;
}

/** A maintenance failure; `code` is upper-case and, where the message has a code prefix, equals it. */
export class TemplateMaintenanceError extends CodedError {
  constructor(code: string, message: string) {
    super("TemplateMaintenanceError", code, message);
  }
}

function fail(code: string, message: string): never {
  throw new TemplateMaintenanceError(code, message);
}

// ---------------------------------------------------------------------------
// Planning

/** Managed by place ("AGENTS.md", "vornix/"), or a legacy path the release marks managed. */
export function isManagedProjectFile(logicalPath: string, ownership: string): boolean {
  const area = pathArea(logicalPath);
  return area === "managed" || (area === "legacy" && ownership === "managed");
}

function isManagedInstruction(file: Pick<MaintenanceFilePlan, "logicalPath" | "ownership" | "fileRole">): boolean {
  return isManagedProjectFile(file.logicalPath, file.ownership) && file.fileRole === "instruction";
}

/** The reason a file is not inspected at all, or null when it may be. */
function protectionReason(logicalPath: string, ownership: string): string | null {
  const area = pathArea(logicalPath);
  if (area === "customer") return REASONS.customer;
  if (area === "workspace") return REASONS.workspace;
  if (area === "runtime") return REASONS.runtime;
  if (area === "managed" && ownership !== "managed") return REASONS.managedMismatch;
  if (area === "legacy" && ownership !== "managed") return REASONS.legacyUnmanaged;
  const first = (logicalPath.split("/")[0] ?? "").toLowerCase();
  if (PROTECTED_DIRECTORIES.has(first)) return REASONS.protectedDirectory;
  return null;
}

function lower(value: string | null | undefined): string | null {
  return typeof value === "string" ? value.toLowerCase() : null;
}

function entryFor(record: ProjectInstanceRecord, logicalPath: string): ProjectInstanceFile | undefined {
  return record.files.find((entry) => entry.logicalPath === logicalPath);
}

type Verdict = Pick<MaintenanceFilePlan, "status" | "action" | "reason">;

function classify(
  actual: string | null,
  release: string,
  installed: string | null,
  listed: boolean,
  ownership: string,
): Verdict {
  if (actual === release) return { status: "current", action: "none", reason: REASONS.current };
  if (actual === null) {
    const status = listed ? "missing" : "new";
    return ownership === "managed"
      ? { status, action: "write", reason: REASONS.restorable }
      : { status, action: "skip", reason: REASONS.notRecreated };
  }
  if (installed !== null) {
    return actual === installed && installed !== release
      ? { status: "outdated", action: "replace", reason: REASONS.outdated }
      : { status: "changed", action: "skip", reason: REASONS.changed };
  }
  return { status: "unknown_existing", action: "skip", reason: REASONS.unknownExisting };
}

function summarize(files: readonly MaintenanceFilePlan[]): MaintenanceSummary {
  const count = (test: (file: MaintenanceFilePlan) => boolean): number => files.filter(test).length;
  return {
    total: files.length,
    current: count((file) => file.status === "current"),
    writable: count((file) => file.action === "write" || file.action === "replace"),
    skipped: count((file) => file.action === "skip"),
    missing: count((file) => file.status === "missing" || file.status === "new"),
    changed: count((file) => file.status === "changed"),
    outdated: count((file) => file.status === "outdated"),
    protected: count((file) => file.status === "protected"),
    unknownExisting: count((file) => file.status === "unknown_existing"),
    migrationRequired: count((file) => file.migrationRequired),
  };
}

/** Compares release, record and disk, file by file; protected files are never read. */
export async function planMaintenance(
  workflow: ReleaseWorkflow,
  record: ProjectInstanceRecord,
  fs: Pick<MaintenanceFileSystem, "sha256">,
  mode: MaintenanceMode = "sync",
): Promise<MaintenancePlan> {
  validateRelease(workflow);
  const files: MaintenanceFilePlan[] = [];
  for (const { file, logicalPath } of seedFileList(workflow)) {
    const entry = entryFor(record, logicalPath);
    const ownership = file.ownership ?? "unknown";
    const release = file.sha256.toLowerCase();
    const installedSha256 = lower(entry?.sha256);
    const base = {
      logicalPath,
      targetPath: joinProjectPath(record.projectRoot, logicalPath),
      sha256: release,
      sizeBytes: file.size_bytes ?? null,
      ownership,
      fileRole: file.file_role ?? "project_seed",
      overwritePolicy: file.overwrite_policy ?? "skip_if_exists",
      installedSha256,
    };
    const protectedBecause = protectionReason(logicalPath, ownership);
    if (protectedBecause !== null) {
      files.push({
        ...base,
        actualSha256: null,
        status: "protected",
        action: "skip",
        migrationRequired: false,
        reason: protectedBecause,
      });
      continue;
    }
    const actualSha256 = lower(await fs.sha256(base.targetPath));
    const verdict = classify(actualSha256, release, installedSha256, entry !== undefined, ownership);
    files.push({ ...base, actualSha256, ...verdict, migrationRequired: verdict.status === "changed" });
  }
  const summary = summarize(files);
  const installedReleaseId = record.releaseId ?? null;
  const targetReleaseId = workflow.release_id ?? null;
  const versionChanged = record.workflowVersion !== workflow.version || installedReleaseId !== targetReleaseId;
  let status: MaintenancePlanStatus;
  if (files.length === 0) status = "empty";
  else if (summary.writable > 0 || versionChanged) status = "needs_sync";
  else if (summary.skipped > 0) status = "attention";
  else status = "current";
  return {
    mode,
    workflowSlug: workflow.slug,
    installedVersion: record.workflowVersion,
    targetVersion: workflow.version,
    installedReleaseId,
    targetReleaseId,
    versionChanged,
    files,
    summary,
    status,
  };
}

/** Managed files held back (changed, unknown or protected): nothing may be written while any exists. */
export function pendingManagedFiles(plan: MaintenancePlan): MaintenanceFilePlan[] {
  return plan.files.filter((file) => file.action === "skip" && isManagedProjectFile(file.logicalPath, file.ownership));
}

// ---------------------------------------------------------------------------
// The maintenance log

function pathList(paths: readonly string[]): string {
  return paths.length === 0 ? "none" : paths.slice(0, 6).join(", ");
}

function transition(installed: string, target: string, changed: boolean): string {
  return changed ? `${installed} -> ${target}` : target;
}

/** One line of "runtime/vornix-template.log" (without the line break). */
export function maintenanceLogLine(plan: MaintenancePlan, time: string, writtenPaths: readonly string[]): string {
  const skipped = plan.files.filter((file) => file.action === "skip" && file.status !== "current");
  return [
    `[${time}] template ${plan.mode}`,
    `workflow=${plan.workflowSlug}`,
    `version=${transition(plan.installedVersion, plan.targetVersion, plan.versionChanged)}`,
    `release=${transition(plan.installedReleaseId ?? "none", plan.targetReleaseId ?? "none", plan.versionChanged)}`,
    `written=${writtenPaths.length} (${pathList(writtenPaths)})`,
    `skipped=${skipped.length} (${pathList(skipped.map((file) => file.logicalPath))})`,
  ].join("; ");
}

async function appendLogLine(fs: MaintenanceFileSystem, projectRoot: string, line: string): Promise<string> {
  if (pathArea(MAINTENANCE_LOG_PATH) !== "runtime") {
    fail("PROJECT_MAINTENANCE_LOG_OUTSIDE_RUNTIME", "Project maintenance log must stay in runtime state.");
  }
  const logPath = joinProjectPath(projectRoot, MAINTENANCE_LOG_PATH);
  let text = (await fs.readText(logPath)) ?? "";
  if (text !== "" && !text.endsWith("\n")) text += "\n";
  await fs.atomicWrite(logPath, new TextEncoder().encode(`${text}${line}\n`));
  return logPath;
}

// ---------------------------------------------------------------------------
// Applying

function sameInspection(a: MaintenanceFilePlan, b: MaintenanceFilePlan | undefined): boolean {
  return (
    b !== undefined &&
    a.targetPath === b.targetPath &&
    a.installedSha256 === b.installedSha256 &&
    a.actualSha256 === b.actualSha256 &&
    a.status === b.status &&
    a.action === b.action
  );
}

interface RecordInputs {
  record: ProjectInstanceRecord;
  workflow: ReleaseWorkflow;
  plan: MaintenancePlan;
  written: ReadonlySet<string>;
  texts: ReadonlyMap<string, string>;
  advanceVersion: boolean;
  time: string;
  /** After a failure the record keeps what it can; it never fails for a missing base. */
  lenient: boolean;
}

async function buildRecord(inputs: RecordInputs): Promise<ProjectInstanceRecord> {
  const { record, plan, written, texts } = inputs;
  const entries = new Map(record.files.map((entry) => [entry.logicalPath, entry]));
  for (const file of plan.files) {
    if (file.status !== "current" && !written.has(file.logicalPath)) continue;
    const previous = entries.get(file.logicalPath);
    const entry: ProjectInstanceFile = {
      releaseFileId: null,
      logicalPath: file.logicalPath,
      targetPath: file.targetPath,
      sha256: file.sha256,
      sizeBytes: file.sizeBytes,
      ownership: file.ownership,
      fileRole: file.fileRole,
    };
    if (isManagedInstruction(file)) {
      const downloaded = texts.get(file.logicalPath);
      const recordedMatches = previous !== undefined && lower(previous.sha256) === file.sha256;
      if (downloaded !== undefined) entry.baseText = downloaded;
      else if (recordedMatches && previous.baseText !== undefined) entry.baseText = previous.baseText;
      else if (inputs.lenient) {
        if (previous?.baseText !== undefined) entry.baseText = previous.baseText;
      } else fail("MANAGED_BASE_MISSING", `MANAGED_BASE_MISSING: ${file.logicalPath} has no verified retained base.`);
    }
    entries.set(file.logicalPath, entry);
  }
  const files = [...entries.values()].sort((a, b) =>
    a.logicalPath < b.logicalPath ? -1 : a.logicalPath > b.logicalPath ? 1 : 0,
  );
  return {
    ...record,
    workflowVersion: inputs.advanceVersion ? inputs.workflow.version : record.workflowVersion,
    releaseId: inputs.advanceVersion ? (inputs.workflow.release_id ?? null) : record.releaseId,
    files,
    updatedAt: inputs.time,
  };
}

const MAINTENANCE_FAILED_MESSAGE = "Project template maintenance failed.";

/** Brings one project up to its workflow's current release; never throws, failures are results. */
export async function applyMaintenance(
  workflow: ReleaseWorkflow,
  record: ProjectInstanceRecord,
  options: MaintenanceOptions,
  mode: MaintenanceMode = "sync",
): Promise<MaintenanceResult> {
  const { fs } = options;
  const now = options.now ?? (() => new Date());
  const commitTest = options.commitTest ?? (() => true);
  const requireCurrent = (): void => {
    if (!commitTest())
      fail("SYNC_SCOPE_CHANGED", "SYNC_SCOPE_CHANGED: Managed project delivery scope changed before commit.");
  };

  let plan: MaintenancePlan | null = null;
  const writtenFiles: WrittenFile[] = [];
  const texts = new Map<string, string>();
  try {
    plan = await planMaintenance(workflow, record, fs, mode);
    const firstPlan = plan;
    const pending = pendingManagedFiles(firstPlan).length > 0;
    const toWrite = pending
      ? []
      : firstPlan.files.filter((file) => file.action === "write" || file.action === "replace");
    // Current managed instructions whose retained base is not verified get their bytes fetched again.
    const baseRefresh: MaintenanceFilePlan[] = [];
    for (const file of firstPlan.files) {
      if (!isManagedInstruction(file) || file.status !== "current") continue;
      const entry = entryFor(record, file.logicalPath);
      const verified =
        entry !== undefined &&
        lower(entry.sha256) === file.sha256 &&
        entry.baseText !== undefined &&
        (await digest(entry.baseText)) === file.sha256;
      if (!verified) baseRefresh.push(file);
    }

    const seeds = new Map<string, SeedFile>(seedFileList(workflow).map(({ file, logicalPath }) => [logicalPath, file]));
    const bytesByPath = new Map<string, Uint8Array>();
    for (const file of [...toWrite, ...baseRefresh]) {
      if (bytesByPath.has(file.logicalPath)) continue;
      const seed = seeds.get(file.logicalPath);
      if (seed === undefined) {
        fail("PROJECT_TEMPLATE_FILE_MISSING", `Project template file is missing from manifest: ${file.logicalPath}`);
      }
      const bytes = await options.download(seed.download_url);
      const actual = await digest(bytes);
      if (actual !== file.sha256) {
        fail(
          "CHECKSUM_MISMATCH",
          `${file.logicalPath}: expected ${file.sha256.slice(0, 12)}..., got ${actual.slice(0, 12)}...`,
        );
      }
      if (isManagedInstruction(file)) {
        const text = decodeUtf8(bytes);
        if (text === null) {
          fail(
            "MANAGED_BASE_INVALID_UTF8",
            `MANAGED_BASE_INVALID_UTF8: ${file.logicalPath} is not a UTF-8 instruction file.`,
          );
        }
        texts.set(file.logicalPath, text);
      }
      bytesByPath.set(file.logicalPath, bytes);
    }

    requireCurrent();
    if (toWrite.length > 0) {
      const again = await planMaintenance(workflow, record, fs, mode);
      for (const file of firstPlan.files) {
        if (!isManagedProjectFile(file.logicalPath, file.ownership)) continue;
        const recheck = again.files.find((other) => other.logicalPath === file.logicalPath);
        if (!sameInspection(file, recheck)) {
          fail(
            "MANAGED_FILE_CHANGED_DURING_UPDATE",
            `MANAGED_FILE_CHANGED_DURING_UPDATE: ${file.logicalPath} changed while the release was downloading.`,
          );
        }
      }
    }
    for (const file of toWrite) {
      const bytes = bytesByPath.get(file.logicalPath);
      if (bytes === undefined)
        fail("PROJECT_TEMPLATE_NOT_STAGED", `Project template file was not staged: ${file.logicalPath}`);
      requireCurrent();
      const writeResult = await fs.atomicWriteIfSha256(file.targetPath, bytes, file.actualSha256);
      writtenFiles.push({ ...file, writeResult });
    }

    const time = now().toISOString();
    const skippedFiles = firstPlan.files.filter((file) => file.action === "skip");
    let logPath: string | undefined;
    // Protected files are skipped on every run; only a real change earns a line.
    const heldBack = skippedFiles.some((file) => file.status !== "protected");
    if (writtenFiles.length > 0 || firstPlan.versionChanged || heldBack) {
      requireCurrent();
      const line = maintenanceLogLine(
        firstPlan,
        time,
        writtenFiles.map((file) => file.logicalPath),
      );
      logPath = await appendLogLine(fs, record.projectRoot, line);
    }

    requireCurrent();
    const newRecord = await buildRecord({
      record,
      workflow,
      plan: firstPlan,
      written: new Set(writtenFiles.map((file) => file.logicalPath)),
      texts,
      advanceVersion: !pending,
      time,
      lenient: false,
    });
    const staleDigest = firstPlan.files.some(
      (file) => file.status === "current" && lower(entryFor(record, file.logicalPath)?.sha256) !== file.sha256,
    );
    const recordChanged =
      writtenFiles.length > 0 || (firstPlan.versionChanged && !pending) || baseRefresh.length > 0 || staleDigest;
    const result: MaintenanceResult = {
      status: "succeeded",
      plan: firstPlan,
      recordChanged,
      writtenFiles,
      skippedFiles,
      record: newRecord,
    };
    if (logPath !== undefined) result.logPath = logPath;
    return result;
  } catch (error) {
    const result: MaintenanceResult = {
      status: "failed",
      plan,
      recordChanged: false,
      writtenFiles,
      skippedFiles: plan?.files.filter((file) => file.action === "skip") ?? [],
      errorMessage: messageOf(error, MAINTENANCE_FAILED_MESSAGE),
    };
    if (writtenFiles.length > 0 && plan !== null) {
      // What was written is on disk: the caller persists it, with the old version.
      result.record = await buildRecord({
        record,
        workflow,
        plan,
        written: new Set(writtenFiles.map((file) => file.logicalPath)),
        texts,
        advanceVersion: false,
        time: now().toISOString(),
        lenient: true,
      });
      result.recordChanged = true;
    }
    return result;
  }
}

// ---------------------------------------------------------------------------
// Delivery to every initialized project after a full sync

export type ProjectDeliveryOutcome = "updated" | "current" | "migration_required" | "failed";

export interface ProjectDeliveryResult {
  recordId: string;
  workflowSlug: string;
  projectRoot: string;
  outcome: ProjectDeliveryOutcome;
  result?: MaintenanceResult;
  errorMessage?: string;
}

/** A project left alone because its recorded folder breaks the project path rules. */
export interface SkippedProject {
  recordId: string;
  workflowSlug: string;
  projectRoot: string;
  /** The broken rule's message. */
  reason: string;
}

export interface DeliveryCounters {
  checked: number;
  updated: number;
  migrationRequired: number;
  failed: number;
  /** Neither checked nor failed: their folders break the project path rules. */
  skipped: SkippedProject[];
}

export interface DeliveryReport extends DeliveryCounters {
  /** One entry per checked project, in the order checked. */
  projects: ProjectDeliveryResult[];
  /** True when the currency test stopped delivery early. */
  stopped: boolean;
}

export interface DeliveryOptions {
  /** The projects root in force. */
  projectsRoot: string;
  /**
   * The project file system confined to a root: the projects root for a
   * folder inside it, else the recorded folder itself (a record kept from
   * an earlier projects root).
   */
  fileSystem: (root: string) => MaintenanceFileSystem;
  download: Download;
  /** Persists a changed record (the project instance store's `upsert`). */
  persist: (record: ProjectInstanceRecord) => Promise<unknown>;
  /** The sync's scope test; delivery stops as soon as it answers false. */
  isCurrent: () => boolean;
  now?: () => Date;
}

function isInside(projectsRoot: string, folder: string): boolean {
  try {
    assertStrictlyContained(projectsRoot, folder);
    return true;
  } catch {
    return false;
  }
}

/**
 * Runs maintenance (mode "sync") for each initialized project of the
 * manifest's organization whose workflow is in the manifest with an
 * initialization contract, in the given (store) order, each under its own
 * recorded folder. A folder that breaks the project path rules is skipped
 * and listed, not counted as failed.
 */
export async function deliverToInitializedProjects(
  manifest: Pick<ReleaseManifest, "organization" | "workflows">,
  records: readonly ProjectInstanceRecord[],
  options: DeliveryOptions,
): Promise<DeliveryReport> {
  const report: DeliveryReport = {
    checked: 0,
    updated: 0,
    migrationRequired: 0,
    failed: 0,
    skipped: [],
    projects: [],
    stopped: false,
  };
  const stop = (): DeliveryReport => ({ ...report, stopped: true });
  for (const record of records) {
    if (!options.isCurrent()) return stop();
    if (record.organizationId !== manifest.organization.id) continue;
    const workflow = manifest.workflows.find((candidate) => candidate.slug === record.workflowSlug);
    if (workflow === undefined || workflow.initialization === null || workflow.initialization === undefined) continue;
    try {
      assertProjectFolder(record.projectRoot);
    } catch (error) {
      report.skipped.push({
        recordId: record.id,
        workflowSlug: record.workflowSlug,
        projectRoot: record.projectRoot,
        reason: messageOf(error, MAINTENANCE_FAILED_MESSAGE),
      });
      continue;
    }
    const fs = options.fileSystem(
      isInside(options.projectsRoot, record.projectRoot) ? options.projectsRoot : record.projectRoot,
    );
    report.checked += 1;
    const entry: ProjectDeliveryResult = {
      recordId: record.id,
      workflowSlug: record.workflowSlug,
      projectRoot: record.projectRoot,
      outcome: "current",
    };
    report.projects.push(entry);
    try {
      const maintenanceOptions: MaintenanceOptions = {
        fs,
        download: options.download,
        commitTest: options.isCurrent,
      };
      if (options.now !== undefined) maintenanceOptions.now = options.now;
      const result = await applyMaintenance(workflow, record, maintenanceOptions, "sync");
      entry.result = result;
      if (!options.isCurrent()) return stop();
      if (result.recordChanged && result.record !== undefined) await options.persist(result.record);
      // The plan the maintenance acted on; planning again would only read every file once more.
      const { plan } = result;
      if (result.status !== "succeeded" || plan === null) {
        entry.outcome = "failed";
        if (result.errorMessage !== undefined) entry.errorMessage = result.errorMessage;
      } else if (plan.summary.migrationRequired > 0) entry.outcome = "migration_required";
      else if (pendingManagedFiles(plan).length > 0) entry.outcome = "failed";
      else if (result.recordChanged) entry.outcome = "updated";
    } catch (error) {
      entry.outcome = "failed";
      entry.errorMessage = messageOf(error, MAINTENANCE_FAILED_MESSAGE);
    }
    if (entry.outcome === "failed") report.failed += 1;
    else if (entry.outcome === "migration_required") report.migrationRequired += 1;
    else if (entry.outcome === "updated") report.updated += 1;
  }
  return report;
}
