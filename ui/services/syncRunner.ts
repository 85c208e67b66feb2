// The sync runner: decides when a sync happens, lets one run at a time, makes
// sure a sync never writes or publishes for another user, organization,
// device, backend or tool path than the one it started with, runs the managed
// file sync here or delegates it to the Gateway, follows it with the
// maintenance of initialized projects, reports every run to the hub and
// publishes the outcome in the `SyncStatusStore`.
//
// Scopes: every sync computes a key from a counter and the values it depends
// on. The counters move whenever the session or a relevant setting changes,
// so a key computed now equals the one a run started with exactly while that
// run is still current. Runs check it before every write and publication.

import type { AuthState, AuthStore } from "../hub/authStore";
import type { ClientPlatform, DeviceIdentity } from "../hub/deviceIdentity";
import type { DelegatedCredential, ManifestQuery, SyncRunCreated } from "../hub/records";
import type { Translate } from "../i18n/translator";
import { KeyedSingleFlight, SerialQueue } from "../lib/async";
import { messageOf } from "../lib/errors";
import { member } from "../lib/json";
import type { EffectiveBackend } from "../local/effectiveBackend";
import type { GatewayClient } from "../local/gatewayClient";
import type {
  HostOperations,
  ManagedFileSystem,
  ProjectFileSystem,
  ProjectInstanceRecord,
  VersionStore,
} from "../local/types";
import {
  deliverToInitializedProjects,
  type DeliveryCounters,
  type DeliveryOptions,
} from "../projects/templateMaintenance";
import type { ReleaseManifest } from "../release/manifest";
import type { ToolPaths } from "../release/targetTemplates";
import type { Settings, SettingsStore } from "../settings/settingsStore";
import {
  runManagedSync,
  type ManagedDownload,
  type SyncMode,
  type SyncResult,
  type WorkflowFileResult,
  type WorkflowResult,
} from "./managedSync";
import { createSyncLog, type SyncLog } from "./syncLog";
import {
  redact,
  reportableCode,
  runLocators,
  syncMessage,
  SYNC_MESSAGES,
  syncRunItems,
  toolPathLocators,
} from "./syncReporting";
import { createSyncStatusStore, statusBarLabel, type SyncStatusStore } from "./syncStatus";

// ---------------------------------------------------------------------------
// Dependencies

/** The hub endpoints a sync uses. */
export interface SyncHub {
  getManifest<T = unknown>(query: ManifestQuery): Promise<T>;
  createSyncRun(body: unknown): Promise<SyncRunCreated>;
  patchSyncRun(runId: string, body: unknown): Promise<unknown>;
  postSyncItems(runId: string, items: unknown[]): Promise<unknown>;
  delegatedCredential(): Promise<DelegatedCredential>;
  hubRootForDelegates(): string;
}

/** The Gateway's delegated operations: device registration and the sync itself. */
export type GatewayDelegation = Pick<GatewayClient, "registerDevice" | "sync">;

/** The project instance records the runner loads and updates. */
export interface SyncProjectRecords {
  /** Never rejects; a failure shows in `error`. */
  load(organizationId: string): Promise<void>;
  getState(): { records: ProjectInstanceRecord[]; error: string | null };
  upsert(record: ProjectInstanceRecord, check?: () => void): Promise<unknown>;
}

/** What a full sync needs to bring initialized projects up to date. */
export interface SyncProjects {
  records: SyncProjectRecords;
  /** The project file system for a projects root and backend. */
  fileSystem(projectsRoot: string, backend: EffectiveBackend): ProjectFileSystem;
  /** Template maintenance of every initialized project; `deliverToInitializedProjects` by default. */
  deliver?: (
    manifest: ReleaseManifest,
    records: readonly ProjectInstanceRecord[],
    options: DeliveryOptions,
  ) => Promise<DeliveryCounters>;
}

