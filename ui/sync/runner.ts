// The sync runner: lets one run at a time, keeps every run inside its scope
// (./scope.ts), runs the managed file sync here or delegates it to the
// Gateway, follows it with the maintenance of initialized projects, reports
// every run to the hub (./hubRun.ts) and publishes the outcome in the
// `SyncStatusStore`. When a sync happens is the scheduler's (./scheduler.ts).

import type { AuthStore } from "../hub/authStore";
import type { ClientPlatform, DeviceIdentity } from "../hub/deviceIdentity";
import type { DelegatedCredential, ManifestQuery } from "../hub/records";
import { KeyedSingleFlight, SerialQueue } from "../lib/async";
import { messageOf } from "../lib/errors";
import { afterNextFrame } from "../lib/frames";
import type { EffectiveBackend } from "../local/effectiveBackend";
import { gatewayReporting, gatewaySyncResult } from "../local/gatewayAnswers";
import type { GatewayClient } from "../local/gatewayClient";
import type {
  ManagedFileSystem,
  ProjectFileSystem,
  ProjectInstanceRecord,
  SyncMode,
  SyncResult,
  VersionStore,
} from "../local/types";
import {
  deliverToInitializedProjects,
  type DeliveryCounters,
  type DeliveryOptions,
  type SkippedProject,
} from "../projects/templateMaintenance";
import type { ReleaseManifest } from "../release/manifest";
import type { SettingsStore } from "../settings/settingsStore";
import { createHubRunReporter, type SyncRunHub } from "./hubRun";
import { createSyncLog, type SyncLog } from "./log";
import {
  planManagedSync,
  readAhead,
  runManagedSync,
  type ManagedDownload,
  type ManagedSyncOptions,
} from "./managedSync";
import { firstFailure, syncMessage, SYNC_MESSAGES } from "./reporting";
import { createSyncScopes, type ProjectScope, type SyncScope } from "./scope";
import { createSyncStatusStore, type SyncStatusStore } from "./status";

// ---------------------------------------------------------------------------
// Dependencies

/** The hub endpoints a sync uses. */
export interface SyncHub extends SyncRunHub {
  getManifest<T = unknown>(query: ManifestQuery): Promise<T>;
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
  /** Asks for the answer of that check while the manifest is on its way, so the check need not wait for it. */
  checkForUpdatesAhead?: () => void;
  status?: SyncStatusStore;
  log?: SyncLog;
  now?: () => string;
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
  /** Resolves once every managed sync started so far has ended and its hub report has gone out. */
  idle(): Promise<void>;
  /** Stops following the session and settings. */
  dispose(): void;
}

interface ManagedOutcome {
  result: SyncResult | null;
  /** The run published its outcome in its own scope. */
  completed: boolean;
}

interface ManagedRun {
  outcome: ManagedOutcome;
  /** Sends the run's report to the hub, once those waiting for the outcome have acted on it. */
  report: () => Promise<void>;
}

const NO_REPORT = (): Promise<void> => Promise.resolve();

const NOT_SIGNED_IN = "Not signed in.";
const GATEWAY_SCOPE_CHANGED = "SYNC_SCOPE_CHANGED: Sync scope changed before Gateway delivery.";
const PROJECT_SCOPE_CHANGED = "SYNC_SCOPE_CHANGED: Managed project delivery scope changed before commit.";

function completionText(result: SyncResult): string {
  return result.repaired > 0 ? `Sync complete; repaired ${result.repaired} file(s)` : "Sync complete";
}

