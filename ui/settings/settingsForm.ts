// The settings form's rules: what a typed value must satisfy before it is
// stored, and the hint about where the projects root came from.

import { messageOf } from "../lib/errors";
import { checkGatewayUrl } from "../local/gatewayUrl";
import type { Settings } from "./settingsStore";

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