export interface SyncRunnerOptions {
  auth: Pick<AuthStore, "getState" | "subscribe">;
  settings: Pick<SettingsStore, "getState" | "subscribe" | "toolPaths">;
  hub: SyncHub;
  /** The effective-backend rule, asked at the start of every sync. */
  backend: () => EffectiveBackend;
  /** The managed file system and version store (routed per call). */
  fileSystem: ManagedFileSystem;
  versionStore: VersionStore;
  gateway: GatewayDelegation;
  download: ManagedDownload;
  /** This installation as registered with the hub (name, OS version). */
  deviceIdentity: () => Pick<DeviceIdentity, "device_name" | "os_version">;
  /** The client platform. */
  platform: () => ClientPlatform;
  appVersion: string;
  /** Initialized projects; without them a full sync is the managed sync alone. */
  projects?: SyncProjects;
  /** The update check with the manifest's minimum app version; waited for. */
  checkForUpdates?: (minAppVersion: string | null) => Promise<unknown> | unknown;
  status?: SyncStatusStore;
  log?: SyncLog;
  now?: () => string;
}

// ---------------------------------------------------------------------------
// Scopes

export interface SyncScope {
  key: string;
  accountId: string;
  organizationId: string;
  deviceId: string;
  platform: ClientPlatform;
  backend: EffectiveBackend;
  paths: ToolPaths;
  gatewayUrl: string;
  gatewayPairingToken: string;
}

export interface ProjectScope {
  key: string;
  accountId: string;
  organizationId: string;
  deviceId: string;
  backend: EffectiveBackend;
  projectsPath: string;
}

/** The account of a session: the registered device's user, else the user. */
export function accountIdOf(auth: AuthState): string | null {
  const fromDevice = auth.device?.user_id;
  if (typeof fromDevice === "string" && fromDevice !== "") return fromDevice;
  const fromUser = auth.user?.id;
  return typeof fromUser === "string" && fromUser !== "" ? fromUser : null;
}

function present(value: string | null | undefined): value is string {
  return typeof value === "string" && value !== "";
}

type ScopeIdentity = Pick<SyncScope, "accountId" | "organizationId" | "deviceId">;

/** Who a scope belongs to: the account, organization and device, or null while one is missing. */
function scopeIdentity(session: AuthState): ScopeIdentity | null {
  const accountId = accountIdOf(session);
  const organizationId = session.organization?.id;
  const deviceId = session.device?.id;
  if (accountId === null || !present(organizationId) || !present(deviceId)) return null;
  return { accountId, organizationId, deviceId };
}

/** The scope's fields with a key that changes when any field, or the scope counter, changes. */
function keyedScope<T extends object>(counter: number, fields: T): T & { key: string } {
  return { key: JSON.stringify([counter, ...Object.values(fields)]), ...fields };
}

const MANAGED_SCOPE_SETTINGS = [
  "localBackendMode",
  "gatewayUrl",
  "gatewayPairingToken",
  "codexPath",
  "claudeCodePath",
  "toolboxPath",
] as const satisfies readonly (keyof Settings)[];
const PROJECT_SCOPE_SETTINGS = [
  "localBackendMode",
  "gatewayUrl",
  "gatewayPairingToken",
  "projectsPath",
] as const satisfies readonly (keyof Settings)[];

function sessionChanged(next: AuthState, previous: AuthState): boolean {
  return (
    next.status !== previous.status ||
    accountIdOf(next) !== accountIdOf(previous) ||
    next.organization?.id !== previous.organization?.id ||
    next.device?.id !== previous.device?.id ||
    next.device?.user_id !== previous.device?.user_id
  );
}

/** Signed in with an organization and a registered device. */
export function isSignedInForSync(auth: AuthState): boolean {
  return auth.status === "authenticated" && present(auth.organization?.id) && present(auth.device?.id);
}

// ---------------------------------------------------------------------------
// Gateway answer

function optionalText(value: unknown): string | undefined {
  return value === null || value === undefined ? undefined : String(value);
}

function text(value: unknown, fallback = ""): string {
  return value === null || value === undefined ? fallback : String(value);
}

