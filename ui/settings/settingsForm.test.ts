import { describe, expect, it } from "vitest";
import { createProjectsRootSelection } from "../projects/projectsRoot";
import {
  PATH_FIELDS,
  checkGatewayUrlField,
  checkPairingTokenField,
  checkPathField,
  pathSettingsUpdate,
  projectsRootHint,
  type FieldCheck,
  type PathChecks,
} from "./settingsForm";
import { DEFAULT_SETTINGS, type Settings } from "./settingsStore";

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
    [
      "a writable path is trimmed and accepted",
      "codexPath",
      "  ~/.codex/skills ",
      {},
      { ok: true, value: "~/.codex/skills" },
    ],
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
  const ORG =
    "Using this organization's default on this device. Save another directory here to keep a device-specific root.";
  const DEVICE =
    "This device keeps its own Workflow projects root. Organization defaults never overwrite a saved device root.";
  const NONE =
    "No device-specific projects root is saved yet. An organization default can be applied when you sign in.";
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
    expect(projectsRootHint({ projectsPathSource: source, projectsPathOrganizationId: recorded }, organization)).toBe(
      expected,
    );
  });
});
