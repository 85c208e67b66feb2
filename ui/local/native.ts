// The native backend: the desktop host's commands through the command bridge.
// Command names and argument keys are the host's; bytes go as Uint8Array so
// the bridge sends them on its raw-body path instead of as number arrays.

import type { Invoke } from "../host/bridge";
import { listen as listenToHost, type Unlisten } from "../host/events";
import { hostError } from "../host/hostError";
import type {
  BulkCommitResult,
  BulkFetchResult,
  CustomerBlockResult,
  LaunchAtLoginStatus,
  LegacyRootMigrationResult,
  LocalBackendAdapter,
  ManagedBulkFiles,
  ManagedMigrationOutput,
  ManagedMigrationRequest,
  ManagedPathStatus,
  ToolboxPathStatus,
  VersionRecord,
  WriteResult,
} from "./types";

/** Optional text arguments travel as null when absent. */
function optional(value: string | null | undefined): string | null {
  return value ?? null;
}

/** Progress of a bulk fetch: the bytes received so far in the batch. */
export const MANAGED_FILES_PROGRESS_EVENT = "vornix://managed-files-progress";

export type HostListen = <T>(name: string, handler: (payload: T) => void) => Unlisten;

function createNativeBulkFiles(invoke: Invoke, listen: HostListen): ManagedBulkFiles {
  return {
    status: async (paths, hash) => {
      const answer = await invoke<unknown>("managed_files_status", { paths: [...paths], hash });
      if (!Array.isArray(answer)) return answer as ManagedPathStatus[];
      // A path the host could not hash carries the text its single fs_sha256 would have failed with.
      return answer.map((entry: { exists: boolean; sha256: string | null; error?: unknown }) => {
        const { exists, sha256, error } = entry ?? {};
        return typeof error === "string" ? { exists, sha256, failure: hostError(error) } : { exists, sha256 };
      });
    },
    fetch: async (batchId, files, onProgress) => {
      const unlisten = listen<{ batchId?: unknown; bytesReceived?: unknown } | null>(
        MANAGED_FILES_PROGRESS_EVENT,
        (payload) => {
          if (payload?.batchId !== batchId || typeof payload.bytesReceived !== "number") return;
          onProgress?.(payload.bytesReceived);
        },
      );
      try {
        return await invoke<BulkFetchResult>("managed_files_fetch", {
          batchId,
          files: files.map(({ url, sha256, sizeBytes, targetPath }) => ({ url, sha256, sizeBytes, targetPath })),
        });
      } finally {
        unlisten();
      }
    },
    commit: async (batchId, fileModes) => {
      const answer = await invoke<BulkCommitResult>("managed_files_commit", { batchId, fileModes: [...fileModes] });
      // A write failure has the code the single fs_atomic_write failure would have had.
      if (answer?.status === "failed" && answer.stage === "write" && answer.code === null) {
        return { ...answer, code: hostError(answer.message).code };
      }
      return answer;
    },
    cancel: async (batchId) => {
      await invoke("managed_files_cancel", { batchId });
    },
  };
}

