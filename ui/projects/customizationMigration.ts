// Customization migration: carrying a customer's edits of a managed
// instruction file over to a new release, one file at a time.
//
// The local Codex agent compares the base delivered before, the customized
// file and the new base, and answers the customer's additions; they are
// appended as customer blocks to customer-owned files, the customized bytes
// are kept create-only under the project's runtime area, and only then is
// the new base installed, conditionally on the customized digest, so an
// edit made meanwhile is never overwritten. Nothing here persists the
// record: the caller stores it after each file.

import { digest } from "../lib/digest";
import { CodedError } from "../lib/errors";
import { decodeUtf8 } from "../lib/utf8";
import type {
  CustomerBlockDestination,
  CustomerBlockResult,
  ManagedMigrationOutput,
  ManagedMigrationRequest,
  ProjectInstanceFile,
  ProjectInstanceRecord,
  WriteResult,
} from "../local/types";
import { seedFileList, type ReleaseWorkflow } from "../release/manifest";
import { joinProjectPath, pathArea } from "./projectPaths";
import {
  applyMaintenance,
  planMaintenance,
  type Download,
  type MaintenanceFileSystem,
  type MaintenanceResult,
} from "./templateMaintenance";

export const CUSTOM_INSTRUCTIONS_DESTINATION: CustomerBlockDestination = "customer/custom-instructions.md";
export const CONFIGURATION_DESTINATION: CustomerBlockDestination = "customer/configuration.md";
/** Where the customized bytes are kept before the new base replaces them. */
export const MIGRATION_BACKUP_DIRECTORY = "runtime/migration-backups";

export const MIGRATION_MESSAGES = {
  notManagedInstruction: "Customization migration is limited to recorded Vornix-managed instruction files.",
  protectedArea: "Customization migration cannot inspect customer, workspace, or runtime paths.",
  noRetainedBase:
    "This installation does not retain the previous managed base. A Cloud old-base artifact is required before this customization can be migrated safely.",
  baseMismatch:
    "The retained managed base does not match its installed checksum. A Cloud old-base artifact is required before migration can continue.",
  notCustomized: "The managed instruction no longer has the expected local customization.",
  missingFromRelease: "The new managed instruction is missing from the release manifest.",
  checksum: "The new managed instruction failed checksum verification.",
  invalidUtf8: "The new managed base is not valid UTF-8 text.",
  localMissing: "The locally customized managed instruction is missing.",
  changedWhilePreparing: "The managed instruction changed while migration was preparing.",
  changedDuringMigration: "The managed instruction changed during migration; the new base was not installed.",
  backupFailed: "The customized managed instruction could not be kept before the new base was installed.",
} as const;

/** A refusal or failure of customization migration; it leaves the customized file as it was. */
export class CustomizationMigrationError extends CodedError {
  constructor(code: string, message: string) {
    super("CustomizationMigrationError", code, message);
  }
}

function refuse(code: string, message: string): never {
  throw new CustomizationMigrationError(code, message);
}

export type MigrateOperation = (request: ManagedMigrationRequest) => Promise<ManagedMigrationOutput>;
export type AppendOperation = (
  projectRoot: string,
  destination: CustomerBlockDestination,
  migrationId: string,
  content: string,
) => Promise<CustomerBlockResult>;

export interface MigrationOptions {
  fs: MaintenanceFileSystem;
  download: Download;
  migrate: MigrateOperation;
  append: AppendOperation;
}

export interface MigrationResult {
  record: ProjectInstanceRecord;
  output: ManagedMigrationOutput;
  /** `targetPath` answers of the appends, in the order written. */
  customerFiles: string[];
  migrationId: string;
  /** Where the customized bytes were kept (absolute, inside the project). */
  backupPath: string;
  /** Where bytes of an interrupted earlier write of the file were kept, if any. */
  recoveredPath?: string;
}

/** The id of one migration: stable for unchanged inputs, so a retry resumes instead of duplicating. */
export async function migrationId(
  recordId: string,
  logicalPath: string,
  installedSha256: string,
  customizedSha256: string,
  newSha256: string,
): Promise<string> {
  return digest([recordId, logicalPath, installedSha256, customizedSha256, newSha256].join("\u0000"));
}

/** The project-relative place of a file's backup for one migration. */
export function backupLogicalPath(id: string, logicalPath: string): string {
  return `${MIGRATION_BACKUP_DIRECTORY}/${id}/${logicalPath}`;
}

function nonBlank(value: string | null | undefined): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
}

