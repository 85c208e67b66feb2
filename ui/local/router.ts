// Local backend: the interface every local operation goes through, and the
// router that sends each call, at the moment it is made, to the backend the
// effective-backend rule names: the host's commands ("native"), the local
// Gateway ("gateway") or the in-page demo backend ("browser").
//
// Project file systems and project system actions are bound to one projects
// root and one backend when created; every path passes the containment rule
// before any backend sees it, and project files are never deleted.

import type { Invoke } from "../host/bridge";
import type { Unlisten } from "../host/events";
import { once } from "../lib/async";
import { assertContained } from "../release/pathRules";
import { copyText, type ClipboardEnvironment } from "./clipboard";
import type { EffectiveBackend } from "./effectiveBackend";
import { createGatewayClient, type GatewayClient } from "./gatewayClient";
import type { GatewayFetch } from "./gatewayRequest";
import { createNativeAdapter, createNativeHostCommands, type NativeHostCommands } from "./native";
import type {
  HostOperations,
  LaunchAtLoginStatus,
  LocalBackendAdapter,
  ManagedFileSystem,
  ManagedMigrationOperations,
  ProjectFileSystem,
  ProjectInstanceBackendStore,
  ProjectSystemActions,
  SystemActions,
  VersionStore,
} from "./types";

export const SYNC_NOW_EVENT = "vornix://sync-now";
export const PROJECT_REMOVE_REFUSED_MESSAGE =
  "Project file deletion is not exposed through the managed Workflow client.";
export const MIGRATION_NEEDS_NATIVE_MESSAGE =
  "Managed customization migration currently requires the local Native backend.";

const NO_LAUNCH_AT_LOGIN: LaunchAtLoginStatus = Object.freeze({ supported: false, enabled: false, needsRepair: false });

// ---------------------------------------------------------------------------
// The router

export interface LocalBackendDependencies {
  /** Settings read at every call: Gateway URL and token, projects root. */
  settings: { getState(): { gatewayUrl: string; gatewayPairingToken: string; projectsPath: string } };
  /** The effective-backend rule; asked anew for every routed call. */
  effectiveBackend: () => EffectiveBackend;
  isHost: () => boolean;
  invoke: Invoke;
  listen: <T>(event: string, handler: (payload: T) => void) => Unlisten;
  /** The demo backend; loaded on first use. */
  demo: () => LocalBackendAdapter | Promise<LocalBackendAdapter>;
  fetch?: GatewayFetch;
  clipboard?: () => ClipboardEnvironment;
}

export interface LocalBackend {
  /** The backend a call made now would go to. */
  backend(): EffectiveBackend;
  readonly fs: ManagedFileSystem;
  readonly versions: VersionStore;
  readonly projectInstances: ProjectInstanceBackendStore;
  readonly system: SystemActions;
  /** A project file system for one root, on the given backend or the current one. */
  projectFs(projectsRoot: string, backend?: EffectiveBackend): ProjectFileSystem;
  projectSystem(projectsRoot: string, backend?: EffectiveBackend): ProjectSystemActions;
  readonly host: HostOperations;
  readonly migration: ManagedMigrationOperations;
  /** The Gateway client with the settings of the moment (projects root, delegation, health). */
  readonly gateway: GatewayClient;
  /** Host commands that only the native backend has (projects-root resolution, legacy migration). */
  readonly native: NativeHostCommands;
}

/** Builds an object whose methods forward to the same methods of a part of the chosen adapter. */
function forward<T extends object>(select: () => Promise<T>, names: readonly (keyof T)[]): T {
  const routed: Partial<Record<keyof T, unknown>> = {};
  for (const name of names) {
    routed[name] = async (...args: unknown[]) => {
      const target = await select();
      return (target[name] as unknown as (...params: unknown[]) => unknown).apply(target, args);
    };
  }
  return routed as T;
}

