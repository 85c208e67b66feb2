import { beforeEach, describe, expect, it } from "vitest";

import { memoryStorage } from "../lib/storage";
import type { LegacyRootMigrationResult } from "../local/types";
import { ProjectInitializationError } from "../release/pathRules";
import { createLocalSecureStorage } from "../settings/secureStorage";
import { createSettingsStore, type Settings, type SettingsStore } from "../settings/settingsStore";
import {
  GATEWAY_ROOT_SET_KEY,
  ProjectsRootPolicyError,
  createProjectsRootSelection,
  isLegacyDefaultName,
  isOldDefaultFormOf,
  policyPath,
  samePath,
  type GatewayRootOperations,
  type NativeRootOperations,
  type ProjectsRootOperations,
  type RootMemoryStorage,
} from "./projectsRoot";

const HOME = "/home/ada";

function outcome(run: () => unknown): string {
  try {
    return String(run());
  } catch (error) {
    const name =
      error instanceof ProjectsRootPolicyError
        ? "policy"
        : error instanceof ProjectInitializationError
          ? "path"
          : "other";
    return `${name}: ${(error as Error).message}`;
  }
}

describe("policy to path", () => {
  const cases: Array<[string, Record<string, string>, string]> = [
    [
      "the old default name",
      { base: "home", relative_path: "Vornix Projects", apply: "if_unconfigured" },
      "~/VornixProjects",
    ],
    [
      "a nested folder",
      { base: "home", relative_path: "work/./Projects/", apply: "if_unconfigured" },
      "~/work/Projects",
    ],
    [
      "a folder with a space",
      { base: "home", relative_path: "My Projects", apply: "if_unconfigured" },
      "policy: Workflow projects directory cannot contain whitespace.",
    ],
    [
      "apply always",
      { base: "home", relative_path: "P", apply: "always" },
      "policy: Organization projects-root policy is not supported.",
    ],
    [
      "another base",
      { base: "root", relative_path: "P", apply: "if_unconfigured" },
      "policy: Organization projects-root policy is not supported.",
    ],
    [
      "a parent traversal",
      { base: "home", relative_path: "../P", apply: "if_unconfigured" },
      "path: ../P: parent traversal is not allowed.",
    ],
  ];
  it.each(cases)("%s", (_name, policy, expected) => {
    expect(outcome(() => policyPath(policy))).toBe(expected);
  });
});

describe("path tests", () => {
  const legacyNames: Array<[string, boolean]> = [
    ["~/VornixProjects", true],
    ["~/Vornix Projects/", true],
    [" /Users/ada/VornixProjects ", true],
    ["D:\\Work\\Vornix Projects\\", true],
    ["VornixProjects", true],
    ["~/VornixProjectsOld", false],
    ["~/work", false],
  ];
  it.each(legacyNames)("legacy default name %j: %s", (path, expected) => {
    expect(isLegacyDefaultName(path)).toBe(expected);
  });

  const same: Array<[string, string, boolean]> = [
    ["~/VornixProjects/", " ~/VornixProjects", true],
    ["/Users/Ada/P", "/users/ada/p", false],
    ["C:\\Users\\Ada\\P\\", "c:\\users\\ada\\p", true],
    ["C:/P", "/P", false],
  ];
  it.each(same)("same path %j and %j: %s", (a, b, expected) => {
    expect(samePath(a, b)).toBe(expected);
  });

  const oldForms: Array<[string, string, boolean]> = [
    ["~/Vornix Projects", "/home/ada/VornixProjects", true],
    ["/home/ada/Vornix Projects", "/home/ada/VornixProjects/", true],
    ["/home/ada/Vornix Projects", "/home/ada/Projects", false],
    ["/srv/Vornix Projects", "/home/ada/VornixProjects", false],
  ];
  it.each(oldForms)("%j is the old-default form of the Gateway root %j: %s", (legacy, root, expected) => {
    expect(isOldDefaultFormOf(legacy, root)).toBe(expected);
  });
});

// ---------------------------------------------------------------------------
// Small in-memory backends

/** The host's resolution: "~" becomes the home folder; a root named "broken" fails. */
function nativeBackend(): NativeRootOperations & { migrations: string[]; hold?: Promise<void> } {
  const backend: NativeRootOperations & { migrations: string[]; hold?: Promise<void> } = {
    kind: "native",
    migrations: [],
    async resolveRoot(root) {
      await backend.hold;
      if (root.includes("broken")) throw new Error("Could not resolve the projects root.");
      const expanded = root === "~" ? HOME : root.startsWith("~/") ? `${HOME}${root.slice(1)}` : root;
      return expanded.replace(/\/+$/, "");
    },
    async migrateLegacyDefaultRoot(current): Promise<LegacyRootMigrationResult> {
      backend.migrations.push(current);
      return { status: "migrated", oldRoot: `${HOME}/Vornix Projects`, newRoot: "~/VornixProjects" };
    },
  };
  return backend;
}