/**
 * Keeps the customized bytes, create-only. A backup already there with the
 * same bytes (a retry of the same migration) is accepted; anything else stops.
 */
async function keepCustomizedBytes(
  fs: MaintenanceFileSystem,
  path: string,
  bytes: Uint8Array,
  sha256: string,
): Promise<void> {
  try {
    await fs.atomicWriteIfSha256(path, bytes, null);
  } catch (error) {
    let existing: string | null = null;
    try {
      existing = await fs.sha256(path);
    } catch {
      existing = null;
    }
    if (existing?.toLowerCase() === sha256) return;
    const reason = error instanceof Error && error.message !== "" ? ` ${error.message}` : "";
    refuse("MIGRATION_BACKUP_FAILED", `${MIGRATION_MESSAGES.backupFailed}${reason}`);
  }
}

/** Migrates one managed instruction file; the caller persists the returned record. */
export async function migrateCustomization(
  workflow: ReleaseWorkflow,
  record: ProjectInstanceRecord,
  logicalPath: string,
  options: MigrationOptions,
): Promise<MigrationResult> {
  const { fs } = options;
  const entry = record.files.find((file) => file.logicalPath === logicalPath);
  if (entry === undefined || entry.ownership !== "managed" || entry.fileRole !== "instruction") {
    refuse("MIGRATION_NOT_MANAGED_INSTRUCTION", MIGRATION_MESSAGES.notManagedInstruction);
  }
  const area = pathArea(logicalPath);
  if (area !== "managed" && area !== "legacy") refuse("MIGRATION_PROTECTED_AREA", MIGRATION_MESSAGES.protectedArea);
  if (entry.baseText === undefined) refuse("MIGRATION_BASE_MISSING", MIGRATION_MESSAGES.noRetainedBase);
  const installedSha256 = entry.sha256.toLowerCase();
  if ((await digest(entry.baseText)) !== installedSha256) {
    refuse("MIGRATION_BASE_MISMATCH", MIGRATION_MESSAGES.baseMismatch);
  }

  const plan = await planMaintenance(workflow, record, fs, "sync");
  const planned = plan.files.find((file) => file.logicalPath === logicalPath);
  if (planned === undefined || !planned.migrationRequired || planned.actualSha256 === null) {
    refuse("MIGRATION_NOT_CUSTOMIZED", MIGRATION_MESSAGES.notCustomized);
  }
  const customizedSha256 = planned.actualSha256;

  const seed = seedFileList(workflow).find((candidate) => candidate.logicalPath === logicalPath);
  if (seed === undefined) refuse("MIGRATION_RELEASE_FILE_MISSING", MIGRATION_MESSAGES.missingFromRelease);
  const newSha256 = seed.file.sha256.toLowerCase();
  const newBytes = await options.download(seed.file.download_url);
  if ((await digest(newBytes)) !== newSha256) refuse("CHECKSUM_MISMATCH", MIGRATION_MESSAGES.checksum);
  const newBase = decodeUtf8(newBytes);
  if (newBase === null) refuse("MANAGED_BASE_INVALID_UTF8", MIGRATION_MESSAGES.invalidUtf8);

  const targetPath = planned.targetPath;
  const currentLocal = await fs.readText(targetPath);
  if (currentLocal === null) refuse("MIGRATION_LOCAL_MISSING", MIGRATION_MESSAGES.localMissing);
  const customizedBytes = new TextEncoder().encode(currentLocal);
  if ((await digest(customizedBytes)) !== customizedSha256) {
    refuse("MANAGED_FILE_CHANGED_DURING_MIGRATION", MIGRATION_MESSAGES.changedWhilePreparing);
  }

  const answer = await options.migrate({ logicalPath, installedBase: entry.baseText, currentLocal, newBase });
  const output: ManagedMigrationOutput = {
    customInstructionsAppend: nonBlank(answer.customInstructionsAppend),
    configurationAppend: nonBlank(answer.configurationAppend),
    summary: typeof answer.summary === "string" ? answer.summary.trim() : "",
  };
  const id = await migrationId(record.id, logicalPath, installedSha256, customizedSha256, newSha256);

  const customerFiles: string[] = [];
  const appends: [CustomerBlockDestination, string | null][] = [
    [CUSTOM_INSTRUCTIONS_DESTINATION, output.customInstructionsAppend],
    [CONFIGURATION_DESTINATION, output.configurationAppend],
  ];
  for (const [destination, content] of appends) {
    if (content === null) continue;
    const written = await options.append(record.projectRoot, destination, id, content);
    customerFiles.push(written.targetPath);
  }

  if ((await fs.sha256(targetPath))?.toLowerCase() !== customizedSha256) {
    refuse("MANAGED_FILE_CHANGED_DURING_MIGRATION", MIGRATION_MESSAGES.changedDuringMigration);
  }
  const backupPath = joinProjectPath(record.projectRoot, backupLogicalPath(id, logicalPath));
  await keepCustomizedBytes(fs, backupPath, customizedBytes, customizedSha256);
  let written: WriteResult;
  try {
    written = await fs.atomicWriteIfSha256(targetPath, newBytes, customizedSha256);
  } catch (error) {
    if (error instanceof Error && error.message.startsWith("FILE_PRECONDITION_FAILED")) {
      refuse("MANAGED_FILE_CHANGED_DURING_MIGRATION", MIGRATION_MESSAGES.changedDuringMigration);
    }
    throw error;
  }

  const updated: ProjectInstanceFile = {
    ...entry,
    sha256: newSha256,
    sizeBytes: newBytes.length,
    baseText: newBase,
  };
  return {
    record: {
      ...record,
      files: record.files.map((file) => (file.logicalPath === logicalPath ? updated : file)),
    },
    output,
    customerFiles,
    migrationId: id,
    backupPath,
    ...(written.recoveredPath !== undefined && { recoveredPath: written.recoveredPath }),
  };
}

