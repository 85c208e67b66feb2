// Reporting a managed sync to the hub as a sync run: opened once the manifest
// is known, then finished with one item per file and the run's outcome, or
// marked failed when the sync ended by an error. Reporting never changes the
// sync's own outcome; its failures are only logged. Nothing sent contains a
// local absolute path (./reporting.ts).

import type { SyncRunCreated } from "../hub/records";
import type { SyncMode, SyncResult } from "../local/types";
import type { ReleaseManifest } from "../release/manifest";
import type { SyncLog } from "./log";
import { firstFailure, redact, reportableCode, runLocators, syncRunItems, toolPathLocators } from "./reporting";
import type { SyncScope } from "./scope";

/** The hub endpoints of a sync run. */
export interface SyncRunHub {
  createSyncRun(body: unknown): Promise<SyncRunCreated>;
  patchSyncRun(runId: string, body: unknown): Promise<unknown>;
  postSyncItems(runId: string, items: unknown[]): Promise<unknown>;
}

export interface HubRunReporterOptions {
  hub: SyncRunHub;
  appVersion: string;
  log: SyncLog;
  now: () => string;
}

export interface HubRunReporter {
  /** Opens a run; its id, or null when the hub did not open one (the sync goes on). */
  open(manifest: ReleaseManifest, scope: SyncScope, mode: SyncMode): Promise<string | null>;
  /** Posts the run's items and finishes it with the result's outcome. */
  finish(runId: string, manifest: ReleaseManifest, scope: SyncScope, result: SyncResult): Promise<void>;
  /** Finishes the run as failed with the sync's message. */
  fail(runId: string, scope: SyncScope, message: string): Promise<void>;
}

function hubRunStatus(status: string): "succeeded" | "partial" | "failed" {
  if (status === "succeeded" || status === "unchanged") return "succeeded";
  return status === "partial" ? "partial" : "failed";
}

export function createHubRunReporter({ hub, appVersion, log, now }: HubRunReporterOptions): HubRunReporter {
  return {
    async open(manifest, scope, mode) {
      try {
        const created = await hub.createSyncRun({
          organization_id: scope.organizationId,
          device_id: scope.deviceId,
          manifest_snapshot_id: manifest.manifest_snapshot_id,
          status: "started",
          client_app_version: appVersion,
          started_at: now(),
          diagnostics: { trigger: mode },
        });
        return typeof created?.id === "string" && created.id !== "" ? created.id : null;
      } catch {
        log("warning", "Could not open a sync run; continuing");
        return null;
      }
    },

    async finish(runId, manifest, scope, result) {
      const failure = firstFailure(result);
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
    },

    async fail(runId, scope, message) {
      try {
        await hub.patchSyncRun(runId, {
          status: "failed",
          finished_at: now(),
          error_message: redact(message, toolPathLocators(scope.paths)),
        });
      } catch {
        // The outcome stands whatever the hub says.
      }
    },
  };
}
