// What the workflow page reads and calls; the running interface's services by default.

import {
  artifactDownload,
  authStore,
  config,
  currentBackend,
  hubClient,
  initializationRunServices,
  localBackend,
  projectInstanceStore,
  projectsRootGeneration,
  projectsRootSelection,
  settingsStore,
  syncRunner,
  syncStatusStore,
} from "../../app/context";
import { gatewayPreviewFileSystem } from "../../projects/gatewayPreview";
import { runInitialization } from "../../sync/initializationRun";
import type { AuthStore } from "../../hub/authStore";
import { rootOperationsOf } from "../../projects/projectsRoot";
import type { ProjectInstanceStore } from "../../projects/projectInstanceStore";
import type { EffectiveBackend } from "../../local/effectiveBackend";
import type { SyncStatusStore } from "../../sync/status";
import type { WorkflowPageHub } from "./pageModel";
import type { ProjectsRootService, ProjectsServices } from "./projectsModel";

export interface WorkflowPageServices {
  auth: Pick<AuthStore, "getState" | "subscribe">;
  hub: WorkflowPageHub;
  projects: Pick<ProjectInstanceStore, "getState" | "subscribe" | "load">;
  sync: Pick<SyncStatusStore, "getState" | "subscribe">;
  syncNow: () => Promise<void>;
  appVersion: string;
  /** The projects section's services. */
  section: ProjectsServices;
}

/** The root on a backend: the Gateway's own, the host's resolution of the setting, or the setting as it is. */
async function resolveOn(backend: EffectiveBackend, projectsPath: string): Promise<string> {
  const operations = rootOperationsOf({
    backend: () => backend,
    gateway: localBackend.gateway,
    native: localBackend.native,
  });
  if (operations.kind === "gateway") return (await operations.readRoot()).projectsRoot;
  if (operations.kind === "native") return operations.resolveRoot(projectsPath);
  return projectsPath;
}

let nativeHome: Promise<string | null> | null = null;

const projectsRoot: ProjectsRootService = {
  applyPolicy: (organization, isCurrent) => projectsRootSelection.applyOrganizationPolicy(organization, isCurrent),
  resolve: resolveOn,
  // The host expands "~" to the home folder it resolves project roots against.
  homeFolder(backend) {
    if (backend !== "native") return Promise.resolve(null);
    nativeHome ??= localBackend.native.resolveProjectsRoot("~").catch(() => {
      nativeHome = null;
      return null;
    });
    return nativeHome;
  },
};

export const defaultWorkflowPageServices: WorkflowPageServices = {
  auth: authStore,
  hub: hubClient,
  projects: projectInstanceStore,
  sync: syncStatusStore,
  syncNow: () => syncRunner.syncNow(),
  appVersion: config.appVersion,
  section: {
    settings: settingsStore,
    backend: () => currentBackend(),
    signedInOrganization: () => authStore.getState().organization?.id ?? null,
    projectsRoot,
    rootGeneration: projectsRootGeneration,
    planningFileSystem: (root, backend) =>
      backend === "gateway" ? gatewayPreviewFileSystem() : localBackend.projectFs(root, backend),
    records: projectInstanceStore,
    initialize: (parts, root, folder, variables) =>
      runInitialization({ ...initializationRunServices, ...parts }, root, folder, variables),
    console: {
      fileSystem: (root) => localBackend.projectFs(root),
      system: (root) => localBackend.projectSystem(root),
      copyText: (text) => localBackend.system.copyText(text),
      download: (url) => artifactDownload(url),
      migration: localBackend.migration,
      upsert: (record) => projectInstanceStore.upsert(record),
      toolPaths: () => settingsStore.getState(),
      backend: () => currentBackend(),
      mcpPage: config.mcpPage,
    },
  },
};
