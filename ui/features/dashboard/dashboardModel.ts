// The dashboard's model: which organization and device it shows (its scope
// key), the workflows and manifest it loaded for that scope, and the folder
// being opened. Framework-free; the page creates one per mount, starts it in an
// effect and reads it like any store.
//
// The workflows and the manifest load when the scope changes and again after
// every successful sync; a reload for the same scope keeps what is on screen,
// and only the newest load may publish. The organization's project records
// load when the organization changes.

import type { AuthState, AuthStore } from "../../hub/authStore";
import type { HubClient } from "../../hub/hubClient";
import type { HubWorkflow } from "../../hub/records";
import { errorDisplayText } from "../../lib/errors";
import { createListeners } from "../../lib/store";
import type { ProjectInstanceStore } from "../../projects/projectInstanceStore";
import type { ReleaseManifest } from "../../release/manifest";
import { followSettledRevisions } from "../../sync/settledRevision";
import type { SyncStatusStore } from "../../sync/status";

/** What the dashboard reads and calls. */
export interface DashboardServices {
  auth: Pick<AuthStore, "getState" | "subscribe">;
  hub: Pick<HubClient, "getWorkflows" | "getManifest">;
  projects: Pick<ProjectInstanceStore, "getState" | "subscribe" | "load">;
  sync: SyncStatusStore;
  syncNow: () => Promise<void>;
  openPath: (path: string) => Promise<void>;
  appVersion: string;
}

export interface DashboardData {
  workflows: HubWorkflow[];
  manifest: ReleaseManifest | null;
  manifestError: string | null;
}

export interface DashboardState {
  /** What the scope loaded; null while it loads for the first time or after it failed. */
  data: DashboardData | null;
  loading: boolean;
  error: string | null;
  /** The project folder being opened, if any. */
  openingFolder: string | null;
  /** The last folder that could not be opened: its error text, "" when it had none. */
  folderError: string | null;
  /** The organization whose project records have loaded once; they stay usable while the store refreshes them. */
  recordsLoadedFor: string | null;
}

export interface DashboardModel {
  getState(): DashboardState;
  subscribe(listener: () => void): () => void;
  /** Loads for the scope of the moment and follows the session and the sync; returns the function that stops following. */
  start(): () => void;
  openFolder(path: string): Promise<void>;
}

export const NO_DEVICE_MANIFEST_MESSAGE = "Device registration is required before manifest readiness can be checked.";

/** The registered device, when it belongs to the signed-in organization (or to none). */
export function deviceOf(auth: AuthState): AuthState["device"] {
  const { device, organization } = auth;
  if (device === null || organization === null) return null;
  const owner = device.organization_id;
  return owner === undefined || owner === null || owner === "" || owner === organization.id ? device : null;
}

/** The organization, device and platform the dashboard shows; null without an organization. */
export function dashboardScopeKey(auth: AuthState): string | null {
  const organizationId = auth.organization?.id ?? null;
  if (organizationId === null) return null;
  const device = deviceOf(auth);
  return `${organizationId}\u0000${device?.id ?? ""}\u0000${device?.platform ?? ""}`;
}

export function createDashboardModel(services: DashboardServices): DashboardModel {
  const listeners = createListeners<() => void>();
  let state: DashboardState = {
    data: null,
    loading: true,
    error: null,
    openingFolder: null,
    folderError: null,
    recordsLoadedFor: null,
  };
  const set = (partial: Partial<DashboardState>): void => {
    const keys = Object.keys(partial) as (keyof DashboardState)[];
    if (keys.every((key) => Object.is(state[key], partial[key]))) return;
    state = { ...state, ...partial };
    listeners.notify();
  };

  let loadedScope: string | null = null;
  let generation = 0;

  function load(): void {
    const current = ++generation;
    const auth = services.auth.getState();
    const scopeKey = dashboardScopeKey(auth);
    const organizationId = auth.organization?.id ?? null;
    if (scopeKey === null || organizationId === null) {
      loadedScope = null;
      set({ data: null, error: null, loading: true });
      return;
    }
    if (loadedScope === scopeKey) {
      // A reload for the same scope keeps what is on screen.
      set({ error: null });
    } else {
      loadedScope = scopeKey;
      set({ data: null, error: null, loading: true });
    }
    const device = deviceOf(auth);
    const manifest: Promise<Pick<DashboardData, "manifest" | "manifestError">> =
      device === null
        ? Promise.resolve({ manifest: null, manifestError: NO_DEVICE_MANIFEST_MESSAGE })
        : services.hub
            .getManifest<ReleaseManifest>({
              organization_id: organizationId,
              device_id: device.id,
              platform: device.platform,
              app_version: services.appVersion,
            })
            .then(
              (loaded) => ({ manifest: loaded, manifestError: null }),
              (failure: unknown) => ({
                manifest: null,
                manifestError: errorDisplayText(failure, "Failed to load manifest readiness."),
              }),
            );
    void Promise.all([services.hub.getWorkflows(organizationId), manifest]).then(
      ([workflows, manifestResult]) => {
        if (current !== generation) return;
        set({ data: { workflows: Array.isArray(workflows) ? workflows : [], ...manifestResult }, loading: false });
      },
      (failure: unknown) => {
        if (current !== generation) return;
        set({ error: errorDisplayText(failure, "Failed to load dashboard"), loading: false });
      },
    );
  }

  function loadRecords(): void {
    const organizationId = services.auth.getState().organization?.id ?? null;
    if (organizationId !== null) void services.projects.load(organizationId);
  }

  /** Notes once the records of the shown organization have loaded. */
  function noteRecords(): void {
    const organizationId = services.auth.getState().organization?.id ?? null;
    const projects = services.projects.getState();
    if (
      organizationId !== null &&
      projects.organizationId === organizationId &&
      !projects.loading &&
      state.recordsLoadedFor !== organizationId
    ) {
      set({ recordsLoadedFor: organizationId });
    }
  }

  noteRecords();

  return {
    getState: () => state,
    subscribe: listeners.subscribe,

    start() {
      let auth = services.auth.getState();
      let scopeKey = dashboardScopeKey(auth);
      load();
      loadRecords();
      set({ openingFolder: null, folderError: null });
      noteRecords();

      const unsubscribeAuth = services.auth.subscribe(() => {
        const previous = auth;
        auth = services.auth.getState();
        const nextKey = dashboardScopeKey(auth);
        const scopeChanged = nextKey !== scopeKey;
        scopeKey = nextKey;
        if (scopeChanged) load();
        if ((auth.organization?.id ?? null) !== (previous.organization?.id ?? null)) loadRecords();
        // The folder state belongs to one organization and device.
        if (scopeChanged) set({ openingFolder: null, folderError: null });
        noteRecords();
      });
      const stopRevisions = followSettledRevisions(services.sync, () => load());
      const unsubscribeProjects = services.projects.subscribe(noteRecords);
      return () => {
        unsubscribeAuth();
        stopRevisions();
        unsubscribeProjects();
      };
    },

    async openFolder(path) {
      set({ folderError: null, openingFolder: path });
      try {
        await services.openPath(path);
      } catch (failure) {
        set({ folderError: errorDisplayText(failure, "") });
      } finally {
        if (state.openingFolder === path) set({ openingFolder: null });
      }
    },
  };
}
