// The local backend interface: every operation the sync engine and the pages
// run on this machine. Three adapters implement it (the host's commands, the
// local Gateway over HTTP, the in-page demo backend); the router in router.ts
// picks one per call by the effective-backend rule (effectiveBackend.ts).

import type { EffectiveBackend } from "./effectiveBackend";

/** What a backend answers for a write. Callers keep it and do not interpret it. */
export interface WriteResult {
  targetPath: string;
  sizeBytes: number;
  /**
   * Set when an interrupted earlier write of the same file had left other
   * bytes behind: they were kept under this name beside the file.
   */
  recoveredPath?: string;
}

/** File system for managed files (skill folders, toolbox). Paths are absolute or begin with "~". */
export interface ManagedFileSystem {
  /** `fileMode` is octal text such as "0755"; absent or null leaves the mode to the backend. */
  atomicWrite(targetPath: string, contents: Uint8Array, fileMode?: string | null): Promise<WriteResult>;
  ensureDir(dirPath: string): Promise<void>;
  exists(path: string): Promise<boolean>;
  isWritable(dirPath: string): Promise<boolean>;
  /** The file's text, or null when it is absent. */
  readText(path: string): Promise<string | null>;
  remove(path: string): Promise<void>;
  /** Lower-case hex SHA-256 of the file, or null when it is absent. */
  sha256(path: string): Promise<string | null>;
  /**
   * Whole-batch operations, where the backend has them (the host's): one call
   * for what would otherwise be one call per file. Read once per sync.
   */
  readonly bulk?: ManagedBulkFiles | undefined;
}

/** What `ManagedBulkFiles.status` answers for one path: `exists` and `sha256` as the single calls answer them. */
export interface ManagedPathStatus {
  exists: boolean;
  /** Null when the file is absent or when no hash was asked for. */
  sha256: string | null;
  /** Set when the file could not be hashed: what the single `sha256` call would have thrown. */
  failure?: unknown;
}

/** One file of a bulk fetch: downloaded from `url`, checked against `sha256`, later written to `targetPath`. */
export interface BulkFetchFile {
  url: string;
  sha256: string;
  sizeBytes: number;
  targetPath: string;
}

/** How a bulk fetch ended. A failure names the first file (in list order) that failed and where. */
export type BulkFetchResult =
  | { status: "verified"; files: number }
  | {
      status: "failed";
      index: number;
      stage: "download" | "checksum" | "cancelled";
      /** Null when the server could not be reached. */
      httpStatus: number | null;
      /** The start of a refusal's response body. */
      body: string | null;
      /** The digest of the bytes received, for a checksum failure. */
      actualSha256: string | null;
      message: string;
    };

/** How a bulk commit ended. Files before a failure's `index` stay written. */
export type BulkCommitResult =
  | { status: "written"; written: number }
  | {
      status: "failed";
      index: number;
      stage: "write" | "cancelled";
      /** For a write failure, the text the single atomic write would have failed with. */
      message: string;
      code: string | null;
    };

/**
 * Managed files a batch at a time. A fetch downloads and checks every file of
 * the batch and holds the bytes; only the commit writes them, each atomically,
 * in list order; cancelling stops either.
 */
export interface ManagedBulkFiles {
  /** `exists` (and with `hash`, `sha256`) of every path, in the same order. */
  status(paths: readonly string[], hash: boolean): Promise<ManagedPathStatus[]>;
  /** `onProgress` receives the bytes received in the whole batch so far. */
  fetch(
    batchId: string,
    files: readonly BulkFetchFile[],
    onProgress?: (bytesReceived: number) => void,
  ): Promise<BulkFetchResult>;
  /** `fileModes` in the order of the fetched files; null leaves the mode to the backend. */
  commit(batchId: string, fileModes: readonly (string | null)[]): Promise<BulkCommitResult>;
  cancel(batchId: string): Promise<void>;
}

/**
 * Project file operations as one backend implements them, for one projects
 * root. The router checks containment before calling any of them.
 */
export interface ProjectFileOperations {
  atomicWrite(targetPath: string, contents: Uint8Array, fileMode?: string | null): Promise<WriteResult>;
  /** Writes only when the file's digest still equals `expectedSha256`; null means the file must not exist yet. */
  atomicWriteIfSha256(targetPath: string, contents: Uint8Array, expectedSha256: string | null): Promise<WriteResult>;
  ensureDir(dirPath: string): Promise<void>;
  exists(path: string): Promise<boolean>;
  isWritable(dirPath: string): Promise<boolean>;
  readText(path: string): Promise<string | null>;
  sha256(path: string): Promise<string | null>;
}

/** Project file system handed to callers: bound to one projects root and one backend. */
export interface ProjectFileSystem extends ProjectFileOperations {
  readonly projectsRoot: string;
  readonly backend: EffectiveBackend;
  /** Always refused: project files are never deleted through the client. */
  remove(path: string): Promise<never>;
}

/** One installed managed file of a version record. */
export interface InstalledFile {
  logicalPath: string;
  targetPath: string;
  sha256: string;
  sizeBytes: number;
  fileMode?: string | null;
}

/** What the sync engine last installed for one workflow. */
export interface VersionRecord {
  workflowSlug: string;
  workflowVersion: string;
  releaseId?: string | null;
  skillVersions: Record<string, string>;
  files: InstalledFile[];
  updatedAt: string;
}

export interface VersionStore {
  list(): Promise<VersionRecord[]>;
  get(workflowSlug: string): Promise<VersionRecord | null>;
  /** Keyed by the record's `workflowSlug`. */
  put(record: VersionRecord): Promise<void>;
  remove(workflowSlug: string): Promise<void>;
}