function gatewayFile(file: unknown): WorkflowFileResult {
  const size = Number(member(file, "sizeBytes"));
  const converted: WorkflowFileResult = {
    logicalPath: text(member(file, "logicalPath")),
    targetPath: text(member(file, "targetPath")),
    sha256: text(member(file, "sha256")),
    sizeBytes: Number.isFinite(size) ? size : 0,
    status: text(member(file, "status")),
  };
  const fileMode = optionalText(member(file, "fileMode"));
  if (fileMode !== undefined) converted.fileMode = fileMode;
  for (const key of ["reason", "errorCode", "errorMessage"] as const) {
    const value = optionalText(member(file, key));
    if (value !== undefined) converted[key] = value;
  }
  return converted;
}

function gatewayWorkflow(result: unknown): WorkflowResult {
  const files = member(result, "files");
  const converted: WorkflowResult = {
    workflowSlug: text(member(result, "workflowSlug")),
    workflowVersion: text(member(result, "workflowVersion")),
    releaseId: optionalText(member(result, "releaseId")) ?? null,
    status: text(member(result, "status")),
    files: Array.isArray(files) ? files.map(gatewayFile) : [],
  };
  const errorCode = optionalText(member(result, "errorCode"));
  const errorMessage = optionalText(member(result, "errorMessage"));
  if (errorCode !== undefined) converted.errorCode = errorCode;
  if (errorMessage !== undefined) converted.errorMessage = errorMessage;
  return converted;
}

/** The Gateway's sync answer as a sync result. */
export function gatewaySyncResult(answer: unknown, mode: SyncMode): SyncResult {
  const repaired = Number(member(member(answer, "summary"), "repairedFiles"));
  const answeredMode = member(answer, "mode");
  const results = member(answer, "results");
  return {
    status: text(member(answer, "status"), "failed"),
    repaired: Number.isFinite(repaired) ? repaired : 0,
    trigger: answeredMode === "shallow" || answeredMode === "deep" ? answeredMode : mode,
    results: Array.isArray(results) ? results.map(gatewayWorkflow) : [],
  };
}

// ---------------------------------------------------------------------------
// The runner

export interface SyncRunner {
  readonly status: SyncStatusStore;
  /** The full sync: managed files, then initialized projects. */
  syncNow(): Promise<void>;
  /** The managed file sync alone, shallow. */
  syncManagedFiles(): Promise<void>;
  /** The managed file sync alone, deep; the result, or null when it did not run or ended by an error. */
  verifyAndRepair(): Promise<SyncResult | null>;
  /** The scope a managed sync would run in now, or null. */
  currentScope(): SyncScope | null;
  currentProjectScope(): ProjectScope | null;
  /** Stops following the session and settings. */
  dispose(): void;
}

interface ManagedOutcome {
  result: SyncResult | null;
  /** The run published its outcome in its own scope. */
  completed: boolean;
}

interface FailureSummary {
  code: string;
  message: string;
}

const NOT_SIGNED_IN = "Not signed in.";
const GATEWAY_SCOPE_CHANGED = "SYNC_SCOPE_CHANGED: Sync scope changed before Gateway delivery.";
const PROJECT_SCOPE_CHANGED = "SYNC_SCOPE_CHANGED: Managed project delivery scope changed before commit.";

function firstFailure(result: SyncResult): FailureSummary | undefined {
  const failed = result.results.find((workflow) => workflow.status === "failed");
  if (failed === undefined) return undefined;
  return { code: failed.errorCode || "SYNC_FAILED", message: failed.errorMessage || "Sync failed" };
}

function completionText(result: SyncResult): string {
  return result.repaired > 0 ? `Sync complete; repaired ${result.repaired} file(s)` : "Sync complete";
}

function hubRunStatus(status: string): "succeeded" | "partial" | "failed" {
  if (status === "succeeded" || status === "unchanged") return "succeeded";
  return status === "partial" ? "partial" : "failed";
}

