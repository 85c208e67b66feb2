/**
 * The composition root of the interface: every long-lived instance is built
 * here and handed to what needs it. No other module builds an instance when it
 * is imported, and only this folder reaches the demo (./demo.ts).
 *
 * Framework-free. Pages import the instances from here (through the hooks in
 * ./hooks.ts) and call their operations; nothing else creates another hub
 * client or sync runner. Long-running background work (the sync scheduler and
 * its status-bar label) starts only when the root asks for it with
 * `startBackgroundServices`, so importing this module never starts a timer.
 */

import { config } from "../config";
import { invoke, isHost } from "../host/bridge";
import { listen } from "../host/events";
import { createHostInfoStore, type HostInfoStore } from "../host/hostInfo";
import { createAuthStore, type AuthState } from "../hub/authStore";
import { deviceIdentity, devicePlatform, type HostIdentity } from "../hub/deviceIdentity";
import { HubClient, type HubFetch } from "../hub/hubClient";
import { createLocaleStore, type LocaleStore } from "../i18n/translator";
import { type EffectiveBackend, effectiveBackend } from "../local/effectiveBackend";
import { createLocalBackend, type LocalBackend } from "../local/router";
import { createProjectInstanceStore, type ProjectInstanceStore } from "../projects/projectInstanceStore";
import {
  createProjectsRootSelection,
  rootOperationsOf,
  type CurrencyTest,
  type OrganizationWithPolicy,
  type ProjectsRootSelection,
} from "../projects/projectsRoot";
import { checkedProjectInstances } from "../projects/records";
import { createArtifactDownloader } from "../release/artifacts";
import { createSecureStorage, type SecureStorage } from "../settings/secureStorage";
import { createSettingsStore, type SettingsStore } from "../settings/settingsStore";
import { type InitializationRunContext } from "../sync/initializationRun";
import { createSyncRunner } from "../sync/runner";
import { startSyncScheduler } from "../sync/scheduler";
import { createSyncStatusStore } from "../sync/status";
import { createUpdateStore } from "../update/updateStore";
import { createDemoUpdateAdapter, createHostUpdateAdapter } from "../update/updaters";
import { demoBackend, demoHubDownload, demoHubTransport } from "./demo";

/** The display language and its translator, fed by the `language` setting. */
export const localeStore: LocaleStore = createLocaleStore();

/** What the desktop host says about itself (platform, system version, whether it can update itself). */
export const hostInfoStore: HostInfoStore = createHostInfoStore({ isHost, invoke });

/** The version running: the host's own inside the host (it is what runs), else the interface build's. */
export const runningVersion = (): string => hostInfoStore.getState()?.version ?? config.appVersion;

/** The platform and system version the host reports, once known. */
const hostIdentity = (): HostIdentity | null => hostInfoStore.getState();

/** The secure-value adapter of this run (the host's keychain inside the host). */
export const secureStorage: SecureStorage = createSecureStorage(isHost());

/** The interface's settings, loaded at start. */
export const settingsStore: SettingsStore = createSettingsStore({ secureStorage, locale: localeStore });

/** The backend a local operation made now goes to (the effective-backend rule on the settings of the moment). */
export const currentBackend = (): EffectiveBackend => effectiveBackend(settingsStore, { isHost, demo: config.demo });

/** The interface's local backend. It holds no state; every call reads the settings anew. */
export const localBackend: LocalBackend = createLocalBackend({
  settings: settingsStore,
  effectiveBackend: currentBackend,
  isHost,
  invoke,
  listen,
  demo: demoBackend,
});

/** The active organization's project records, over the local backend. */
export const projectInstanceStore: ProjectInstanceStore = createProjectInstanceStore(
  checkedProjectInstances(() => ({ backend: localBackend.backend(), store: localBackend.projectInstances })),
);

/** The projects root selection, over the settings and the local backend. */
export const projectsRootSelection: ProjectsRootSelection = createProjectsRootSelection({
  settings: settingsStore,
  operations: () => rootOperationsOf(localBackend),
});

/** The network transport: the global fetch of the moment. */
const networkTransport: HubFetch = (request) => fetch(request);

// The demo switch alone decides: a development build of the desktop app talks to the demo
// hub too, while its files still go through the host's commands.
const demoHub = config.demo;

/** The one client of the hub. */
export const hubClient = new HubClient({
  baseUrl: config.hubBaseUrl,
  transport: demoHub ? demoHubTransport : networkTransport,
  secureStorage,
});

