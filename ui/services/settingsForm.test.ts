import { describe, expect, it } from "vitest";
import { showText } from "../i18n/displayText";
import { createTranslator } from "../i18n/translator";
import type { HubDevice } from "./hubClient";
import { createProjectsRootSelection } from "./projectsRoot";
import { DEFAULT_SETTINGS, type Settings } from "./settings";
import {
  PATH_FIELDS,
  checkGatewayUrlField,
  checkPairingTokenField,
  checkPathField,
  deviceEntry,
  pathSettingsUpdate,
  projectsRootHint,
  verifyOutcome,
  type FieldCheck,
  type PathChecks,
} from "./settingsForm";

describe("Gateway URL field (the address rules themselves are tested with the Gateway client)", () => {
  const cases: [string, FieldCheck][] = [
    ["", { ok: true, value: "http://127.0.0.1:17373" }],
    ["http://127.1.2.3:17373", { ok: true, value: "http://127.1.2.3:17373" }],
    ["http://10.0.0.1:17373", { ok: false, message: "Use a localhost Gateway URL." }],
    ["gateway:17373", { ok: false, message: "Use a localhost Gateway URL." }],
    ["no url at all", { ok: false, message: "Enter a valid localhost Gateway URL." }],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(checkGatewayUrlField(text)).toEqual(expected);
  });
});

describe("pairing token field", () => {
  const cases: [string, FieldCheck][] = [
    ["  abc123  ", { ok: true, value: "abc123" }],
    ["   ", { ok: false, message: "Enter the Gateway pairing token." }],
    ["", { ok: false, message: "Enter the Gateway pairing token." }],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(checkPairingTokenField(text)).toEqual(expected);
  });
});

describe("path fields", () => {
  const field = (key: string) => PATH_FIELDS.find((entry) => entry.key === key)!;
  const browserRoots = createProjectsRootSelection({
    settings: { getState: () => ({ ...DEFAULT_SETTINGS }), update: async () => {} },
    operations: () => ({ kind: "browser" }),
    storage: null,
  });
  const nativeRoots = createProjectsRootSelection({
    settings: { getState: () => ({ ...DEFAULT_SETTINGS }), update: async () => {} },
    operations: () => ({
      kind: "native",
      resolveRoot: async (path) => path.replace(/^~(?=\/|$)/, "/home/ana"),
      migrateLegacyDefaultRoot: async () => ({ oldRoot: "", newRoot: "" }),
    }),
    storage: null,
  });
  const writable = (paths: string[]) => async (path: string) => paths.includes(path);
  const checks = (partial: Partial<PathChecks>): PathChecks => ({
    isWritable: writable(["/ok", "~/.codex/skills"]),
    chooseDeviceRoot: (path) => browserRoots.chooseDeviceRoot(path),
    ...partial,
  });
  const cases: [string, string, string, Partial<PathChecks>, FieldCheck][] = [
    ["a writable path is trimmed and accepted", "codexPath", "  ~/.codex/skills ", {}, { ok: true, value: "~/.codex/skills" }],
    ["an empty path is refused", "toolboxPath", "   ", {}, { ok: false, message: "Path can't be empty." }],
    [
      "a path that is not writable is refused",
      "skillStorePath",
      "/root/nope",
      {},
      { ok: false, message: "Path isn't writable. Check it exists and you have access." },
    ],
    [
      "a failing writable check shows its message",
      "claudeCodePath",
      "/x",
      { isWritable: async () => Promise.reject(new Error("UNAUTHORIZED: Invalid pairing token")) },
      { ok: false, message: "UNAUTHORIZED: Invalid pairing token" },
    ],
    [
      "a failure without a message falls back",
      "claudeCodePath",
      "/x",
      { isWritable: async () => Promise.reject(new Error("")) },
      { ok: false, message: "Couldn't validate path." },
    ],
    [
      "a projects directory with a space is refused by the whitespace rule",
      "projectsPath",
      "~/My Projects",
      {},
      { ok: false, message: "Workflow projects directory cannot contain whitespace." },
    ],
    [
      "on native a projects directory with ~ is stored as the host resolves it",
      "projectsPath",
      "~/VornixWork",
      { chooseDeviceRoot: (path) => nativeRoots.chooseDeviceRoot(path) },
      { ok: true, value: "/home/ana/VornixWork" },
    ],
    [
      "an empty resolution cannot be validated",
      "projectsPath",
      "~/VornixWork",
      { chooseDeviceRoot: async () => " " },
      { ok: false, message: "Couldn't validate path." },
    ],
  ];
  it.each(cases)("%s", async (_name, key, text, partial, expected) => {
    expect(await checkPathField(field(key), text, checks(partial))).toEqual(expected);
  });

  it("the five fields come in order, and saving the projects directory makes it the device's own", () => {
    expect(PATH_FIELDS.map((entry) => entry.label)).toEqual([
      "Codex skills directory",
      "Claude Code skills directory",
      "Local skill store",
      "Workflow projects directory",
      "Vornix toolbox directory",
    ]);
    expect(pathSettingsUpdate("projectsPath", "/p")).toEqual({
      projectsPath: "/p",
      projectsPathSource: "device",
      projectsPathOrganizationId: null,
    });
    expect(pathSettingsUpdate("toolboxPath", "/t")).toEqual({ toolboxPath: "/t" });
  });
});

describe("projects root hint", () => {
  const ORG = "Using this organization's default on this device. Save another directory here to keep a device-specific root.";
  const DEVICE = "This device keeps its own Workflow projects root. Organization defaults never overwrite a saved device root.";
  const NONE = "No device-specific projects root is saved yet. An organization default can be applied when you sign in.";
  const cases: [Settings["projectsPathSource"], string | null, string | null, string][] = [
    ["organization", "org-1", "org-1", ORG],
    ["organization", null, "org-1", ORG],
    ["organization", "org-1", null, ORG],
    ["organization", "org-2", "org-1", NONE],
    ["device", null, "org-1", DEVICE],
    ["default", null, "org-1", NONE],
    ["legacy", null, null, NONE],
  ];
  it.each(cases)("source %s recorded for %s, signed in to %s", (source, recorded, organization, expected) => {
    expect(projectsRootHint({ projectsPathSource: source, projectsPathOrganizationId: recorded }, organization)).toBe(expected);
  });
});

describe("verify and repair feedback", () => {
  const t = createTranslator("en");
  const cases: [string, { status: string; repaired: number } | null, boolean, string][] = [
    ["no result", null, false, "Couldn't verify - are you signed in?"],
    ["a failed run", { status: "failed", repaired: 0 }, false, "Some files couldn't be repaired - see sync logs."],
    ["a partial run", { status: "partial", repaired: 3 }, false, "Some files couldn't be repaired - see sync logs."],
    ["one repaired file", { status: "succeeded", repaired: 1 }, true, "Repaired 1 file."],
    ["several repaired files", { status: "succeeded", repaired: 4 }, true, "Repaired 4 files."],
    ["nothing to repair", { status: "unchanged", repaired: 0 }, true, "All files verified - nothing to repair."],
  ];
  it.each(cases)("%s", (_name, result, ok, text) => {
    const outcome = verifyOutcome(result);
    expect({ ok: outcome.ok, text: showText(outcome.text, t) }).toEqual({ ok, text });
  });
});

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
    ["a complete device", {}, { name: "Ana's Mac", platform: "macOS", osVersion: "14.5", syncLabel: "Synced", syncTone: "success", current: true }],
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