export function createSyncRunner(options: SyncRunnerOptions): SyncRunner {
  const { auth, settings, hub } = options;
  const status = options.status ?? createSyncStatusStore(options.now);
  const log = options.log ?? createSyncLog(() => settings.getState().logLevel);
  const now = options.now ?? (() => new Date().toISOString());

  let scopeCounter = 0;
  let projectScopeCounter = 0;
  const unsubscribeAuth = auth.subscribe((next, previous) => {
    if (!sessionChanged(next, previous)) return;
    scopeCounter += 1;
    projectScopeCounter += 1;
  });
  const unsubscribeSettings = settings.subscribe((next, previous) => {
    if (MANAGED_SCOPE_SETTINGS.some((key) => next[key] !== previous[key])) scopeCounter += 1;
    if (PROJECT_SCOPE_SETTINGS.some((key) => next[key] !== previous[key])) projectScopeCounter += 1;
  });

  function currentScope(): SyncScope | null {
    const identity = scopeIdentity(auth.getState());
    if (identity === null) return null;
    const state = settings.getState();
    return keyedScope(scopeCounter, {
      ...identity,
      platform: options.platform(),
      backend: options.backend(),
      paths: settings.toolPaths(),
      gatewayUrl: state.gatewayUrl,
      gatewayPairingToken: state.gatewayPairingToken,
    });
  }

  function currentProjectScope(): ProjectScope | null {
    const session = auth.getState();
    if (session.status !== "authenticated") return null;
    const identity = scopeIdentity(session);
    if (identity === null) return null;
    return keyedScope(projectScopeCounter, {
      ...identity,
      backend: options.backend(),
      projectsPath: settings.getState().projectsPath,
    });
  }

  const isCurrent = (scope: SyncScope): boolean => currentScope()?.key === scope.key;
  const isProjectCurrent = (scope: ProjectScope): boolean => currentProjectScope()?.key === scope.key;

  // -- runs in flight and abandoned runs -------------------------------------

  let running = 0;
  let abandoned = false;

  /**
   * A run that gave up because its scope changed leaves the status as it
   * was. When the last run settles and the status still says "syncing", a
   * fresh full sync for the scope of the moment takes over and publishes.
   * Each caller's promise is tracked after its key slot, so by the time the
   * last one settles the slots are free and the fresh sync cannot join a
   * finished run.
   */
  function track<T>(promise: Promise<T>): Promise<T> {
    running += 1;
    const settle = (): void => {
      running -= 1;
      if (running > 0 || !abandoned) return;
      abandoned = false;
      if (status.getState().status === "syncing") void syncNow();
    };
    promise.then(settle, settle);
    return promise;
  }

  // -- hub sync run -----------------------------------------------------------

  async function openHubRun(manifest: ReleaseManifest, scope: SyncScope, mode: SyncMode): Promise<string | null> {
    try {
      const created = await hub.createSyncRun({
        organization_id: scope.organizationId,
        device_id: scope.deviceId,
        manifest_snapshot_id: manifest.manifest_snapshot_id,
        status: "started",
        client_app_version: options.appVersion,
        started_at: now(),
        diagnostics: { trigger: mode },
      });
      return typeof created?.id === "string" && created.id !== "" ? created.id : null;
    } catch {
      log("warning", "Could not open a sync run; continuing");
      return null;
    }
  }

  async function reportHubRun(
    runId: string,
    manifest: ReleaseManifest,
    scope: SyncScope,
    result: SyncResult,
    failure: FailureSummary | undefined,
  ): Promise<void> {
    try {
      const locators = runLocators(scope.paths, result, manifest);
      const items = syncRunItems(result, manifest, locators);
      if (items.length > 0) await hub.postSyncItems(runId, items);
      await hub.patchSyncRun(runId, {
        status: hubRunStatus(result.status),
        finished_at: now(),
        error_code: failure === undefined ? null : reportableCode(failure.code, failure.message),
        error_message: failure === undefined ? null : redact(failure.message, locators),
        diagnostics: {
          installed: items.filter((item) => item.status === "installed").length,
          repaired: result.repaired,
          trigger: result.trigger,
        },
      });
    } catch {
      log("warning", "Sync reporting failed");
    }
  }

  // -- Gateway delivery --------------------------------------------------------

  async function gatewayDelivery(mode: SyncMode, scope: SyncScope): Promise<SyncResult> {
    const progress = (value: number): void => {
      if (isCurrent(scope)) status.setProgress(value);
    };
    progress(0.1);
    const cloudBaseUrl = hub.hubRootForDelegates();
    const cloudAuth = await hub.delegatedCredential();
    const identity = options.deviceIdentity();
    const registration = await options.gateway.registerDevice({
      cloudBaseUrl,
      organizationId: scope.organizationId,
      platform: scope.platform,
      appVersion: options.appVersion,
      osVersion: identity.os_version,
      deviceName: identity.device_name.replaceAll("Vornix Workflow", "Vornix Gateway"),
      cloudAuth,
    });
    if (!isCurrent(scope)) throw new Error(GATEWAY_SCOPE_CHANGED);
    progress(0.2);
    const answer = await options.gateway.sync({
      cloudBaseUrl,
      organizationId: scope.organizationId,
      deviceId: registration.deviceId,
      platform: scope.platform,
      appVersion: options.appVersion,
      mode,
      cloudAuth,
      paths: scope.paths,
      reporting: { enabled: true },
    });
    progress(0.9);
    const result = gatewaySyncResult(answer, mode);
    const reporting = member(answer, "reporting");
    if (member(reporting, "status") === "failed") {
      log("warning", optionalText(member(reporting, "errorMessage")) ?? "Sync reporting failed");
    }
    return result;
  }

  // -- one managed sync run ----------------------------------------------------

  function publishManaged(scope: SyncScope, result: SyncResult): void {
    const failure = firstFailure(result);
    if (failure !== undefined) log("error", `Sync failed: ${failure.message}`);
    else log("info", completionText(result));
    if (!isCurrent(scope)) return;
    if (failure !== undefined) status.markFailed(failure.message);
    else status.markSynced();
  }

  async function managedRun(mode: SyncMode, scope: SyncScope): Promise<ManagedOutcome> {
    const gone = (): ManagedOutcome => {
      abandoned = true;
      return { result: null, completed: false };
    };
    if (!isCurrent(scope)) return gone();
    if (scope.backend === "gateway" && scope.gatewayPairingToken.trim() === "") {
      const message = SYNC_MESSAGES.GATEWAY_NOT_PAIRED!;
      log("error", message);
      status.markFailed(message);
      return { result: null, completed: true };
    }
    status.startSync();
    log("info", mode === "deep" ? "Verify & repair started" : "Sync started");

    let runId: string | null = null;
    try {
      if (scope.backend === "gateway") {
        const result = await gatewayDelivery(mode, scope);
        if (!isCurrent(scope)) {
          abandoned = true;
          return { result, completed: false };
        }
        publishManaged(scope, result);
        return { result, completed: true };
      }

      const manifest = await hub.getManifest<ReleaseManifest>({
        organization_id: scope.organizationId,
        device_id: scope.deviceId,
        platform: scope.platform,
        app_version: options.appVersion,
      });
      if (!isCurrent(scope)) return gone();
      if (options.checkForUpdates !== undefined) {
        try {
          await options.checkForUpdates(manifest.min_app_version ?? null);
        } catch {
          // The update flow shows its own state; the sync goes on.
        }
      }
      if (!isCurrent(scope)) return gone();

      runId = await openHubRun(manifest, scope, mode);
      if (!isCurrent(scope)) return gone();

      const result = await runManagedSync(manifest, {
        fileSystem: options.fileSystem,
        versionStore: options.versionStore,
        download: options.download,
        paths: scope.paths,
        mode,
        onProgress: (value) => {
          if (isCurrent(scope)) status.setProgress(value);
        },
        canCommit: () => isCurrent(scope),
        now,
      });
      // A run whose scope went away neither publishes nor reports: the
      // session it would report for is no longer the one signed in.
      if (!isCurrent(scope)) return gone();
      publishManaged(scope, result);
      if (runId !== null) await reportHubRun(runId, manifest, scope, result, firstFailure(result));
      return { result, completed: true };
    } catch (error) {
      const message = syncMessage(error, scope.backend);
      log("error", `Sync error: ${message}`);
      const current = isCurrent(scope);
      if (current) status.markFailed(message);
      else abandoned = true;
      if (runId !== null && current) {
        try {
          await hub.patchSyncRun(runId, {
            status: "failed",
            finished_at: now(),
            error_message: redact(message, toolPathLocators(scope.paths)),
          });
        } catch {
          // The outcome stands whatever the hub says.
        }
      }
      return { result: null, completed: current };
    }
  }

  // -- managed sync entry ------------------------------------------------------

  const managedQueue = new SerialQueue();
  const managedPending = new KeyedSingleFlight<string, ManagedOutcome>();

  function managedEntry(mode: SyncMode): Promise<ManagedOutcome> {
    const scope = currentScope();
    if (scope === null) {
      status.markFailed(NOT_SIGNED_IN);
      return Promise.resolve({ result: null, completed: true });
    }
    const key = `${mode}\u0000${scope.key}`;
    // Tracked outside the join, so the slot is free again when the check runs.
    return track(managedPending.run(key, () => managedQueue.run(() => managedRun(mode, scope))));
  }

  // -- full sync -----------------------------------------------------------------

  const fullQueue = new SerialQueue();
  const fullPending = new KeyedSingleFlight<string, void>();

  async function deliverProjects(scope: ProjectScope, projects: SyncProjects): Promise<void> {
    status.startSync();
    try {
      const manifest = await hub.getManifest<ReleaseManifest>({
        organization_id: scope.organizationId,
        device_id: scope.deviceId,
        platform: options.platform(),
        app_version: options.appVersion,
      });
      if (!isProjectCurrent(scope)) {
        abandoned = true;
        return;
      }
      await projects.records.load(scope.organizationId);
      if (!isProjectCurrent(scope)) {
        abandoned = true;
        return;
      }
      const loaded = projects.records.getState();
      if (loaded.error !== null) throw new Error(loaded.error);
      const stillCurrent = (): boolean => isProjectCurrent(scope);
      const deliver = projects.deliver ?? deliverToInitializedProjects;
      const counters = await deliver(manifest, loaded.records, {
        fs: projects.fileSystem(scope.projectsPath, scope.backend),
        download: options.download,
        persist: (record) =>
          projects.records.upsert(record, () => {
            if (!stillCurrent()) throw new Error(PROJECT_SCOPE_CHANGED);
          }),
        isCurrent: stillCurrent,
      });
      if (!isProjectCurrent(scope)) {
        abandoned = true;
        return;
      }
      if (counters.failed > 0) {
        const message = `${counters.failed} initialized Workflow project(s) could not be updated.`;
        log("error", message);
        status.markFailed(message);
      } else if (counters.migrationRequired > 0) {
        const message = `${counters.migrationRequired} initialized Workflow project(s) need customization migration.`;
        log("warning", message);
        status.markFailed(message);
      } else {
        if (counters.updated > 0) log("info", `Updated managed templates in ${counters.updated} initialized Workflow project(s)`);
        status.markSynced();
      }
    } catch (error) {
      if (!isProjectCurrent(scope)) {
        abandoned = true;
        return;
      }
      const message = messageOf(error, "Initialized Workflow project delivery failed.");
      log("error", `Initialized project delivery failed: ${message}`);
      status.markFailed(message);
    }
  }

  async function fullRun(scope: ProjectScope): Promise<void> {
    if (!isProjectCurrent(scope)) {
      abandoned = true;
      return;
    }
    const managed = await managedEntry("shallow");
    if (!isProjectCurrent(scope) || !managed.completed) {
      abandoned = true;
      return;
    }
    if (status.getState().status === "failed") return;
    const projects = options.projects;
    if (projects === undefined) return;
    await deliverProjects(scope, projects);
  }

  function syncNow(): Promise<void> {
    const scope = currentProjectScope();
    if (scope === null) return syncManagedFiles();
    const pending = fullPending.current(scope.key);
    if (pending !== undefined) {
      if (status.getState().status !== "syncing") status.startSync();
      return pending;
    }
    status.startSync();
    return track(fullPending.run(scope.key, () => fullQueue.run(() => fullRun(scope))));
  }

  async function syncManagedFiles(): Promise<void> {
    await managedEntry("shallow");
  }

  async function verifyAndRepair(): Promise<SyncResult | null> {
    return (await managedEntry("deep")).result;
  }

  return {
    status,
    syncNow,
    syncManagedFiles,
    verifyAndRepair,
    currentScope,
    currentProjectScope,
    dispose() {
      unsubscribeAuth();
      unsubscribeSettings();
    },
  };
}