export function createLocalBackend(deps: LocalBackendDependencies): LocalBackend {
  const native = createNativeAdapter(deps.invoke, deps.listen);
  const nativeHost = createNativeHostCommands(deps.invoke);
  const gateway = createGatewayClient(() => {
    const state = deps.settings.getState();
    return { gatewayUrl: state.gatewayUrl, pairingToken: state.gatewayPairingToken };
  }, deps.fetch);
  const demo = once(() => deps.demo());

  const adapterFor = async (kind: EffectiveBackend): Promise<LocalBackendAdapter> => {
    if (kind === "native") return native;
    if (kind === "gateway") return gateway;
    return demo();
  };
  const current = (): Promise<LocalBackendAdapter> => adapterFor(deps.effectiveBackend());

  const projectFs = (projectsRoot: string, backend: EffectiveBackend = deps.effectiveBackend()): ProjectFileSystem => {
    const operations = async () => (await adapterFor(backend)).projectFs(projectsRoot);
    const contained =
      <A extends unknown[], R>(
        run: (ops: Awaited<ReturnType<typeof operations>>, path: string, ...rest: A) => Promise<R>,
      ) =>
      async (path: string, ...rest: A): Promise<R> => {
        assertContained(projectsRoot, path);
        return run(await operations(), path, ...rest);
      };
    return {
      projectsRoot,
      backend,
      atomicWrite: contained((ops, path, contents: Uint8Array, fileMode?: string | null) =>
        ops.atomicWrite(path, contents, fileMode),
      ),
      // Digests compare without regard to case; the host accepts only lower-case ones.
      atomicWriteIfSha256: contained((ops, path, contents: Uint8Array, expected: string | null) =>
        ops.atomicWriteIfSha256(path, contents, expected === null ? null : expected.toLowerCase()),
      ),
      ensureDir: contained((ops, path) => ops.ensureDir(path)),
      exists: contained((ops, path) => ops.exists(path)),
      isWritable: async (path) => {
        try {
          assertContained(projectsRoot, path);
        } catch {
          return false;
        }
        return (await operations()).isWritable(path);
      },
      readText: contained((ops, path) => ops.readText(path)),
      sha256: contained((ops, path) => ops.sha256(path)),
      remove: async (path) => {
        assertContained(projectsRoot, path);
        throw new Error(PROJECT_REMOVE_REFUSED_MESSAGE);
      },
    };
  };

  const projectSystem = (
    projectsRoot: string,
    backend: EffectiveBackend = deps.effectiveBackend(),
  ): ProjectSystemActions => {
    const actions = async () => (await adapterFor(backend)).projectSystem(projectsRoot);
    return {
      openPath: async (path) => {
        assertContained(projectsRoot, path);
        await (await actions()).openPath(path);
      },
      openCodex: async (projectRoot, prompt) => {
        assertContained(projectsRoot, projectRoot);
        await (await actions()).openCodex(projectRoot, prompt);
      },
    };
  };

  const migrationSupported = (): boolean => deps.isHost() && deps.effectiveBackend() === "native";
  const requireNativeMigration = (): void => {
    if (!migrationSupported()) throw new Error(MIGRATION_NEEDS_NATIVE_MESSAGE);
  };

  return {
    backend: () => deps.effectiveBackend(),
    fs: {
      ...forward(
        async () => (await current()).fs,
        ["atomicWrite", "ensureDir", "exists", "isWritable", "readText", "remove", "sha256"],
      ),
      // Only the host's commands work a batch at a time; asked when a sync reads it.
      get bulk() {
        return deps.effectiveBackend() === "native" ? native.fs.bulk : undefined;
      },
    },
    versions: forward(async () => (await current()).versions, ["list", "get", "put", "remove"]),
    projectInstances: forward(
      async () => (await current()).projectInstances,
      ["list", "get", "claimLegacy", "put", "remove"],
    ),
    system: {
      ...forward(async () => (await current()).system, ["openPath", "openCodex", "inspectToolboxPath"]),
      copyText: (text) => copyText(text, deps.clipboard?.()),
    },
    projectFs,
    projectSystem,
    host: {
      onSyncNow: (handler) => (deps.isHost() ? deps.listen(SYNC_NOW_EVENT, () => handler()) : () => {}),
      setSyncState: async (label, syncEnabled) => {
        if (deps.isHost()) await nativeHost.setSyncState(label, syncEnabled);
      },
      launchAtLoginStatus: async () => (deps.isHost() ? nativeHost.launchAtLoginStatus() : { ...NO_LAUNCH_AT_LOGIN }),
      setLaunchAtLogin: async (enabled) =>
        deps.isHost() ? nativeHost.setLaunchAtLogin(enabled) : { ...NO_LAUNCH_AT_LOGIN },
    },
    migration: {
      supported: migrationSupported,
      run: async (request) => {
        requireNativeMigration();
        return nativeHost.runManagedMigration(request);
      },
      appendCustomerBlock: async (projectRoot, destination, migrationId, content) => {
        requireNativeMigration();
        return nativeHost.appendCustomerBlock({
          projectsRoot: deps.settings.getState().projectsPath,
          projectRoot,
          destination,
          migrationId,
          content,
        });
      },
    },
    gateway,
    native: nativeHost,
  };
}