/** One seeded file of a project instance record. */
export interface ProjectInstanceFile {
  releaseFileId: string | null;
  logicalPath: string;
  targetPath: string;
  sha256: string;
  sizeBytes: number | null;
  ownership: string;
  fileRole: string;
  baseText?: string;
}

/** A local project created from a workflow release. */
export interface ProjectInstanceRecord {
  id: string;
  organizationId: string | null;
  workflowSlug: string;
  workflowVersion: string;
  releaseId: string | null;
  projectRoot: string;
  variables: Record<string, string>;
  directories: string[];
  files: ProjectInstanceFile[];
  initializedAt: string;
  updatedAt: string;
}

/**
 * Project instance records as a backend keeps them. Answers are passed on as
 * received (typed `unknown`): the project instance records service checks
 * every record before using it.
 */
export interface ProjectInstanceBackendStore {
  list(organizationId: string): Promise<unknown[]>;
  get(organizationId: string, id: string): Promise<unknown>;
  claimLegacy(organizationId: string, workflowSlug: string, projectRoot: string): Promise<unknown>;
  put(record: ProjectInstanceRecord): Promise<void>;
  remove(organizationId: string, id: string): Promise<void>;
}

export type ToolboxPathState = "ready" | "missing" | "not_on_path" | "unknown";

/** Answer of the toolbox PATH inspection. */
export interface ToolboxPathStatus {
  status: ToolboxPathState | (string & {});
  toolboxDir: string;
  binDir: string;
  exportCommand: string | null;
  message?: string | null;
}

/** System actions as one backend implements them (clipboard copy is shared by all). */
export interface BackendSystemActions {
  openPath(path: string): Promise<void>;
  openCodex(projectRoot: string, prompt: string): Promise<void>;
  inspectToolboxPath(toolboxPath: string): Promise<ToolboxPathStatus>;
}

export interface SystemActions extends BackendSystemActions {
  copyText(text: string): Promise<void>;
}

/** Opening things inside one projects root; the router checks containment first. */
export interface ProjectSystemActions {
  openPath(path: string): Promise<void>;
  openCodex(projectRoot: string, prompt: string): Promise<void>;
}

/** One backend: what native, gateway and demo adapters each implement. */
export interface LocalBackendAdapter {
  readonly kind: EffectiveBackend;
  readonly fs: ManagedFileSystem;
  projectFs(projectsRoot: string): ProjectFileOperations;
  readonly versions: VersionStore;
  readonly projectInstances: ProjectInstanceBackendStore;
  readonly system: BackendSystemActions;
  projectSystem(projectsRoot: string): ProjectSystemActions;
}

export interface LaunchAtLoginStatus {
  supported: boolean;
  enabled: boolean;
  needsRepair: boolean;
}

/** Operations that only the desktop host offers; chosen by the host test, not by the backend. */
export interface HostOperations {
  /** Subscribes to the host's sync-now event; outside the host the unsubscribe does nothing. */
  onSyncNow(handler: () => void): () => void;
  setSyncState(label: string, syncEnabled: boolean): Promise<void>;
  launchAtLoginStatus(): Promise<LaunchAtLoginStatus>;
  setLaunchAtLogin(enabled: boolean): Promise<LaunchAtLoginStatus>;
}

export interface ManagedMigrationRequest {
  logicalPath: string;
  installedBase: string;
  currentLocal: string;
  newBase: string;
}

export interface ManagedMigrationOutput {
  customInstructionsAppend: string | null;
  configurationAppend: string | null;
  summary: string;
}

export type CustomerBlockDestination = "customer/custom-instructions.md" | "customer/configuration.md";

export interface CustomerBlockResult {
  targetPath: string;
  status: string;
  sha256: string;
}

/** Carrying a customer's edits of a managed file over; only inside the host with the native backend. */
export interface ManagedMigrationOperations {
  supported(): boolean;
  run(request: ManagedMigrationRequest): Promise<ManagedMigrationOutput>;
  appendCustomerBlock(
    projectRoot: string,
    destination: CustomerBlockDestination | (string & {}),
    migrationId: string,
    content: string,
  ): Promise<CustomerBlockResult>;
}

/** Result of moving project records off the legacy default projects root. */
export interface LegacyRootMigrationResult {
  status?: "not_applicable" | "not_found" | "migrated" | "already_migrated" | (string & {});
  oldRoot: string;
  newRoot: string;
  migratedRecords?: number;
  backupPath?: string | null;
}

// ---------------------------------------------------------------------------
// What a managed sync answers, whichever engine ran it (this interface over the
// managed file system, or the Gateway's own sync engine)

/** "shallow": files whose record is current count as intact; "deep": they are hashed too. */
export type SyncMode = "shallow" | "deep";
export type WorkflowStatus = "synced" | "unchanged" | "failed";
export type FileStatus = "installed" | "unchanged" | "failed";
export type SyncResultStatus = "succeeded" | "partial" | "failed" | "unchanged";

/** One file of a workflow result. */
export interface WorkflowFileResult extends InstalledFile {
  releaseFileId?: string | null;
  status: FileStatus | (string & {});
  reason?: string | null;
  errorCode?: string | null;
  errorMessage?: string | null;
}

export interface WorkflowResult {
  workflowSlug: string;
  workflowVersion: string;
  releaseId?: string | null;
  status: WorkflowStatus | (string & {});
  errorCode?: string;
  errorMessage?: string;
  files: WorkflowFileResult[];
}

export interface SyncResult {
  status: SyncResultStatus | (string & {});
  results: WorkflowResult[];
  /** Files written because they were missing or changed on disk. */
  repaired: number;
  trigger: SyncMode;
}
