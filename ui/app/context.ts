/**
 * The composition root of the interface: the one hub client, the session,
 * update and sync stores, wired to each other and to the local backend.
 *
 * Framework-free. Pages import the instances from here (through the hooks in
 * ./hooks.ts) and call their operations; nothing else creates another hub
 * client or sync runner. Long-running background work (the sync scheduler and
 * its status-bar label) starts only when the root asks for it with
 * `startBackgroundServices`, so importing this module never starts a timer.
 */

import { config } from "../config";
import { localeStore } from "../i18n/translator";
import { createUpdateStore, createDemoUpdateAdapter, type UpdateCheckerAdapter } from "../services/appUpdate";
import { createArtifactDownloader } from "../services/artifacts";
import { createAuthStore, deviceIdentity, type AuthState } from "../services/auth";
import { isHost } from "../services/bridge";
import { HubClient, type HubFetch } from "../services/hubClient";
import { localBackend } from "../services/localBackend";
import { projectInstanceStore } from "../services/projectInstances";
import { projectsRootSelection, type CurrencyTest, type OrganizationWithPolicy } from "../services/projectsRoot";
import { clientPlatform, effectiveBackend, secureStorage, settingsStore } from "../services/settings";
import { createSyncRunner, startSyncScheduler } from "../services/syncRunner";
import { createSyncStatusStore } from "../services/syncStatus";

export { localeStore, settingsStore, secureStorage, localBackend, projectInstanceStore, projectsRootSelection };


/** The demo hub's transport, loaded on first use so builds without the demo never run its code. */
const lazyDemoTransport: HubFetch = async (request) => (await import("../demo/demoTransport")).demoTransport(request);

/** The network transport: the global fetch of the moment. */
const networkTransport: HubFetch = (request) => fetch(request);

export const HOST_UPDATER_MISSING_MESSAGE = "This build has no app updater.";

/**
 * Inside the host the update checker belongs to the host; until the host
 * offers one, every check says so instead of claiming the app is current.
 */
const missingHostUpdater: UpdateCheckerAdapter = {
  check: () => Promise.reject(new Error(HOST_UPDATER_MISSING_MESSAGE)),
  download: () => Promise.reject(new Error(HOST_UPDATER_MISSING_MESSAGE)),
  install: () => Promise.reject(new Error(HOST_UPDATER_MISSING_MESSAGE)),
  relaunch: async () => {},
  resetSession: () => {},
};

// The demo switch alone decides: a development build of the desktop app talks to the demo
// hub too, while its files still go through the host's commands.
const demoHub = config.demo;

/** The one client of the hub. */
export const hubClient = new HubClient({
  baseUrl: config.hubBaseUrl,
  transport: demoHub ? lazyDemoTransport : networkTransport,
  secureStorage,
});

/** App updates: the demo adapter outside the host, the host's updater inside. */
export const updateStore = createUpdateStore({
  adapter: isHost() ? missingHostUpdater : createDemoUpdateAdapter(null),
  runningVersion: config.appVersion,
  accessToken: () => hubClient.currentAccessToken(),
});

/** Who is signed in; restores after the settings' secure values are read. */
export const authStore = createAuthStore({
  hub: hubClient,
  appVersion: config.appVersion,
  updates: updateStore,
  beforeBootstrap: () => settingsStore.ready(),
});

/** The sync outcome shown by the pages and the status-bar item. */
export const syncStatusStore = createSyncStatusStore();

const newUuid = (): string => crypto.randomUUID();
const userAgent = (): string => (typeof navigator === "undefined" ? "" : navigator.userAgent);

/** The sync runner of the signed-in session (managed files, Gateway delegation, projects). */
export const syncRunner = createSyncRunner({
  auth: authStore,
  settings: settingsStore,
  hub: hubClient,
  backend: () => effectiveBackend(),
  fileSystem: localBackend.fs,
  versionStore: localBackend.versions,
  gateway: localBackend.gateway,
  download: createArtifactDownloader(),
  deviceIdentity: () =>
    deviceIdentity({ storage: localStorage, userAgent: userAgent(), appVersion: config.appVersion, newUuid }),
  platform: () => clientPlatform(),
  appVersion: config.appVersion,
  projects: {
    records: projectInstanceStore,
    fileSystem: (projectsRoot, backend) => localBackend.projectFs(projectsRoot, backend),
  },
  checkForUpdates: (minimum) => updateStore.check(minimum),
  status: syncStatusStore,
});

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
