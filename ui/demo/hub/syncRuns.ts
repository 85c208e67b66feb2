// The demo hub's sync runs: opened, given items and finished by the client;
// a finished run sets the last sync of its device.

import type { DeviceRecord } from "./accounts";
import { dataResponse, HubError, routeTable, type Json, type Route, type RouteContext } from "./http";

interface SyncRun {
  id: string;
  status: string;
  items: number;
  deviceId: Json;
  finishedAt: Json;
}

export interface SyncRunsOptions {
  isoNow: () => string;
  deviceById(id: string): DeviceRecord | undefined;
}

/** The routes of the sync runs. */
export function createSyncRunRoutes({ isoNow, deviceById }: SyncRunsOptions): Route[] {
  const syncRuns = new Map<string, SyncRun>();

  function createSyncRun({ body }: RouteContext): Response {
    const run: SyncRun = {
      id: crypto.randomUUID(),
      status: "started",
      items: 0,
      deviceId: body.device_id ?? null,
      finishedAt: null,
    };
    syncRuns.set(run.id, run);
    return dataResponse({ id: run.id, status: run.status }, 201);
  }

  function syncRun(id: string): SyncRun {
    const run = syncRuns.get(id);
    if (run === undefined) throw new HubError(404, "UNKNOWN", "Sync run not found.");
    return run;
  }

  const FINISHED_STATUSES = new Set(["succeeded", "failed", "partial", "canceled"]);

  function patchSyncRun({ params, body }: RouteContext): Response {
    const run = syncRun(params[0] as string);
    if (typeof body.status === "string") run.status = body.status;
    run.finishedAt = body.finished_at ?? null;
    if (FINISHED_STATUSES.has(run.status)) {
      run.finishedAt ??= isoNow();
      const device = typeof run.deviceId === "string" ? deviceById(run.deviceId) : undefined;
      if (device !== undefined) {
        device.last_sync_at = String(run.finishedAt);
        device.last_sync_status =
          run.status === "succeeded"
            ? "synced"
            : run.status === "failed" || run.status === "partial"
              ? "failed"
              : "unknown";
      }
    }
    return dataResponse({ id: run.id, status: run.status, finished_at: run.finishedAt });
  }

  function postSyncItems({ params, body }: RouteContext): Response {
    const run = syncRun(params[0] as string);
    const created = Array.isArray(body.items) ? body.items.length : 0;
    run.items += created;
    return dataResponse({ created }, 201);
  }

  return routeTable([
    ["POST", "/sync-runs", createSyncRun],
    ["PATCH", "/sync-runs/:id", patchSyncRun],
    ["POST", "/sync-runs/:id/items", postSyncItems],
  ]);
}
