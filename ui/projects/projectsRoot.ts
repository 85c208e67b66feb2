// Projects root selection: which root all Workflow projects of this device
// live below, and keeping the backend's own idea of it in step.
//
// The root is the built-in default, a root the user chose on this device, or
// one prescribed by the organization's policy. Installations of earlier
// versions left roots of unknown origin ("legacy"), among them the old default
// with a space. A root chosen on the device is never overwritten by a policy.
// Policy application and legacy resolution run through one queue, and the
// source is read again before every save, so a choice the user made while an
// operation waited is kept.
//
// The Gateway keeps its own root. The last root this client set there is kept
// in local storage, so that after a restart the client still recognizes the
// Gateway's root as one it set itself (from a policy or the default) rather
// than as a root the user chose on the device.

import { SerialQueue } from "../lib/async";
import type { GatewayProjectsRoot } from "../local/gatewayClient";
import type { LocalBackend } from "../local/router";
import type { LegacyRootMigrationResult } from "../local/types";
import type { ProjectsRootPolicy } from "../release/manifest";
import { normalizeRelativePath } from "../release/pathRules";
import {
  DEFAULT_PROJECTS_PATH,
  OLD_DEFAULT_PROJECTS_PATH,
  type ProjectsPathSource,
  type Settings,
  type SettingsStore,
} from "../settings/settingsStore";

/** An organization projects-root policy that cannot be applied. */
export class ProjectsRootPolicyError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ProjectsRootPolicyError";
  }
}

export const UNSUPPORTED_POLICY_MESSAGE = "Organization projects-root policy is not supported.";
export const WHITESPACE_MESSAGE = "Workflow projects directory cannot contain whitespace.";
export const UNRESOLVED_ROOT_MESSAGE = "Could not resolve the Workflow projects root.";
/** Local-storage key of the last root this client set on the Gateway. */
export const GATEWAY_ROOT_SET_KEY = "vornix.gateway_projects_root_set";

// ---------------------------------------------------------------------------
// Path rules

const WHITESPACE = /\s/u;

/** The path a policy prescribes ("~/" + its relative path; the old default becomes the default). */
export function policyPath(policy: ProjectsRootPolicy): string {
  if (policy.base !== "home" || policy.apply !== "if_unconfigured") {
    throw new ProjectsRootPolicyError(UNSUPPORTED_POLICY_MESSAGE);
  }
  const relative = normalizeRelativePath(String(policy.relative_path ?? ""));
  const path = `~/${relative}`;
  if (path === OLD_DEFAULT_PROJECTS_PATH) return DEFAULT_PROJECTS_PATH;
  if (WHITESPACE.test(path)) throw new ProjectsRootPolicyError(WHITESPACE_MESSAGE);
  return path;
}

function withoutTrailingSeparators(path: string): string {
  return path.trim().replace(/[/\\]+$/, "");
}

/** True for the default root, the old default, or any root whose last folder has either name. */
export function isLegacyDefaultName(path: string): boolean {
  const text = withoutTrailingSeparators(path);
  if (text === DEFAULT_PROJECTS_PATH || text === OLD_DEFAULT_PROJECTS_PATH) return true;
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  const last = text.slice(cut + 1);
  return last === "VornixProjects" || last === "Vornix Projects";
}

const DRIVE_PATH = /^[A-Za-z]:[/\\]/;

/** Equal once trimmed and without trailing separators; drive paths compare without regard to case. */
export function samePath(a: string, b: string): boolean {
  const x = withoutTrailingSeparators(a);
  const y = withoutTrailingSeparators(b);
  if (x === y) return true;
  return DRIVE_PATH.test(a.trim()) && DRIVE_PATH.test(b.trim()) && x.toLowerCase() === y.toLowerCase();
}