/** A Gateway keeping one root; `updatedAt` is set once anyone sets the root. */
function gatewayBackend(root = `${HOME}/VornixProjects`, updatedAt: string | null = null) {
  const state = { root, updatedAt, sets: [] as string[] };
  const operations: GatewayRootOperations = {
    kind: "gateway",
    readRoot: async () => ({ projectsRoot: state.root, updatedAt: state.updatedAt }),
    setRoot: async (path) => {
      state.sets.push(path);
      state.root = path.startsWith("~/") ? `${HOME}${path.slice(1)}` : path;
      state.updatedAt = "2026-05-01T00:00:00Z";
      return state.root;
    },
    migrateLegacyDefaultRoot: async () => ({ oldRoot: `${HOME}/Vornix Projects`, newRoot: `${HOME}/VornixProjects` }),
  };
  return { state, operations };
}

function settingsWith(partial: Partial<Settings>): SettingsStore {
  localStorage.clear();
  const store = createSettingsStore({ storage: localStorage, secureStorage: createLocalSecureStorage(localStorage) });
  void store.update({ gatewayPairingToken: "token", ...partial });
  return store;
}

function selection(
  settings: SettingsStore,
  operations: ProjectsRootOperations,
  storage: RootMemoryStorage = memoryStorage(),
) {
  return createProjectsRootSelection({ settings, operations: () => operations, storage });
}

function saved(settings: SettingsStore): [string, string, string | null] {
  const state = settings.getState();
  return [state.projectsPath, state.projectsPathSource, state.projectsPathOrganizationId];
}

const POLICY = { base: "home", relative_path: "Acme/Projects", apply: "if_unconfigured" };

beforeEach(() => {
  localStorage.clear();
});

describe("applying an organization's policy", () => {
  const cases: Array<{
    name: string;
    backend: () => ProjectsRootOperations;
    settings: Partial<Settings>;
    policy: typeof POLICY | null;
    expected: [string, string, string | null];
  }> = [
    {
      name: "a device root stays when an organization with a policy becomes active",
      backend: nativeBackend,
      settings: { projectsPath: "/data/mine", projectsPathSource: "device" },
      policy: POLICY,
      expected: ["/data/mine", "device", null],
    },
    {
      name: "the native host resolves the policy's root",
      backend: nativeBackend,
      settings: { projectsPath: "~/VornixProjects", projectsPathSource: "default" },
      policy: POLICY,
      expected: [`${HOME}/Acme/Projects`, "organization", "org-1"],
    },
    {
      name: "the demo takes the policy's root as written",
      backend: () => ({ kind: "browser" }),
      settings: { projectsPath: "~/VornixProjects", projectsPathSource: "default" },
      policy: POLICY,
      expected: ["~/Acme/Projects", "organization", "org-1"],
    },
    {
      name: "an organization root falls back to the default when the policy disappears",
      backend: () => ({ kind: "browser" }),
      settings: {
        projectsPath: "~/Acme/Projects",
        projectsPathSource: "organization",
        projectsPathOrganizationId: "org-1",
      },
      policy: null,
      expected: ["~/VornixProjects", "default", null],
    },
    {
      name: "without a policy a default root stays",
      backend: nativeBackend,
      settings: { projectsPath: "~/VornixProjects", projectsPathSource: "default" },
      policy: null,
      expected: ["~/VornixProjects", "default", null],
    },
    {
      name: "on the Gateway, a root the user set there is adopted instead of the policy",
      backend: () => gatewayBackend("/srv/chosen", "2026-04-01T00:00:00Z").operations,
      settings: { projectsPath: "~/VornixProjects", projectsPathSource: "default" },
      policy: POLICY,
      expected: ["/srv/chosen", "device", null],
    },
    {
      name: "on a Gateway still on its default, the policy's root is set there",
      backend: () => gatewayBackend().operations,
      settings: { projectsPath: "~/VornixProjects", projectsPathSource: "default" },
      policy: POLICY,
      expected: [`${HOME}/Acme/Projects`, "organization", "org-1"],
    },
  ];
  it.each(cases)("$name", async ({ backend, settings: initial, policy, expected }) => {
    const settings = settingsWith(initial);
    const root = await selection(settings, backend()).applyOrganizationPolicy({
      id: "org-1",
      projects_root_policy: policy,
    });
    expect(saved(settings)).toEqual(expected);
    expect(root).toBe(expected[0]);
  });

  it("stops without a change when the organization is no longer current", async () => {
    const settings = settingsWith({ projectsPath: "~/VornixProjects", projectsPathSource: "default" });
    let current = true;
    const native = nativeBackend();
    const resolve = native.resolveRoot;
    native.resolveRoot = async (root) => {
      current = false;
      return resolve(root);
    };
    const root = await selection(settings, native).applyOrganizationPolicy(
      { id: "org-1", projects_root_policy: POLICY },
      () => current,
    );
    expect(root).toBeNull();
    expect(saved(settings)).toEqual(["~/VornixProjects", "default", null]);
  });

  it("keeps a root the user chose while a policy application waited in the queue", async () => {
    const settings = settingsWith({ projectsPath: "~/VornixProjects", projectsPathSource: "default" });
    const native = nativeBackend();
    let release!: () => void;
    native.hold = new Promise<void>((resolve) => {
      release = resolve;
    });
    const roots = selection(settings, native);
    const first = roots.applyOrganizationPolicy({ id: "org-1", projects_root_policy: POLICY });
    const queued = roots.applyOrganizationPolicy({
      id: "org-2",
      projects_root_policy: { ...POLICY, relative_path: "Other" },
    });
    // The user picks a folder on the Settings page meanwhile.
    const chosen = await nativeBackend().resolveRoot("/data/mine");
    await settings.update({ projectsPath: chosen, projectsPathSource: "device", projectsPathOrganizationId: null });
    release();
    await Promise.all([first, queued]);
    expect(saved(settings)).toEqual(["/data/mine", "device", null]);
  });
});

