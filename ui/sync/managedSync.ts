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
//
// Two ways run the same steps. Where the file system works a batch at a time
// (the host's), the disk is asked once for the whole plan, and each workflow's
// files are fetched and checked by one call and written by another, with the
// scope asked on every progress report and before the writes. Elsewhere the
// page downloads a few files at once and writes them one by one. Either way
// the results, errors and progress are the same.

import { digest } from "../lib/digest";
import { CodedError, errorCode, errorDisplayText, messageOf } from "../lib/errors";
import type {
  BulkFetchFile,
  FileStatus,
  InstalledFile,
  ManagedBulkFiles,
  ManagedFileSystem,
  ManagedPathStatus,
  SyncMode,
  SyncResult,
  SyncResultStatus,
  VersionRecord,
  VersionStore,
  WorkflowFileResult,
  WorkflowResult,
} from "../local/types";
import { networkDownloadError, refusedDownloadErrorOfBody, type ArtifactDownloader } from "../release/artifacts";
import {
  releaseFileIndex,
  validateRelease,
  type ReleaseFile,
  type ReleaseManifest,
  type ReleaseWorkflow,
} from "../release/manifest";
import {
  expandTargetTemplate,
  managedTemplateRest,
  toolPathVariables,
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

/**
 * Downloads one artifact, reporting bytes received and the expected total.
 * Its `directUrl`, when present, says which links a bulk fetch may download
 * instead.
 */
export type ManagedDownload = ArtifactDownloader;

export interface ManagedSyncOptions {
  fileSystem: ManagedFileSystem;
  versionStore: VersionStore;
  download: ManagedDownload;
  /** The tool folders, taken once by the caller. */
  paths: ToolPaths;
  /** Fraction done, 0 to 1. */
  onProgress?: (fraction: number) => void;
  /**
   * Answers false once the sync's scope has changed; asked before every write
   * (in a batch: on every progress report, before the commit and while it runs).
   */
  canCommit?: () => boolean;
  mode?: SyncMode;
  /** ISO-8601 time of a commit; the current time by default. */
  now?: () => string;
  /** What was read before the manifest came (`readAhead`). */
  readAhead?: ReadAhead;
  /** The plan made ahead with these options (`planManagedSync`); made now without it. */
  plan?: Promise<ManagedSyncPlan>;
}

/** What a sync of one manifest has to change, worked out before anything is written. */
export interface ManagedSyncPlan {
  readonly manifest: ReleaseManifest;
  readonly plans: readonly Plan[];
}

/**
 * What a sync can read before it has the manifest: the version records and, through a batch, the
 * disk at every recorded target. Nothing else writes version records or managed files while a
 * sync runs, so both are still current when the manifest comes; a target the manifest names
 * that was not read ahead (another tool folder, a new file) is asked for then.
 */
export interface ReadAhead {
  records: Promise<VersionRecord[]>;
  disk: Promise<ReadonlyMap<string, ManagedPathStatus> | undefined>;
}

/**
 * Starts reading the version records and the disk at their targets; never rejects. `expected`:
 * targets the records are likely to name (those of the last run), read at once beside the
 * records; targets the records name beyond them are read once the records are in.
 */
export function readAhead(
  fileSystem: ManagedFileSystem,
  versionStore: VersionStore,
  mode: SyncMode,
  expected: readonly string[] = [],
): ReadAhead {
  const bulk = fileSystem.bulk;
  const deep = mode === "deep";
  const records = Promise.resolve().then(() => versionStore.list());
  const early = bulk === undefined || expected.length === 0 ? undefined : statusMap(bulk, [...new Set(expected)], deep);
  const disk = records.then(
    async (listed) => {
      if (bulk === undefined || !Array.isArray(listed)) return undefined;
      const paths = new Set(
        listed.flatMap((record) =>
          (Array.isArray(record?.files) ? record.files : []).flatMap((file) =>
            typeof file?.targetPath === "string" ? [file.targetPath] : [],
          ),
        ),
      );
      const known = new Map((await early) ?? []);
      const rest = [...paths].filter((path) => !known.has(path));
      const more = await statusMap(bulk, rest, deep);
      if (more === undefined) return undefined;
      for (const [path, state] of more) known.set(path, state);
      return known;
    },
    () => undefined,
  );
  // Whoever takes the records hears of their failure; nobody has to take them.
  records.catch(() => undefined);
  return { records, disk };
}

async function statusMap(
  bulk: ManagedBulkFiles,
  paths: readonly string[],
  deep: boolean,
): Promise<Map<string, ManagedPathStatus> | undefined> {
  const states = await statusAll(bulk, paths, deep);
  return states === undefined ? undefined : new Map(paths.map((path, index) => [path, states[index]!]));
}

export const INVALID_FILE_MODE = "INVALID_FILE_MODE";
export const UNSAFE_TARGET_PATH = "UNSAFE_TARGET_PATH";
export const CHECKSUM_MISMATCH = "CHECKSUM_MISMATCH";
export const SYNC_SCOPE_CHANGED = "SYNC_SCOPE_CHANGED";

/** Downloads the page runs at once for one workflow. */
export const PAGE_DOWNLOADS_AT_ONCE = 6;
/** How often the scope is asked while a bulk commit writes. */
const COMMIT_SCOPE_CHECK_MS = 50;

const FILES_SCOPE_CHANGED = "Sync scope changed before local files could be committed.";
const RECORD_SCOPE_CHANGED = "Sync scope changed before the version record could be committed.";
const UNEXPECTED_BULK_ANSWER = "The file system answered a batch of managed files with something unexpected.";

const FILE_MODE = /^0?[0-7]{3}$/;
const HEX_DIGEST = /^[0-9a-fA-F]{64}$/;

interface Change {
  file: ReleaseFile;
  targetPath: string;
  reason: ChangeReason;
}

interface Plan {
  workflow: ReleaseWorkflow;
  changes: Change[];
  error?: unknown;
  /** Every release file at its target; absent when a target cannot be expanded (`expansionError`). */
  files?: InstalledFile[];
  expansionError?: unknown;
}

/** A release file as planning sees it before the disk is asked. */
interface PlannedFile {
  file: ReleaseFile;
  targetPath: string;
  /** The record matches the release, so the file on disk decides. */
  recordCurrent: boolean;
}

type Draft = { workflow: ReleaseWorkflow; files: PlannedFile[] } | { workflow: ReleaseWorkflow; error: unknown };

/** How a workflow's downloads ended: on failure, how many leading files count as downloaded. */
type Fetched = { ok: true } | { ok: false; error: unknown; counted: number };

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

function expectedDigest(file: ReleaseFile): string {
  return String(file.sha256).toLowerCase();
}

/** The release files of a workflow with their targets, checked, and whether their record is current. */
function draftWorkflow(
  workflow: ReleaseWorkflow,
  record: VersionRecord | null,
  variables: Readonly<Record<string, string>>,
): PlannedFile[] {
  validateRelease(workflow);
  const files = workflow.files ?? [];
  for (const file of files) {
    checkFileMode(file);
    checkTargetTemplate(file);
  }
  const recordedFiles = new Map<unknown, InstalledFile>();
  for (const entry of record?.files ?? []) {
    if (!recordedFiles.has(entry.logicalPath)) recordedFiles.set(entry.logicalPath, entry);
  }
  return files.map((file) => {
    const recorded = recordedFiles.get(file.logical_path);
    const recordCurrent =
      recorded !== undefined &&
      String(recorded.sha256).toLowerCase() === expectedDigest(file) &&
      sameMode(recorded.fileMode, file.file_mode);
    return { file, targetPath: expandTargetTemplate(file.target_path_template, variables), recordCurrent };
  });
}

/** What the disk holds at each path, one call per question, stopping at the first failure. */
async function statusEach(
  fileSystem: ManagedFileSystem,
  paths: readonly string[],
  deep: boolean,
): Promise<ManagedPathStatus[]> {
  const states: ManagedPathStatus[] = [];
  for (const path of paths) {
    const exists = await fileSystem.exists(path);
    states.push({ exists, sha256: exists && deep ? await fileSystem.sha256(path) : null });
  }
  return states;
}

function isPathStatus(value: unknown): value is ManagedPathStatus {
  if (typeof value !== "object" || value === null) return false;
  const { exists, sha256 } = value as { exists?: unknown; sha256?: unknown };
  return typeof exists === "boolean" && (sha256 === null || typeof sha256 === "string");
}

/** What the disk holds at every path in one call; undefined when that call fails (each path is then asked alone). */
async function statusAll(
  bulk: ManagedBulkFiles,
  paths: readonly string[],
  deep: boolean,
): Promise<ManagedPathStatus[] | undefined> {
  if (paths.length === 0) return [];
  try {
    const answer: unknown = await bulk.status(paths, deep);
    return Array.isArray(answer) && answer.length === paths.length && answer.every(isPathStatus) ? answer : undefined;
  } catch {
    return undefined;
  }
}

/** The changes of a workflow, in release order: files the release changed, then by what the disk holds. */
function changesOf(files: readonly PlannedFile[], states: readonly ManagedPathStatus[], deep: boolean): Change[] {
  const changes: Change[] = [];
  let next = 0;
  for (const { file, targetPath, recordCurrent } of files) {
    if (!recordCurrent) {
      changes.push({ file, targetPath, reason: "version" });
      continue;
    }
    const state = states[next++]!;
    if (!state.exists) {
      changes.push({ file, targetPath, reason: "missing" });
      continue;
    }
    if (!deep) continue;
    if (state.failure !== undefined) throw state.failure;
    if (state.sha256 === null || state.sha256.toLowerCase() !== expectedDigest(file)) {
      changes.push({ file, targetPath, reason: "tampered" });
    }
  }
  return changes;
}

/** Every workflow's version record: one list when it helps, else (or when the list fails) one read each. */
async function readRecords(
  workflows: readonly ReleaseWorkflow[],
  store: VersionStore,
  listedRecords: Promise<VersionRecord[]> | undefined,
): Promise<{ record: VersionRecord | null; error?: unknown }[]> {
  if (workflows.length > 1 || listedRecords !== undefined) {
    try {
      const listed: unknown = await (listedRecords ?? store.list());
      if (Array.isArray(listed)) {
        const bySlug = new Map<string, VersionRecord>();
        for (const record of listed as VersionRecord[]) {
          const slug: unknown = record?.workflowSlug;
          if (typeof slug === "string" && !bySlug.has(slug)) bySlug.set(slug, record);
        }
        return workflows.map((workflow) => ({ record: bySlug.get(workflow.slug) ?? null }));
      }
    } catch {
      // Each record is read on its own below, so a failure stays with its workflow.
    }
  }
  const records: { record: VersionRecord | null; error?: unknown }[] = [];
  for (const workflow of workflows) {
    try {
      records.push({ record: await store.get(workflow.slug) });
    } catch (error) {
      records.push({ record: null, error });
    }
  }
  return records;
}

/** What the disk holds at every path: from what was read ahead when it covers them all, else asked now. */
async function diskStatus(
  bulk: ManagedBulkFiles,
  paths: readonly string[],
  deep: boolean,
  ahead: ReadAhead | undefined,
): Promise<ManagedPathStatus[] | undefined> {
  const known = ahead === undefined ? undefined : await ahead.disk;
  if (known !== undefined && paths.every((path) => known.has(path))) return paths.map((path) => known.get(path)!);
  return statusAll(bulk, paths, deep);
}

/** What must change for every workflow: the disk is asked once for all of them where the file system can. */
async function planAll(
  workflows: readonly ReleaseWorkflow[],
  options: ManagedSyncOptions,
  bulk: ManagedBulkFiles | undefined,
  deep: boolean,
): Promise<Plan[]> {
  const records = await readRecords(workflows, options.versionStore, options.readAhead?.records);
  const variables = toolPathVariables(options.paths);
  const drafts: Draft[] = workflows.map((workflow, index) => {
    const read = records[index]!;
    if (read.error !== undefined) return { workflow, error: read.error };
    try {
      return { workflow, files: draftWorkflow(workflow, read.record, variables) };
    } catch (error) {
      return { workflow, error };
    }
  });
  const asked = drafts.map((draft) =>
    "files" in draft ? draft.files.filter((file) => file.recordCurrent).map((file) => file.targetPath) : [],
  );
  const answered = bulk === undefined ? undefined : await diskStatus(bulk, asked.flat(), deep, options.readAhead);

  const plans: Plan[] = [];
  let offset = 0;
  for (const [index, draft] of drafts.entries()) {
    const { workflow } = draft;
    if (!("files" in draft)) {
      plans.push({ workflow, changes: [], error: draft.error, ...installedFiles(workflow, variables) });
      continue;
    }
    // A workflow that could be drafted has every target expanded already.
    const files = draft.files.map((planned) => installedFile(planned.file, planned.targetPath));
    const paths = asked[index]!;
    const states = answered?.slice(offset, offset + paths.length);
    offset += paths.length;
    try {
      const disk = states ?? (await statusEach(options.fileSystem, paths, deep));
      plans.push({ workflow, changes: changesOf(draft.files, disk, deep), files });
    } catch (error) {
      plans.push({ workflow, changes: [], error, files });
    }
  }
  return plans;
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

/** Every release file with its expanded target, or the expansion error. */
function installedFiles(
  workflow: ReleaseWorkflow,
  variables: Readonly<Record<string, string>>,
): Pick<Plan, "files" | "expansionError"> {
  try {
    return {
      files: (workflow.files ?? []).map((file) =>
        installedFile(file, expandTargetTemplate(file.target_path_template, variables)),
      ),
    };
  } catch (error) {
    return { expansionError: error };
  }
}

function releaseFileIdOf(workflow: ReleaseWorkflow, logicalPath: string): string | null {
  return releaseFileIndex(workflow).byPath.get(logicalPath)?.id ?? null;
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

function scopeChanged(message: string): SyncError {
  return new SyncError(SYNC_SCOPE_CHANGED, message);
}

function checksumError(change: Change, actual: string): SyncError {
  return new SyncError(
    CHECKSUM_MISMATCH,
    `${change.file.logical_path}: expected ${String(change.file.sha256).slice(0, 12)}…, got ${actual.slice(0, 12)}…`,
  );
}

function sizeOf(change: Change): number {
  return Number(change.file.size_bytes) || 0;
}

function bytesOf(changes: readonly Change[]): number {
  return changes.reduce((sum, change) => sum + sizeOf(change), 0);
}

interface ScopeGuard {
  /** True while the scope holds. */
  holds(): boolean;
  /** Why it stopped. */
  reason(): unknown;
}

/**
 * Asks the sync's scope and remembers why it stopped: the scope-changed error,
 * or what `canCommit` threw. `onStop` runs once, when it first stops.
 */
function scopeGuard(canCommit: () => boolean, onStop: () => void): ScopeGuard {
  let stopped: { reason: unknown } | undefined;
  return {
    holds(): boolean {
      if (stopped !== undefined) return false;
      try {
        if (canCommit()) return true;
        stopped = { reason: scopeChanged(FILES_SCOPE_CHANGED) };
      } catch (error) {
        stopped = { reason: error };
      }
      onStop();
      return false;
    },
    reason(): unknown {
      return stopped?.reason ?? scopeChanged(FILES_SCOPE_CHANGED);
    },
  };
}

// ---------------------------------------------------------------------------
// The page's way: a few downloads at once, then one write per file

/**
 * Downloads and checks every changed file, `PAGE_DOWNLOADS_AT_ONCE` at a
 * time. A failure stops further downloads; the one reported is that of the
 * first file in release order, as if they had run one after another.
 * `onBytes` receives the bytes of the workflow downloaded so far.
 */
async function downloadOnPage(
  changes: readonly Change[],
  download: ManagedDownload,
  onBytes: (bytes: number) => void,
): Promise<Fetched & { bytes: Uint8Array[] }> {
  const bytes: Uint8Array[] = [];
  const counted = changes.map(() => 0);
  let done = 0;
  let failedAt = changes.length;
  let failure: unknown;
  const count = (index: number, value: number): void => {
    done += value - counted[index]!;
    counted[index] = value;
    if (failedAt === changes.length) onBytes(done);
  };
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < failedAt) {
      const index = next++;
      const change = changes[index]!;
      const size = sizeOf(change);
      try {
        const body = await download(change.file.download_url, (received) => {
          count(index, Math.min(Math.max(received, 0), size));
        });
        const actual = await digest(body);
        if (actual !== expectedDigest(change.file)) throw checksumError(change, actual);
        bytes[index] = body;
        count(index, size);
      } catch (error) {
        if (index < failedAt) {
          failedAt = index;
          failure = error;
        }
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(PAGE_DOWNLOADS_AT_ONCE, changes.length) }, worker));
  return failedAt < changes.length ? { ok: false, error: failure, counted: failedAt, bytes } : { ok: true, bytes };
}

/** Writes the downloaded files one by one, asking the scope before each. */
async function writeOnPage(
  workflow: ReleaseWorkflow,
  changes: readonly Change[],
  bytes: readonly Uint8Array[],
  fileSystem: ManagedFileSystem,
  canCommit: () => boolean,
): Promise<void> {
  for (const [index, change] of changes.entries()) {
    if (!canCommit()) throw scopeChanged(FILES_SCOPE_CHANGED);
    try {
      await fileSystem.atomicWrite(change.targetPath, bytes[index]!, change.file.file_mode ?? undefined);
    } catch (error) {
      throw withWriteContext(error, workflow, change.targetPath);
    }
  }
}

// ---------------------------------------------------------------------------
// The batch way: one fetch, one commit

/** The links a bulk fetch downloads for these changes, or null when the page must download them itself. */
function directUrls(changes: readonly Change[], download: ManagedDownload): string[] | null {
  const direct = download.directUrl;
  if (direct === undefined) return null;
  const urls: string[] = [];
  for (const { file } of changes) {
    const size: unknown = file.size_bytes;
    const valid =
      typeof file.download_url === "string" &&
      typeof file.sha256 === "string" &&
      HEX_DIGEST.test(file.sha256) &&
      typeof size === "number" &&
      Number.isSafeInteger(size) &&
      size >= 0;
    const url = valid ? direct(file.download_url) : null;
    if (url === null) return null;
    urls.push(url);
  }
  return urls;
}

/** A download failure as the page's own download reports it. */
function bulkDownloadError(status: number | null, body: string | null): unknown {
  if (status === null) return networkDownloadError(null);
  if (status >= 200 && status <= 299) return networkDownloadError(status);
  return refusedDownloadErrorOfBody(status, body);
}

function failedIndex(index: unknown, length: number): number {
  return typeof index === "number" && Number.isInteger(index) && index >= 0 && index < length ? index : 0;
}

/** Fetches and checks every changed file in one call; the scope is asked on every progress report. */
async function fetchInBulk(
  bulk: ManagedBulkFiles,
  batchId: string,
  changes: readonly Change[],
  urls: readonly string[],
  guard: ScopeGuard,
  onBytes: (bytes: number) => void,
): Promise<Fetched> {
  const total = bytesOf(changes);
  const files: BulkFetchFile[] = changes.map((change, index) => ({
    url: urls[index]!,
    sha256: change.file.sha256,
    sizeBytes: change.file.size_bytes,
    targetPath: change.targetPath,
  }));
  const answer = await bulk.fetch(batchId, files, (received) => {
    onBytes(Math.min(Math.max(Number(received) || 0, 0), total));
    guard.holds();
  });
  if (answer?.status === "verified") return { ok: true };
  if (answer?.status !== "failed") throw new Error(UNEXPECTED_BULK_ANSWER);
  const index = failedIndex(answer.index, changes.length);
  switch (answer.stage) {
    case "checksum":
      return { ok: false, error: checksumError(changes[index]!, String(answer.actualSha256 ?? "")), counted: index };
    case "download":
      return { ok: false, error: bulkDownloadError(answer.httpStatus, answer.body), counted: index };
    case "cancelled":
      return { ok: false, error: guard.reason(), counted: changes.length };
    default:
      throw new Error(UNEXPECTED_BULK_ANSWER);
  }
}

/** The error of a failed write in a bulk commit, as the single atomic write would have thrown it. */
function bulkWriteError(message: string, code: string | null): Error {
  const error = new Error(message);
  return code === null ? error : Object.assign(error, { code });
}

/** Writes the fetched files in one call; the scope is asked before it and while it runs. */
async function commitInBulk(
  workflow: ReleaseWorkflow,
  bulk: ManagedBulkFiles,
  batchId: string,
  changes: readonly Change[],
  guard: ScopeGuard,
): Promise<void> {
  if (!guard.holds()) throw guard.reason();
  const watch = setInterval(() => guard.holds(), COMMIT_SCOPE_CHECK_MS);
  let answer: Awaited<ReturnType<ManagedBulkFiles["commit"]>>;
  try {
    answer = await bulk.commit(
      batchId,
      changes.map((change) => change.file.file_mode ?? null),
    );
  } finally {
    clearInterval(watch);
  }
  if (answer?.status === "written") return;
  if (answer?.status !== "failed") throw new Error(UNEXPECTED_BULK_ANSWER);
  if (answer.stage === "cancelled") throw guard.reason();
  const change = changes[failedIndex(answer.index, changes.length)]!;
  throw withWriteContext(bulkWriteError(String(answer.message), answer.code ?? null), workflow, change.targetPath);
}

/**
 * The batch way for one workflow: fetch, `settle` (which throws a failed
 * fetch's error), commit. False, with nothing fetched, when the host could not
 * take the batch at all.
 */
async function installInBulk(
  workflow: ReleaseWorkflow,
  batches: ManagedBulkFiles,
  changes: readonly Change[],
  urls: readonly string[],
  canCommit: () => boolean,
  onBytes: (bytes: number) => void,
  settle: (outcome: Fetched) => void,
): Promise<boolean> {
  const batchId = crypto.randomUUID();
  const guard = scopeGuard(canCommit, () => {
    batches.cancel(batchId).catch(() => undefined);
  });
  let fetched: Fetched;
  try {
    fetched = await fetchInBulk(batches, batchId, changes, urls, guard, onBytes);
  } catch {
    return false;
  }
  settle(fetched);
  await commitInBulk(workflow, batches, batchId, changes, guard);
  return true;
}

// ---------------------------------------------------------------------------
// The sync

/**
 * Works out what a sync of `manifest` has to change: it reads the version records and the disk
 * and writes nothing, so it may run while the hub run is being opened. Never rejects: a workflow
 * that cannot be planned carries its error into the sync.
 */
export async function planManagedSync(
  manifest: ReleaseManifest,
  options: ManagedSyncOptions,
): Promise<ManagedSyncPlan> {
  const mode: SyncMode = options.mode ?? "shallow";
  return {
    manifest,
    plans: await planAll(manifest.workflows ?? [], options, options.fileSystem.bulk, mode === "deep"),
  };
}

/** Brings the managed files of every workflow in the manifest up to date. */
export async function runManagedSync(manifest: ReleaseManifest, options: ManagedSyncOptions): Promise<SyncResult> {
  const mode: SyncMode = options.mode ?? "shallow";
  const canCommit = options.canCommit ?? (() => true);
  const now = options.now ?? (() => new Date().toISOString());
  const report = (fraction: number): void => options.onProgress?.(fraction);
  const bulk = options.fileSystem.bulk;
  let bulkFetch = bulk;

  const ahead = await options.plan;
  const { plans } = ahead?.manifest === manifest ? ahead : await planManagedSync(manifest, options);

  const total = plans.reduce((sum, plan) => sum + bytesOf(plan.changes), 0);
  const fraction = (bytes: number): number => (total === 0 ? 1 : bytes / total);
  report(0);

  let bytesDone = 0;
  let repaired = 0;
  const results: WorkflowResult[] = [];
  for (const plan of plans) {
    const { workflow, changes, expansionError } = plan;
    const files = plan.files ?? [];

    if (plan.error !== undefined) {
      results.push(failedResult(workflow, files, plan.error, "SYNC_PLAN_FAILED", "Sync planning failed."));
      continue;
    }
    if (changes.length === 0) {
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
      if (!canCommit()) throw scopeChanged(FILES_SCOPE_CHANGED);

      const base = bytesDone;
      const onBytes = (bytes: number): void => report(fraction(base + bytes));
      const settle = (outcome: Fetched): void => {
        bytesDone = base + bytesOf(outcome.ok ? changes : changes.slice(0, outcome.counted));
        if (!outcome.ok) throw outcome.error;
        report(fraction(bytesDone));
      };
      const urls = bulkFetch === undefined ? null : directUrls(changes, options.download);
      let installed = false;
      if (bulkFetch !== undefined && urls !== null) {
        installed = await installInBulk(workflow, bulkFetch, changes, urls, canCommit, onBytes, settle);
        // A host that cannot take a batch leaves the downloads to the page, for the rest of the sync too.
        if (!installed) bulkFetch = undefined;
      }
      if (!installed) {
        const downloaded = await downloadOnPage(changes, options.download, onBytes);
        settle(downloaded);
        await writeOnPage(workflow, changes, downloaded.bytes, options.fileSystem, canCommit);
      }

      if (!canCommit()) throw scopeChanged(RECORD_SCOPE_CHANGED);
      await options.versionStore.put({
        workflowSlug: workflow.slug,
        workflowVersion: workflow.version,
        releaseId: workflow.release_id ?? null,
        skillVersions: skillVersionsOf(workflow),
        files,
        updatedAt: now(),
      });
      repaired += changes.filter((change) => change.reason !== "version").length;
      const written = new Set(changes.map((change) => change.file.logical_path));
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
