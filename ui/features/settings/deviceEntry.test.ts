import { describe, expect, it } from "vitest";
import type { HubDevice } from "../../hub/records";
import { deviceEntry } from "./deviceEntry";

describe("device entries", () => {
  const device = (partial: Partial<HubDevice>): HubDevice => ({
    id: "d-1",
    organization_id: "org-1",
    user_id: "u-1",
    device_fingerprint: "macos-1",
    device_name: "Ana's Mac",
    platform: "macos",
    os_version: "14.5",
    app_version: "0.1.10",
    status: "active",
    last_seen_at: "2025-01-01T00:00:00Z",
    last_sync_at: "2025-01-01T00:00:00Z",
    last_sync_status: "synced",
    ...partial,
  });
  const cases: [string, Partial<HubDevice>, Partial<ReturnType<typeof deviceEntry>>][] = [
    [
      "a complete device",
      {},
      {
        name: "Ana's Mac",
        platform: "macOS",
        osVersion: "14.5",
        syncLabel: "Synced",
        syncTone: "success",
        current: true,
      },
    ],
    ["no name", { device_name: "" }, { name: "Unnamed device", named: false }],
    ["windows", { platform: "windows" }, { platform: "Windows" }],
    ["linux", { platform: "linux" }, { platform: "Linux" }],
    ["another platform as received", { platform: "haiku" }, { platform: "haiku" }],
    ["no platform", { platform: "" }, { platform: "Unknown" }],
    ["no OS version", { os_version: "" }, { osVersion: "—" }],
    ["syncing", { last_sync_status: "syncing" }, { syncLabel: "Syncing", syncTone: "info" }],
    ["failed", { last_sync_status: "failed" }, { syncLabel: "Sync failed", syncTone: "danger" }],
    ["unknown", { last_sync_status: "unknown" }, { syncLabel: "Unknown", syncTone: "warning" }],
    ["anything else", { last_sync_status: "constructor" }, { syncLabel: "Not synced", syncTone: "neutral" }],
    ["never synced", { last_sync_status: null, last_sync_at: null }, { syncLabel: "Not synced", lastSyncAt: null }],
    ["another device", { id: "d-2" }, { current: false }],
  ];
  it.each(cases)("%s", (_name, partial, expected) => {
    expect(deviceEntry(device(partial), "d-1")).toMatchObject(expected);
  });
});