/** True when `legacy` names the old-default sibling of a Gateway root that ends in "VornixProjects". */
export function isOldDefaultFormOf(legacy: string, gatewayRoot: string): boolean {
  const root = withoutTrailingSeparators(gatewayRoot);
  const cut = Math.max(root.lastIndexOf("/"), root.lastIndexOf("\\"));
  if (root.slice(cut + 1) !== "VornixProjects") return false;
  if (samePath(legacy, OLD_DEFAULT_PROJECTS_PATH)) return true;
  return samePath(legacy, `${root.slice(0, cut + 1)}Vornix Projects`);
}

/** A root the user chooses on the device must hold no whitespace. */
export function assertDeviceRootAllowed(path: string): void {
  if (WHITESPACE.test(path)) throw new ProjectsRootPolicyError(WHITESPACE_MESSAGE);
}

// ---------------------------------------------------------------------------
// What the backends offer for the projects root

/** The Gateway's root; `updatedAt` is null while the Gateway still uses its own default. */
export type GatewayRoot = GatewayProjectsRoot;

export interface NativeRootOperations {
  readonly kind: "native";
  /** The host's resolution of a root (`project_fs_resolve_root`). */
  resolveRoot(projectsRoot: string): Promise<string>;
  migrateLegacyDefaultRoot(currentProjectsRoot: string): Promise<LegacyRootMigrationResult>;
}

export interface GatewayRootOperations {
  readonly kind: "gateway";
  readRoot(): Promise<GatewayRoot>;
  /** Answers the root as the Gateway resolved it. */
  setRoot(projectsRoot: string): Promise<string>;
  migrateLegacyDefaultRoot(currentProjectsRoot: string): Promise<LegacyRootMigrationResult>;
}

export interface DemoRootOperations {
  readonly kind: "browser";
}

export type ProjectsRootOperations = NativeRootOperations | GatewayRootOperations | DemoRootOperations;

/** The projects-root operations of the backend a call made now would go to. */
export function rootOperationsOf(
  backend: Pick<LocalBackend, "backend" | "gateway" | "native">,
): ProjectsRootOperations {
  const kind = backend.backend();
  if (kind === "native") {
    return {
      kind,
      resolveRoot: (projectsRoot) => backend.native.resolveProjectsRoot(projectsRoot),
      migrateLegacyDefaultRoot: (root) => backend.native.migrateLegacyDefaultRoot(root),
    };
  }
  if (kind === "gateway") {
    return {
      kind,
      readRoot: () => backend.gateway.readProjectsRoot(),
      setRoot: (projectsRoot) => backend.gateway.setProjectsRoot(projectsRoot),
      migrateLegacyDefaultRoot: (root) => backend.gateway.migrateLegacyDefaultRoot(root),
    };
  }
  return { kind: "browser" };
}

// ---------------------------------------------------------------------------
// The selection service

export interface OrganizationWithPolicy {
  id: string;
  projects_root_policy?: ProjectsRootPolicy | null;
}

/** The caller's question whether the result is still wanted. */
export type CurrencyTest = () => boolean;

export interface ProjectsRootSelection {
  /** The root in force, or null when the currency test failed on the way. */
  applyOrganizationPolicy(organization: OrganizationWithPolicy, isCurrent?: CurrencyTest): Promise<string | null>;
  resolveLegacyRoot(isCurrent?: CurrencyTest): Promise<string | null>;
  /** The resolved root; the caller saves it with source "device". */
  chooseDeviceRoot(path: string): Promise<string>;
  /** Adopts the backend's root; errors are ignored. */
  refreshFromBackend(): Promise<void>;
  /** Applies the policy, then answers the root project work must use. */
  resolveRootForProjectWork(organizationId: string, policy: ProjectsRootPolicy | null | undefined): Promise<string>;
}

/** The small part of Web Storage this service uses. */
export interface RootMemoryStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface ProjectsRootSelectionOptions {
  settings: Pick<SettingsStore, "getState" | "update">;
  /** The operations of the effective backend, asked on every use. */
  operations: () => ProjectsRootOperations;
  /** Where the last root set on the Gateway is remembered; the page's local storage by default. */
  storage?: RootMemoryStorage | null;
}