describe("resolving a legacy root", () => {
  const cases: Array<{
    name: string;
    backend: () => ProjectsRootOperations;
    path: string;
    expected: [string, string, string | null];
  }> = [
    {
      name: "the native old default is migrated and ends as the default",
      backend: nativeBackend,
      path: "~/Vornix Projects",
      expected: [`${HOME}/VornixProjects`, "default", null],
    },
    {
      name: "a native root of the user's own becomes a device root",
      backend: nativeBackend,
      path: "/data/work",
      expected: ["/data/work", "device", null],
    },
    {
      name: "a native root the host cannot resolve stays as a device root",
      backend: nativeBackend,
      path: "/data/broken",
      expected: ["/data/broken", "device", null],
    },
    {
      name: "the demo's default stays the default",
      backend: () => ({ kind: "browser" }),
      path: "~/VornixProjects",
      expected: ["~/VornixProjects", "default", null],
    },
    {
      name: "another demo root becomes a device root",
      backend: () => ({ kind: "browser" }),
      path: "~/work",
      expected: ["~/work", "device", null],
    },
    {
      name: "the old-default form of the Gateway's root takes the Gateway's root as default",
      backend: () => gatewayBackend().operations,
      path: `${HOME}/Vornix Projects`,
      expected: [`${HOME}/VornixProjects`, "default", null],
    },
    {
      name: "another root is set on the Gateway and becomes a device root",
      backend: () => gatewayBackend().operations,
      path: "/data/work",
      expected: ["/data/work", "device", null],
    },
  ];
  it.each(cases)("$name", async ({ backend, path, expected }) => {
    const settings = settingsWith({ projectsPath: path, projectsPathSource: "legacy" });
    const root = await selection(settings, backend()).resolveLegacyRoot();
    expect(saved(settings)).toEqual(expected);
    expect(root).toBe(expected[0]);
  });

  it("asks the native host to migrate the old default root", async () => {
    const settings = settingsWith({ projectsPath: "~/Vornix Projects", projectsPathSource: "legacy" });
    const native = nativeBackend();
    await selection(settings, native).resolveLegacyRoot();
    expect(native.migrations).toEqual(["~/Vornix Projects"]);
  });
});

