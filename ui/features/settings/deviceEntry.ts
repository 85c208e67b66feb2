// How a registered device of the organization is shown in the devices list.

import type { HubDevice } from "../../hub/records";
import type { Tone } from "../../lib/tone";

export interface DeviceEntry {
  id: string;
  /** The device's name, or the translation key "Unnamed device". */
  name: string;
  named: boolean;
  /** Translation key for the known platforms, else the value as received. */
  platform: string;
  appVersion: string | null;
  osVersion: string;
  lastSeenAt: string | null;
  lastSyncAt: string | null;
  syncLabel: string;
  syncTone: Tone;
  current: boolean;
}

const PLATFORM_NAMES: Readonly<Record<string, string>> = { macos: "macOS", windows: "Windows", linux: "Linux" };

const SYNC_BADGES: Readonly<Record<string, readonly [string, Tone]>> = {
  synced: ["Synced", "success"],
  syncing: ["Syncing", "info"],
  failed: ["Sync failed", "danger"],
  unknown: ["Unknown", "warning"],
};

function present(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export function deviceEntry(device: Partial<HubDevice> & { id: string }, currentDeviceId: string | null): DeviceEntry {
  const platform = device.platform;
  const [syncLabel, syncTone] = (present(device.last_sync_status) && Object.hasOwn(SYNC_BADGES, device.last_sync_status)
    ? SYNC_BADGES[device.last_sync_status]
    : undefined) ?? ["Not synced", "neutral"];
  return {
    id: device.id,
    name: present(device.device_name) ? device.device_name : "Unnamed device",
    named: present(device.device_name),
    platform: present(platform) ? (PLATFORM_NAMES[platform] ?? platform) : "Unknown",
    appVersion: present(device.app_version) ? device.app_version : null,
    osVersion: present(device.os_version) ? device.os_version : "—",
    lastSeenAt: present(device.last_seen_at) ? device.last_seen_at : null,
    lastSyncAt: present(device.last_sync_at) ? device.last_sync_at : null,
    syncLabel,
    syncTone,
    current: currentDeviceId !== null && device.id === currentDeviceId,
  };
}