// ---------------------------------------------------------------------------
// Scheduler and status bar

export const SYNC_INTERVAL_MS = 1_800_000;

export interface SyncSchedulerOptions {
  runner: Pick<SyncRunner, "syncNow" | "status">;
  auth: Pick<AuthStore, "getState" | "subscribe">;
  /** The host-only operations: the sync-now event and the status-bar state. */
  host: Pick<HostOperations, "onSyncNow" | "setSyncState">;
  /** Inside the host the host's own timer raises sync-now; no timer runs here. */
  isHost: () => boolean;
  /** The display language's translator, and its changes. */
  locale: { getState(): { t: Translate }; subscribe(listener: () => void): () => void };
  log?: SyncLog;
}

/**
 * Runs the first sync after sign-in (and again when the organization or
 * device changes), the 30-minute timer outside the host, the host's
 * sync-now event, and keeps the status-bar item's label and sync-enabled
 * flag in step. Returns a function that stops all of it.
 */
export function startSyncScheduler(options: SyncSchedulerOptions): () => void {
  const { runner, auth, host } = options;
  const sync = (): void => {
    runner.syncNow().catch((error: unknown) => {
      options.log?.("error", `Sync error: ${messageOf(error)}`);
    });
  };

  let timer: ReturnType<typeof setInterval> | undefined;
  let syncedFor: string | null = null;
  const stopTimer = (): void => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };

  const followSession = (): void => {
    const session = auth.getState();
    if (!isSignedInForSync(session)) {
      syncedFor = null;
      stopTimer();
      return;
    }
    const context = JSON.stringify([session.organization?.id, session.device?.id]);
    if (context === syncedFor) return;
    syncedFor = context;
    stopTimer();
    sync();
    if (!options.isHost()) {
      timer = setInterval(() => {
        if (isSignedInForSync(auth.getState())) sync();
      }, SYNC_INTERVAL_MS);
    }
  };

  let sent: string | null = null;
  const sendState = (): void => {
    const signedIn = isSignedInForSync(auth.getState());
    const state = runner.status.getState();
    const label = statusBarLabel(signedIn, state, options.locale.getState().t);
    const enabled = signedIn && state.status !== "syncing";
    const signature = JSON.stringify([label, enabled]);
    if (signature === sent) return;
    sent = signature;
    host.setSyncState(label, enabled).catch(() => {
      // The status bar shows the next state; nothing else depends on it.
      if (sent === signature) sent = null;
    });
  };

  const unsubscribeAuth = auth.subscribe(() => {
    followSession();
    sendState();
  });
  const unsubscribeStatus = runner.status.subscribe(sendState);
  const unsubscribeLocale = options.locale.subscribe(sendState);
  const unsubscribeHost = host.onSyncNow(() => {
    if (auth.getState().status === "authenticated") sync();
  });
  sendState();
  followSession();

  return () => {
    stopTimer();
    unsubscribeAuth();
    unsubscribeStatus();
    unsubscribeLocale();
    unsubscribeHost();
  };
}