// ---------------------------------------------------------------------------
// A whole project

export const PROJECT_MIGRATION_MESSAGES = {
  syncFailed: "Template sync failed.",
  notAdvanced: "The managed release still has protected pending files and was not advanced.",
} as const;

export interface ProjectMigrationOptions extends MigrationOptions {
  /** Stores a record (the project instance store's upsert); called after each file and at the end. */
  persist: (record: ProjectInstanceRecord) => Promise<unknown>;
  /** Reports each file before its migration starts. */
  onFile?: (logicalPath: string, index: number, count: number) => void;
  commitTest?: () => boolean;
  now?: () => Date;
}

/** One file of a project migration, as the console shows it. */
export interface MigratedFile {
  logicalPath: string;
  summary: string;
  customerFiles: string[];
  backupPath: string;
  recoveredPath?: string;
}

export interface ProjectMigrationResult {
  record: ProjectInstanceRecord;
  files: MigratedFile[];
  maintenance: MaintenanceResult;
}

/**
 * Migrates every file of the current plan that needs migration, in plan
 * order, storing the record after each; then applies maintenance in mode
 * "sync", which must succeed with a record carrying the release's version.
 */
export async function migrateProject(
  workflow: ReleaseWorkflow,
  record: ProjectInstanceRecord,
  options: ProjectMigrationOptions,
): Promise<ProjectMigrationResult> {
  const plan = await planMaintenance(workflow, record, options.fs, "sync");
  const paths = plan.files.filter((file) => file.migrationRequired).map((file) => file.logicalPath);
  let current = record;
  const files: MigratedFile[] = [];
  for (const [index, logicalPath] of paths.entries()) {
    options.onFile?.(logicalPath, index, paths.length);
    const result = await migrateCustomization(workflow, current, logicalPath, options);
    await options.persist(result.record);
    current = result.record;
    files.push({
      logicalPath,
      summary: result.output.summary,
      customerFiles: result.customerFiles,
      backupPath: result.backupPath,
      ...(result.recoveredPath !== undefined && { recoveredPath: result.recoveredPath }),
    });
  }
  const maintenanceOptions: Parameters<typeof applyMaintenance>[2] = { fs: options.fs, download: options.download };
  if (options.commitTest !== undefined) maintenanceOptions.commitTest = options.commitTest;
  if (options.now !== undefined) maintenanceOptions.now = options.now;
  const maintenance = await applyMaintenance(workflow, current, maintenanceOptions, "sync");
  if (maintenance.status !== "succeeded" || maintenance.record === undefined) {
    if (maintenance.recordChanged && maintenance.record !== undefined) await options.persist(maintenance.record);
    refuse("TEMPLATE_SYNC_FAILED", maintenance.errorMessage ?? PROJECT_MIGRATION_MESSAGES.syncFailed);
  }
  if (maintenance.record.workflowVersion !== workflow.version) {
    if (maintenance.recordChanged) await options.persist(maintenance.record);
    refuse("MIGRATION_NOT_ADVANCED", PROJECT_MIGRATION_MESSAGES.notAdvanced);
  }
  await options.persist(maintenance.record);
  return { record: maintenance.record, files, maintenance };
}