describe("choosing a root on the device", () => {
  const cases: Array<[string, () => ProjectsRootOperations, string, string]> = [
    ["the native host resolves it", nativeBackend, "~/Work", `${HOME}/Work`],
    ["the Gateway answers its resolution", () => gatewayBackend().operations, "~/Work", `${HOME}/Work`],
    ["the demo takes it as typed", () => ({ kind: "browser" }), "~/Work", "~/Work"],
    ["whitespace is refused", nativeBackend, "~/My Work", "Workflow projects directory cannot contain whitespace."],
  ];
  it.each(cases)("%s", async (_name, backend, path, expected) => {
    const settings = settingsWith({});
    const answer = await selection(settings, backend())
      .chooseDeviceRoot(path)
      .catch((error: Error) => error.message);
    expect(answer).toBe(expected);
  });
});

describe("the root last set on the Gateway survives a restart", () => {
  it("a root the client applied from a policy is not taken for a device root after a restart", async () => {
    const storage = memoryStorage();
    const gateway = gatewayBackend();
    const settings = settingsWith({ projectsPath: "~/VornixProjects", projectsPathSource: "default" });
    await selection(settings, gateway.operations, storage).applyOrganizationPolicy({
      id: "org-1",
      projects_root_policy: POLICY,
    });
    expect(storage.getItem(GATEWAY_ROOT_SET_KEY)).toBe(`${HOME}/Acme/Projects`);

    // Restart: a new selection reads what the last run remembered. The policy is withdrawn.
    const restarted = selection(settings, gateway.operations, storage);
    await restarted.refreshFromBackend();
    expect(saved(settings)).toEqual([`${HOME}/Acme/Projects`, "organization", "org-1"]);
    await restarted.applyOrganizationPolicy({ id: "org-1", projects_root_policy: null });
    expect(saved(settings)).toEqual([`${HOME}/VornixProjects`, "default", null]);

    // A later Settings visit and another policy still see the client's own root, not a device root.
    const again = selection(settings, gateway.operations, storage);
    await again.refreshFromBackend();
    expect(saved(settings)).toEqual([`${HOME}/VornixProjects`, "default", null]);
    await again.applyOrganizationPolicy({ id: "org-1", projects_root_policy: POLICY });
    expect(saved(settings)).toEqual([`${HOME}/Acme/Projects`, "organization", "org-1"]);
  });

  it("a root someone else set on the Gateway is still adopted as a device root", async () => {
    const storage = memoryStorage();
    storage.setItem(GATEWAY_ROOT_SET_KEY, `${HOME}/Acme/Projects`);
    const gateway = gatewayBackend("/srv/chosen", "2026-04-01T00:00:00Z");
    const settings = settingsWith({ projectsPath: "~/VornixProjects", projectsPathSource: "default" });
    await selection(settings, gateway.operations, storage).refreshFromBackend();
    expect(saved(settings)).toEqual(["/srv/chosen", "device", null]);
  });
});

describe("refreshing from the backend", () => {
  it("saves the native resolution of the root", async () => {
    const settings = settingsWith({ projectsPath: "~/VornixProjects", projectsPathSource: "default" });
    await selection(settings, nativeBackend()).refreshFromBackend();
    expect(saved(settings)).toEqual([`${HOME}/VornixProjects`, "default", null]);
  });

  it("leaves everything alone on the Gateway without a pairing token", async () => {
    const settings = settingsWith({
      projectsPath: "~/VornixProjects",
      projectsPathSource: "default",
      gatewayPairingToken: "",
    });
    await selection(settings, gatewayBackend("/srv/chosen", "2026-04-01T00:00:00Z").operations).refreshFromBackend();
    expect(saved(settings)).toEqual(["~/VornixProjects", "default", null]);
  });

  it("ignores backend failures", async () => {
    const settings = settingsWith({ projectsPath: "/data/broken", projectsPathSource: "device" });
    await expect(selection(settings, nativeBackend()).refreshFromBackend()).resolves.toBeUndefined();
    expect(saved(settings)).toEqual(["/data/broken", "device", null]);
  });
});

describe("resolving the root for project work", () => {
  it("applies the policy and answers the backend's root", async () => {
    const settings = settingsWith({ projectsPath: "~/VornixProjects", projectsPathSource: "default" });
    const root = await selection(settings, gatewayBackend().operations).resolveRootForProjectWork("org-1", POLICY);
    expect(root).toBe(`${HOME}/Acme/Projects`);
  });

  it("fails when the backend has no root", async () => {
    const settings = settingsWith({ projectsPath: "~/VornixProjects", projectsPathSource: "device" });
    const gateway = gatewayBackend("  ");
    await expect(selection(settings, gateway.operations).resolveRootForProjectWork("org-1", null)).rejects.toThrow(
      "Could not resolve the Workflow projects root.",
    );
  });
});