/** `listen` receives the host's events; the page's host events by default. */
export function createNativeAdapter(invoke: Invoke, listen: HostListen = listenToHost): LocalBackendAdapter {
  return {
    kind: "native",
    fs: {
      atomicWrite: (targetPath, contents, fileMode) =>
        invoke<WriteResult>("fs_atomic_write", { targetPath, contents, fileMode: optional(fileMode) }),
      ensureDir: async (dirPath) => {
        await invoke("fs_ensure_dir", { dirPath });
      },
      exists: (path) => invoke<boolean>("fs_exists", { path }),
      isWritable: (dirPath) => invoke<boolean>("fs_is_writable", { dirPath }),
      readText: (path) => invoke<string | null>("fs_read_text", { path }),
      remove: async (path) => {
        await invoke("fs_remove", { path });
      },
      sha256: (path) => invoke<string | null>("fs_sha256", { path }),
      bulk: createNativeBulkFiles(invoke, listen),
    },
    projectFs: (projectsRoot) => ({
      atomicWrite: (targetPath, contents, fileMode) =>
        invoke<WriteResult>("project_fs_atomic_write", {
          projectsRoot,
          targetPath,
          contents,
          fileMode: optional(fileMode),
        }),
      atomicWriteIfSha256: (targetPath, contents, expectedSha256) =>
        invoke<WriteResult>("project_fs_atomic_write_if_sha256", {
          projectsRoot,
          targetPath,
          contents,
          expectedSha256,
        }),
      ensureDir: async (dirPath) => {
        await invoke("project_fs_ensure_dir", { projectsRoot, dirPath });
      },
      exists: (path) => invoke<boolean>("project_fs_exists", { projectsRoot, path }),
      isWritable: (dirPath) => invoke<boolean>("project_fs_is_writable", { projectsRoot, dirPath }),
      readText: (path) => invoke<string | null>("project_fs_read_text", { projectsRoot, path }),
      sha256: (path) => invoke<string | null>("project_fs_sha256", { projectsRoot, path }),
    }),
    versions: {
      list: () => invoke<VersionRecord[]>("version_store_list"),
      get: (workflowSlug) => invoke<VersionRecord | null>("version_store_get", { workflowSlug }),
      put: async (record) => {
        await invoke("version_store_put", { record });
      },
      remove: async (workflowSlug) => {
        await invoke("version_store_remove", { workflowSlug });
      },
    },
    projectInstances: {
      list: (organizationId) => invoke<unknown[]>("project_instance_store_list", { organizationId }),
      get: (organizationId, id) => invoke<unknown>("project_instance_store_get", { organizationId, id }),
      claimLegacy: (organizationId, workflowSlug, projectRoot) =>
        invoke<unknown>("project_instance_store_claim_legacy", { organizationId, workflowSlug, projectRoot }),
      put: async (record) => {
        await invoke("project_instance_store_put", { record });
      },
      remove: async (organizationId, id) => {
        await invoke("project_instance_store_remove", { organizationId, id });
      },
    },
    system: {
      openPath: async (path) => {
        await invoke("system_open_path", { path });
      },
      openCodex: async (projectRoot, prompt) => {
        await invoke("system_open_codex", { projectRoot, prompt });
      },
      inspectToolboxPath: (toolboxPath) => invoke<ToolboxPathStatus>("system_toolbox_path_status", { toolboxPath }),
    },
    projectSystem: (projectsRoot) => ({
      openPath: async (path) => {
        await invoke("project_system_open_path", { projectsRoot, path });
      },
      openCodex: async (projectRoot, prompt) => {
        await invoke("project_system_open_codex", { projectsRoot, projectRoot, prompt });
      },
    }),
  };
}

/** Host operations of the native backend that the other backends answer differently. */
export interface NativeHostCommands {
  /** The host's resolution of a projects root (home expanded, links resolved). */
  resolveProjectsRoot(projectsRoot: string): Promise<string>;
  migrateLegacyDefaultRoot(currentProjectsRoot: string): Promise<LegacyRootMigrationResult>;
  setSyncState(label: string, syncEnabled: boolean): Promise<void>;
  launchAtLoginStatus(): Promise<LaunchAtLoginStatus>;
  setLaunchAtLogin(enabled: boolean): Promise<LaunchAtLoginStatus>;
  runManagedMigration(request: ManagedMigrationRequest): Promise<ManagedMigrationOutput>;
  appendCustomerBlock(args: {
    projectsRoot: string;
    projectRoot: string;
    destination: string;
    migrationId: string;
    content: string;
  }): Promise<CustomerBlockResult>;
}

export function createNativeHostCommands(invoke: Invoke): NativeHostCommands {
  return {
    resolveProjectsRoot: (projectsRoot) => invoke<string>("project_fs_resolve_root", { projectsRoot }),
    migrateLegacyDefaultRoot: (currentProjectsRoot) =>
      invoke<LegacyRootMigrationResult>("project_instance_store_migrate_legacy_default_root", { currentProjectsRoot }),
    setSyncState: async (label, syncEnabled) => {
      await invoke("status_bar_set_sync_state", { label, syncEnabled });
    },
    launchAtLoginStatus: () => invoke<LaunchAtLoginStatus>("launch_at_login_status"),
    setLaunchAtLogin: (enabled) => invoke<LaunchAtLoginStatus>("launch_at_login_set", { enabled }),
    runManagedMigration: (request) => invoke<ManagedMigrationOutput>("managed_migration_run", { request }),
    appendCustomerBlock: ({ projectsRoot, projectRoot, destination, migrationId, content }) =>
      invoke<CustomerBlockResult>("managed_migration_append_customer_block", {
        projectsRoot,
        projectRoot,
        destination,
        migrationId,
        content,
      }),
  };
}