function defaultStorage(): RootMemoryStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const always: CurrencyTest = () => true;

export function createProjectsRootSelection(options: ProjectsRootSelectionOptions): ProjectsRootSelection {
  const { settings } = options;
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const queue = new SerialQueue();
  const state = (): Settings => settings.getState();
  const save = (partial: Partial<Settings>): Promise<void> => settings.update(partial);

  let lastSetInMemory: string | null = null;
  const lastSetOnGateway = (): string | null => {
    try {
      return storage?.getItem(GATEWAY_ROOT_SET_KEY) ?? lastSetInMemory;
    } catch {
      return lastSetInMemory;
    }
  };
  const rememberSetOnGateway = (root: string): void => {
    lastSetInMemory = root;
    try {
      storage?.setItem(GATEWAY_ROOT_SET_KEY, root);
    } catch {
      // Memory keeps it for this run.
    }
  };
  /** A Gateway root counts as chosen on the device only when this client did not set it. */
  const chosenOnGatewayDevice = (root: GatewayRoot): boolean => {
    if (root.updatedAt === null) return false;
    const lastSet = lastSetOnGateway();
    return lastSet === null || !samePath(root.projectsRoot, lastSet);
  };

  async function legacyResolution(isCurrent: CurrencyTest): Promise<string | null> {
    if (!isCurrent()) return null;
    const initial = state();
    const passesName = isLegacyDefaultName(initial.projectsPath);
    if (initial.projectsPathSource === "device" && !passesName) return initial.projectsPath;
    const ops = options.operations();

    if (passesName && ops.kind !== "browser") {
      const migration = await ops.migrateLegacyDefaultRoot(initial.projectsPath);
      if (!isCurrent()) return null;
      const path = state().projectsPath;
      if (path === OLD_DEFAULT_PROJECTS_PATH || samePath(path, migration.oldRoot)) {
        if (migration.newRoot.trim() !== "" && migration.newRoot !== path)
          await save({ projectsPath: migration.newRoot });
      }
    }
    if (state().projectsPathSource !== "legacy") return state().projectsPath;

    const legacy = state().projectsPath;
    let resolution: string;
    let source: ProjectsPathSource;
    if (ops.kind === "native") {
      try {
        const [resolved, resolvedDefault] = await Promise.all([
          ops.resolveRoot(legacy),
          ops.resolveRoot(DEFAULT_PROJECTS_PATH),
        ]);
        if (resolved.trim() === "" || resolvedDefault.trim() === "") {
          resolution = legacy;
          source = "device";
        } else {
          resolution = resolved;
          source = samePath(resolved, resolvedDefault) ? "default" : "device";
        }
      } catch {
        resolution = legacy;
        source = "device";
      }
    } else if (ops.kind === "gateway") {
      const root = await ops.readRoot();
      if (chosenOnGatewayDevice(root)) {
        resolution = root.projectsRoot;
        source = "device";
      } else if (
        legacy === DEFAULT_PROJECTS_PATH ||
        isOldDefaultFormOf(legacy, root.projectsRoot) ||
        samePath(legacy, root.projectsRoot)
      ) {
        resolution = root.projectsRoot;
        source = "default";
      } else {
        resolution = await ops.setRoot(legacy);
        source = "device";
      }
    } else {
      resolution = legacy;
      source = legacy === DEFAULT_PROJECTS_PATH ? "default" : "device";
    }

    const now = state();
    if (!isCurrent() || now.projectsPathSource !== "legacy" || now.projectsPath !== legacy) return now.projectsPath;
    const saved = resolution.trim() === "" ? legacy : resolution.trim();
    await save({ projectsPath: saved, projectsPathSource: source, projectsPathOrganizationId: null });
    return saved;
  }

  async function policyApplication(
    organization: OrganizationWithPolicy,
    isCurrent: CurrencyTest,
  ): Promise<string | null> {
    if (!isCurrent()) return null;
    await legacyResolution(isCurrent);
    if (!isCurrent()) return null;
    const policy = organization.projects_root_policy ?? null;
    const before = state();
    if (before.projectsPathSource === "device" || (policy === null && before.projectsPathSource !== "organization")) {
      return before.projectsPath;
    }
    const target = policy !== null ? policyPath(policy) : DEFAULT_PROJECTS_PATH;
    const source: ProjectsPathSource = policy !== null ? "organization" : "default";
    const ops = options.operations();
    let root: string;

    if (ops.kind === "gateway") {
      const current = await ops.readRoot();
      if (!isCurrent()) return null;
      if (state().projectsPathSource === "device") return state().projectsPath;
      if (state().projectsPathSource !== "organization" && chosenOnGatewayDevice(current)) {
        await save({
          projectsPath: current.projectsRoot,
          projectsPathSource: "device",
          projectsPathOrganizationId: null,
        });
        return current.projectsRoot;
      }
      if (!isCurrent()) return null;
      const answer = await ops.setRoot(target);
      rememberSetOnGateway(answer);
      if (state().projectsPathSource === "device") {
        const chosen = state().projectsPath;
        if (!samePath(answer, chosen)) await ops.setRoot(chosen);
        return chosen;
      }
      if (!isCurrent()) return null;
      root = answer;
    } else if (ops.kind === "native") {
      const resolved = await ops.resolveRoot(target);
      if (!isCurrent()) return null;
      if (state().projectsPathSource === "device") return state().projectsPath;
      root = resolved;
    } else {
      root = target;
    }

    if (!isCurrent()) return null;
    await save({
      projectsPath: root,
      projectsPathSource: source,
      projectsPathOrganizationId: policy !== null ? organization.id : null,
    });
    return root;
  }

  const selection: ProjectsRootSelection = {
    applyOrganizationPolicy: (organization, isCurrent = always) =>
      queue.run(() => policyApplication(organization, isCurrent)),
    resolveLegacyRoot: (isCurrent = always) => queue.run(() => legacyResolution(isCurrent)),

    async chooseDeviceRoot(path) {
      assertDeviceRootAllowed(path);
      const ops = options.operations();
      if (ops.kind === "gateway") return ops.setRoot(path);
      if (ops.kind === "native") return ops.resolveRoot(path);
      return path;
    },

    async refreshFromBackend() {
      const ops = options.operations();
      try {
        if (ops.kind === "gateway") {
          if (state().gatewayPairingToken.trim() === "") return;
          if (state().projectsPathSource === "legacy") {
            await selection.resolveLegacyRoot();
            return;
          }
          const root = await ops.readRoot();
          if (root.projectsRoot.trim() === "") return;
          const device = chosenOnGatewayDevice(root) && state().projectsPathSource !== "organization";
          await save(
            device
              ? { projectsPath: root.projectsRoot, projectsPathSource: "device", projectsPathOrganizationId: null }
              : { projectsPath: root.projectsRoot },
          );
        } else if (ops.kind === "native") {
          if (state().projectsPathSource === "legacy") {
            await selection.resolveLegacyRoot();
            return;
          }
          const resolved = await ops.resolveRoot(state().projectsPath);
          if (resolved.trim() !== "" && resolved !== state().projectsPath) await save({ projectsPath: resolved });
        }
      } catch {
        // The Settings page shows whatever root is saved.
      }
    },

    async resolveRootForProjectWork(organizationId, policy) {
      await selection.applyOrganizationPolicy({ id: organizationId, projects_root_policy: policy ?? null });
      const ops = options.operations();
      let root: string;
      if (ops.kind === "gateway") root = (await ops.readRoot()).projectsRoot;
      else if (ops.kind === "native") root = await ops.resolveRoot(state().projectsPath);
      else root = state().projectsPath;
      root = root.trim();
      if (root === "") throw new Error(UNRESOLVED_ROOT_MESSAGE);
      if (root !== state().projectsPath) await save({ projectsPath: root });
      return root;
    },
  };
  return selection;
}