export function createSyncRunner(options: SyncRunnerOptions): SyncRunner {
  const { auth, settings, hub } = options;
  const status = options.status ?? createSyncStatusStore(options.now);
  const log = options.log ?? createSyncLog(() => settings.getState().logLevel);
  const now = options.now ?? (() => new Date().toISOString());

  const scopes = createSyncScopes({ auth, settings, backend: options.backend, platform: options.platform });
  const { isCurrent, isProjectCurrent } = scopes;
  const hubRun = createHubRunReporter({ hub, appVersion: options.appVersion, log, now });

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
    const reporting = gatewayReporting(answer);
    if (reporting.failed) log("warning", reporting.message ?? "Sync reporting failed");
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

  function sameSession(scope: SyncScope): boolean {
    const now = scopes.current();
    return (
      now !== null &&
      now.accountId === scope.accountId &&
      now.organizationId === scope.organizationId &&
      now.deviceId === scope.deviceId
    );
  }

  /** The files the last managed run of a scope synced, where the next run looks first. */
  let lastTargets: { scopeKey: string; paths: readonly string[] } | undefined;

  /**
   * One managed sync. Its outcome is published before its report to the hub
   * is put together: what follows (the page showing the outcome, the projects
   * of a full sync) does not wait for the report, while the next managed sync
   * does (see queuedManagedRun). A report is sent only while the account,
   * organization and device it reports for are still the ones signed in.
   */
  async function managedRun(mode: SyncMode, scope: SyncScope): Promise<ManagedRun> {
    const gone = (): ManagedRun => {
      abandoned = true;
      return { outcome: { result: null, completed: false }, report: NO_REPORT };
    };
    if (!isCurrent(scope)) return gone();
    if (scope.backend === "gateway" && scope.gatewayPairingToken.trim() === "") {
      const message = SYNC_MESSAGES.GATEWAY_NOT_PAIRED!;
      log("error", message);
      status.markFailed(message);
      return { outcome: { result: null, completed: true }, report: NO_REPORT };
    }
    status.startSync();
    log("info", mode === "deep" ? "Verify & repair started" : "Sync started");

    let runId: string | null = null;
    try {
      if (scope.backend === "gateway") {
        const result = await gatewayDelivery(mode, scope);
        if (!isCurrent(scope)) {
          abandoned = true;
          return { outcome: { result, completed: false }, report: NO_REPORT };
        }
        publishManaged(scope, result);
        return { outcome: { result, completed: true }, report: NO_REPORT };
      }

      const manifestRequest = hub.getManifest<ReleaseManifest>({
        organization_id: scope.organizationId,
        device_id: scope.deviceId,
        platform: scope.platform,
        app_version: options.appVersion,
      });
      // Asked for now, the update check's answer is in by the time the manifest's minimum is.
      if (options.checkForUpdates !== undefined) options.checkForUpdatesAhead?.();
      // The version records and the disk at their targets are read while the manifest is on its way;
      // the targets of the scope's last run are read at once, without waiting for the records.
      const expected = lastTargets?.scopeKey === scope.key ? lastTargets.paths : [];
      const ahead = readAhead(options.fileSystem, options.versionStore, mode, expected);
      const manifest = await manifestRequest;
      if (!isCurrent(scope)) return gone();
      const syncOptions: ManagedSyncOptions = {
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
        readAhead: ahead,
      };
      // Planning only reads, so it goes on while the update check and the hub run are under way.
      const plan = planManagedSync(manifest, syncOptions);
      if (options.checkForUpdates !== undefined) {
        try {
          await options.checkForUpdates(manifest.min_app_version ?? null);
        } catch {
          // The update flow shows its own state; the sync goes on.
        }
      }
      if (!isCurrent(scope)) return gone();

      runId = await hubRun.open(manifest, scope, mode);
      if (!isCurrent(scope)) return gone();

      const result = await runManagedSync(manifest, { ...syncOptions, plan });
      // A run whose scope went away neither publishes nor reports: the
      // session it would report for is no longer the one signed in.
      if (!isCurrent(scope)) return gone();
      publishManaged(scope, result);
      lastTargets = {
        scopeKey: scope.key,
        paths: result.results.flatMap((workflow) => workflow.files.map((file) => file.targetPath)),
      };
      const opened = runId;
      const report = opened === null ? NO_REPORT : () => hubRun.finish(opened, manifest, scope, result);
      return { outcome: { result, completed: true }, report };
    } catch (error) {
      const message = syncMessage(error, scope.backend);
      log("error", `Sync error: ${message}`);
      const current = isCurrent(scope);
      if (current) status.markFailed(message);
      else abandoned = true;
      const opened = runId;
      const report = opened !== null && current ? () => hubRun.fail(opened, scope, message) : NO_REPORT;
      return { outcome: { result: null, completed: current }, report };
    }
  }

  // -- managed sync entry ------------------------------------------------------

  const managedQueue = new SerialQueue();
  const managedPending = new KeyedSingleFlight<string, ManagedOutcome>();

  /**
   * `reportAfter`: the work the run's report waits for once the outcome is
   * known (the projects step of a full sync); without it, the report waits
   * only until the page has had the chance to show the outcome.
   */
  function managedEntry(mode: SyncMode, reportAfter?: Promise<void>): Promise<ManagedOutcome> {
    const scope = scopes.current();
    if (scope === null) {
      status.markFailed(NOT_SIGNED_IN);
      return Promise.resolve({ result: null, completed: true });
    }
    const key = `${mode}\u0000${scope.key}`;
    // Tracked outside the join, so the slot is free again when the check runs.
    return track(managedPending.run(key, () => queuedManagedRun(mode, scope, reportAfter)));
  }

  /** Resolves with the run's outcome; the queue moves on only once the run's report has gone out too. */
  function queuedManagedRun(mode: SyncMode, scope: SyncScope, reportAfter?: Promise<void>): Promise<ManagedOutcome> {
    return new Promise((resolve, reject) => {
      void managedQueue.run(async () => {
        let run: ManagedRun;
        try {
          run = await managedRun(mode, scope);
        } catch (error) {
          reject(error instanceof Error ? error : new Error(String(error)));
          return;
        }
        resolve(run.outcome);
        if (reportAfter !== undefined) await reportAfter;
        // Putting the report together takes a while: the page shows the outcome first.
        await afterNextFrame();
        if (sameSession(scope)) await run.report();
      });
    });
  }

  // -- full sync -----------------------------------------------------------------

  const fullQueue = new SerialQueue();
  const fullPending = new KeyedSingleFlight<string, void>();

  // Projects skipped for their folder, each warned about once (by record and folder).
  const warnedSkips = new Set<string>();

  function reportSkipped(skipped: readonly SkippedProject[]): void {
    for (const project of skipped) {
      const key = JSON.stringify([project.recordId, project.projectRoot]);
      if (warnedSkips.has(key)) continue;
      warnedSkips.add(key);
      log(
        "warning",
        `Skipped the initialized Workflow project ${project.workflowSlug} at ${project.projectRoot}: ${project.reason}`,
      );
    }
  }

  /** `loading`: the load of the records started with the sync, waited for here. */
  async function deliverProjects(scope: ProjectScope, projects: SyncProjects, loading: Promise<void>): Promise<void> {
    status.startSync();
    try {
      // The records come first: without an initialized project the release is not needed, and a
      // sync with nothing to maintain neither fetches it again nor fails for want of it.
      await loading;
      if (!isProjectCurrent(scope)) {
        abandoned = true;
        return;
      }
      const loaded = projects.records.getState();
      if (loaded.error !== null) throw new Error(loaded.error);
      if (loaded.records.length === 0) {
        status.markSynced();
        return;
      }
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
      const stillCurrent = (): boolean => isProjectCurrent(scope);
      const deliver = projects.deliver ?? deliverToInitializedProjects;
      const counters = await deliver(manifest, loaded.records, {
        projectsRoot: scope.projectsPath,
        fileSystem: (root) => projects.fileSystem(root, scope.backend),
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
      reportSkipped(counters.skipped);
      if (counters.failed > 0) {
        const message = `${counters.failed} initialized Workflow project(s) could not be updated.`;
        log("error", message);
        status.markFailed(message);
      } else if (counters.migrationRequired > 0) {
        const message = `${counters.migrationRequired} initialized Workflow project(s) need customization migration.`;
        log("warning", message);
        status.markFailed(message);
      } else {
        if (counters.updated > 0)
          log("info", `Updated managed templates in ${counters.updated} initialized Workflow project(s)`);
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
    // The managed run's report to the hub goes out after the projects step, which it would only slow down.
    let projectsDone: () => void = () => undefined;
    const afterProjects = new Promise<void>((resolve) => {
      projectsDone = resolve;
    });
    try {
      const projects = options.projects;
      // The project records are read while the managed files sync, so that the projects step
      // starts with them at hand. Only the store writes them, and it keeps what it holds current.
      const loading = projects?.records.load(scope.organizationId);
      const managed = await managedEntry("shallow", afterProjects);
      if (!isProjectCurrent(scope) || !managed.completed) {
        abandoned = true;
        return;
      }
      if (status.getState().status === "failed") return;
      if (projects === undefined || loading === undefined) return;
      await deliverProjects(scope, projects, loading);
    } finally {
      projectsDone();
    }
  }

  function syncNow(): Promise<void> {
    const scope = scopes.currentProject();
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
    currentScope: scopes.current,
    currentProjectScope: scopes.currentProject,
    idle: () => managedQueue.idle(),
    dispose: scopes.dispose,
  };
}
