// The settings page's rules: what a typed value must satisfy before it is
// stored, the feedback of verify and repair, the hint about where the
// projects root came from, and how a registered device is shown.

import type { DisplayText } from "../i18n/displayText";
import { messageOf } from "../lib/errors";
import type { Tone } from "../lib/tone";
import { checkGatewayUrl } from "../local/gatewayUrl";
import type { HubDevice } from "./hubClient";
import type { SyncResult } from "./managedSync";
import type { Settings } from "./settings";

/** Outcome of checking a typed value: the value to store, or the message to show. */
export type FieldCheck = { ok: true; value: string } | { ok: false; message: string };

/**
 * A typed Gateway URL: trimmed, empty meaning the default address, without a
 * trailing "/", and on this machine. Its two refusals are shown in English.
 */
export function checkGatewayUrlField(text: string): FieldCheck {
  const check = checkGatewayUrl(text);
  return check.ok ? { ok: true, value: check.base } : { ok: false, message: check.message };
}

export const PAIRING_TOKEN_REQUIRED = "Enter the Gateway pairing token.";

/** A typed pairing token: trimmed and non-empty (a stored token cannot be cleared here). */
export function checkPairingTokenField(text: string): FieldCheck {
  const value = text.trim();
  return value === "" ? { ok: false, message: PAIRING_TOKEN_REQUIRED } : { ok: true, value };
}

// ---------------------------------------------------------------------------
// Path fields

export type PathSettingKey = "codexPath" | "claudeCodePath" | "skillStorePath" | "projectsPath" | "toolboxPath";

export interface PathField {
  key: PathSettingKey;
  /** Translation key of the label. */
  label: string;
  validation: "writable" | "projects_root";
}

export const PATH_FIELDS: readonly PathField[] = Object.freeze([
  { key: "codexPath", label: "Codex skills directory", validation: "writable" },
  { key: "claudeCodePath", label: "Claude Code skills directory", validation: "writable" },
  { key: "skillStorePath", label: "Local skill store", validation: "writable" },
  { key: "projectsPath", label: "Workflow projects directory", validation: "projects_root" },
  { key: "toolboxPath", label: "Vornix toolbox directory", validation: "writable" },
]);

export const PATH_EMPTY = "Path can't be empty.";
export const PATH_NOT_WRITABLE = "Path isn't writable. Check it exists and you have access.";
export const PATH_NOT_VALIDATED = "Couldn't validate path.";

export interface PathChecks {
  /** The managed file system's writable check. */
  isWritable(path: string): Promise<boolean>;
  /**
   * The projects-root check: refuses whitespace, then answers the root as the
   * effective backend resolves it.
   */
  chooseDeviceRoot(path: string): Promise<string>;
}

/** The settings a saved path field writes. */
export function pathSettingsUpdate(key: PathSettingKey, value: string): Partial<Settings> {
  if (key === "projectsPath") {
    return { projectsPath: value, projectsPathSource: "device", projectsPathOrganizationId: null };
  }
  return { [key]: value } as Partial<Settings>;
}

/** Checks a typed path by its field's rule; never rejects. */
export async function checkPathField(field: PathField, text: string, checks: PathChecks): Promise<FieldCheck> {
  const path = text.trim();
  if (path === "") return { ok: false, message: PATH_EMPTY };
  try {
    if (field.validation === "writable") {
      return (await checks.isWritable(path)) ? { ok: true, value: path } : { ok: false, message: PATH_NOT_WRITABLE };
    }
    const root = (await checks.chooseDeviceRoot(path)).trim();
    return root === "" ? { ok: false, message: PATH_NOT_VALIDATED } : { ok: true, value: root };
  } catch (error) {
    const message = messageOf(error);
    return { ok: false, message: message.trim() !== "" ? message : PATH_NOT_VALIDATED };
  }
}

/** The note under the projects directory about where its value came from. */
export function projectsRootHint(
  settings: Pick<Settings, "projectsPathSource" | "projectsPathOrganizationId">,
  organizationId: string | null,
): string {
  const recorded = settings.projectsPathOrganizationId;
  if (
    settings.projectsPathSource === "organization" &&
    (organizationId === null || recorded === null || recorded === "" || recorded === organizationId)
  ) {
    return "Using this organization's default on this device. Save another directory here to keep a device-specific root.";
  }
  if (settings.projectsPathSource === "device") {
    return "This device keeps its own Workflow projects root. Organization defaults never overwrite a saved device root.";
  }
  return "No device-specific projects root is saved yet. An organization default can be applied when you sign in.";
}

// ---------------------------------------------------------------------------
// Verify and repair

export interface VerifyOutcome {
  ok: boolean;
  text: DisplayText;
}

export function verifyOutcome(result: Pick<SyncResult, "status" | "repaired"> | null): VerifyOutcome {
  if (result === null) return { ok: false, text: { key: "Couldn't verify - are you signed in?" } };
  if (result.status === "failed" || result.status === "partial") {
    return { ok: false, text: { key: "Some files couldn't be repaired - see sync logs." } };
  }
  if (result.repaired > 0) {
    return {
      ok: true,
      text: { key: result.repaired === 1 ? "Repaired {{count}} file." : "Repaired {{count}} files.", values: { count: result.repaired } },
    };
  }
  return { ok: true, text: { key: "All files verified - nothing to repair." } };
}

// ---------------------------------------------------------------------------
// Devices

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