/** App updates: the host's updater inside the host talking to the real hub, else the demo adapter. */
export const updateStore = createUpdateStore({
  adapter: isHost() && !demoHub ? createHostUpdateAdapter({ invoke, listen }) : createDemoUpdateAdapter(null),
  runningVersion,
  accessToken: () => hubClient.currentAccessToken(),
});

/** Who is signed in; restores after the settings' secure values are read. */
export const authStore = createAuthStore({
  hub: hubClient,
  appVersion: config.appVersion,
  host: hostIdentity,
  updates: updateStore,
  beforeBootstrap: async () => {
    await Promise.all([settingsStore.ready(), hostInfoStore.load()]);
  },
});

/** The sync outcome shown by the pages and the status-bar item. */
export const syncStatusStore = createSyncStatusStore();

/** Downloads of release artifacts, for the sync, project initialization and project maintenance. */
export const artifactDownload = createArtifactDownloader({
  hubBaseUrl: config.hubBaseUrl,
  ...(demoHub ? { demoDownload: demoHubDownload } : {}),
});

const newUuid = (): string => crypto.randomUUID();
const userAgent = (): string => (typeof navigator === "undefined" ? "" : navigator.userAgent);

/** The sync runner of the signed-in session (managed files, Gateway delegation, projects). */
export const syncRunner = createSyncRunner({
  auth: authStore,
  settings: settingsStore,
  hub: hubClient,
  backend: currentBackend,
  fileSystem: localBackend.fs,
  versionStore: localBackend.versions,
  gateway: localBackend.gateway,
  download: artifactDownload,
  deviceIdentity: () =>
    deviceIdentity({
      storage: localStorage,
      userAgent: userAgent(),
      appVersion: config.appVersion,
      newUuid,
      host: hostIdentity(),
    }),
  platform: () => devicePlatform(userAgent(), hostIdentity()),
  appVersion: config.appVersion,
  projects: {
    records: projectInstanceStore,
    fileSystem: (projectsRoot, backend) => localBackend.projectFs(projectsRoot, backend),
  },
  checkForUpdates: (minimum) => updateStore.check(minimum),
  checkForUpdatesAhead: () => updateStore.checkAhead(),
  status: syncStatusStore,
});

let projectsRootResolutions = 0;

/**
 * Advanced by the projects section whenever it resolves the projects root
 * anew; an initialization run stops when it changed under it.
 */
export const projectsRootGeneration = {
  current: (): number => projectsRootResolutions,
  advance: (): number => ++projectsRootResolutions,
};

/** What every project initialization run uses; the form adds the reviewed release and its callbacks. */
export const initializationRunServices: Omit<
  InitializationRunContext,
  "reviewed" | "replaceManifest" | "existingRecord" | "persist"
> = {
  auth: authStore,
  rootGeneration: projectsRootGeneration.current,
  backend: currentBackend,
  projectsPathSource: () => settingsStore.getState().projectsPathSource,
  toolPaths: () => settingsStore.toolPaths(),
  platform: () => devicePlatform(userAgent(), hostIdentity()),
  appVersion: config.appVersion,
  projectFileSystem: (projectsRoot, backend) => localBackend.projectFs(projectsRoot, backend),
  hub: hubClient,
  gateway: localBackend.gateway,
  managedFileSystem: localBackend.fs,
  versionStore: localBackend.versions,
  download: artifactDownload,
};

/**
 * Starts what runs beside the router on every route: the sync scheduler (first
 * sync after sign-in, the 30-minute timer outside the host, the host's
 * sync-now event) and the status-bar label. Returns the function that stops it.
 */
export function startBackgroundServices(): () => void {
  return startSyncScheduler({
    runner: syncRunner,
    auth: authStore,
    host: localBackend.host,
    isHost,
    locale: localeStore,
  });
}

/**
 * Applies the signed-in organization's projects-root policy. The currency test
 * keeps a late answer from touching the settings after the organization
 * changed; failures leave the current root in force.
 */
export async function applyProjectsRootPolicy(
  organization: AuthState["organization"],
  isCurrent: CurrencyTest,
): Promise<void> {
  if (organization === null) return;
  try {
    await projectsRootSelection.applyOrganizationPolicy(organization as OrganizationWithPolicy, isCurrent);
  } catch {
    // The root in force stays; the settings page shows where projects live.
  }
}

/** The running interface's build settings. */
export { config };
