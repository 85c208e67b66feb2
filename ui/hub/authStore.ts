/**
 * Who is signed in, in which organization, on which registered device.
 *
 * The `AuthStore` restores a remembered sign-in at start, signs users in and
 * out, picks the organization, registers this installation as a device of it
 * on every sign-in and restore, and keeps the device's heartbeat going while
 * signed in. The hub client tells it when the sign-in is lost.
 *
 * A sign-in that fails after the hub accepted the password (no organization,
 * device registration failed, ...) gives the received tokens back: they are
 * revoked and forgotten, stored keys included, so a failed sign-in never
 * leaves a remembered session behind.
 */

import { config } from "../config";
import { KeyedSingleFlight, once } from "../lib/async";
import { createListeners } from "../lib/store";
import { signInMessage } from "./apiError";
import { deviceIdentity, deviceOsVersion, type DeviceEnvironment, type HostIdentity } from "./deviceIdentity";
import type { HubClient } from "./hubClient";
import type {
  DeviceHeartbeat,
  DeviceRegistration,
  HubDevice,
  HubMembership,
  HubOrganization,
  HubUser,
  LoginPayload,
  MeResponse,
} from "./records";

export type AuthStatus = "loading" | "authenticated" | "unauthenticated";

export interface AuthState {
  status: AuthStatus;
  user: HubUser | null;
  organization: HubOrganization | null;
  membership: HubMembership | null;
  device: HubDevice | null;
  /** Message of the last failed sign-in. */
  error: string | null;
}

export type AuthListener = (next: AuthState, previous: AuthState) => void;

export interface AuthStore {
  getState(): AuthState;
  subscribe(listener: AuthListener): () => void;
  /** Restores a remembered sign-in; runs once, later calls share the result. */
  bootstrap(): Promise<void>;
  /** True when signed in; otherwise the reason is in `error`. */
  login(email: string, password: string, remember: boolean): Promise<boolean>;
  logout(): Promise<void>;
}

export const ORG_ID_KEY = "vornix.org_id";
export const HEARTBEAT_INTERVAL_MS = 300_000;
export const NO_ACTIVE_ORGANIZATION_MESSAGE = "Your account has no active organization.";

// ---------------------------------------------------------------------------
// The store

/** The update flow's part in sign-in and sign-out (the `UpdateStore` fits). */
export interface UpdateSessionHooks {
  /** Forgets the update session of the previous user. */
  resetSession(): void;
  /** Starts an update check with the hub's minimum app version. */
  check(minimumVersion: string): unknown;
}

export type AuthHub = Pick<
  HubClient,
  | "setOnAuthLost"
  | "login"
  | "logout"
  | "refreshSession"
  | "hasStoredSession"
  | "me"
  | "registerDevice"
  | "heartbeatDevice"
>;

export interface AuthStoreOptions {
  hub: AuthHub;
  /** Local storage of the web view by default. */
  storage?: Storage;
  userAgent?: () => string;
  appVersion?: string;
  newUuid?: () => string;
  /** What the desktop host reports of this device, when known. */
  host?: () => HostIdentity | null;
  updates?: UpdateSessionHooks;
  /** Waited for before the restore begins (the settings' secure values). */
  beforeBootstrap?: () => Promise<void>;
}

const SIGNED_OUT = {
  status: "unauthenticated",
  user: null,
  organization: null,
  membership: null,
  device: null,
} as const;

function readOrgId(storage: Storage): string | undefined {
  const stored = storage.getItem(ORG_ID_KEY);
  return stored === null || stored === "" ? undefined : stored;
}

/** The organization a sign-in uses: the first active one, else the first listed. */
export function chooseOrganization(organizations: readonly HubOrganization[] | undefined): HubOrganization | undefined {
  if (!Array.isArray(organizations)) return undefined;
  return organizations.find((organization) => organization?.status === "active") ?? organizations[0];
}

export function createAuthStore(options: AuthStoreOptions): AuthStore {
  const hub = options.hub;
  const storage = options.storage ?? localStorage;
  const userAgent = options.userAgent ?? (() => (typeof navigator === "undefined" ? "" : navigator.userAgent));
  const appVersion = options.appVersion ?? config.appVersion;
  const newUuid = options.newUuid ?? (() => crypto.randomUUID());
  const host = options.host ?? (() => null);
  const updates = options.updates;
  const listeners = createListeners<AuthListener>();

  let state: AuthState = { ...SIGNED_OUT, status: "loading", error: null };

  const setState = (partial: Partial<AuthState>): void => {
    const previous = state;
    state = { ...state, ...partial };
    listeners.notify(state, previous);
  };

  const signedOut = (partial: Partial<AuthState> = {}): void => setState({ ...SIGNED_OUT, ...partial });

  const environment = (): DeviceEnvironment => ({
    storage,
    userAgent: userAgent(),
    appVersion,
    newUuid,
    host: host(),
  });

  // -- heartbeat -------------------------------------------------------------

  const heartbeats = new KeyedSingleFlight<string, unknown>();
  let heartbeatDevice: string | null = null;
  let heartbeatTimer: ReturnType<typeof setInterval> | undefined;

  const beat = (deviceId: string): void => {
    const agent = userAgent();
    const body: DeviceHeartbeat = {
      app_version: appVersion,
      os_version: deviceOsVersion(agent, host()),
    };
    heartbeats
      .run(deviceId, () => hub.heartbeatDevice(deviceId, body))
      .catch(() => {
        // The next tick tries again.
      });
  };

  const stopHeartbeat = (): void => {
    if (heartbeatTimer !== undefined) clearInterval(heartbeatTimer);
    heartbeatTimer = undefined;
    heartbeatDevice = null;
  };

  const startHeartbeat = (deviceId: string): void => {
    if (heartbeatDevice === deviceId) return;
    stopHeartbeat();
    heartbeatDevice = deviceId;
    beat(deviceId);
    heartbeatTimer = setInterval(() => beat(deviceId), HEARTBEAT_INTERVAL_MS);
  };

  // -- context ---------------------------------------------------------------

  const establishContext = async (organizationId?: string): Promise<void> => {
    let orgId = organizationId ?? readOrgId(storage);
    let me: MeResponse | undefined;
    if (orgId === undefined) {
      me = await hub.me();
      orgId = me?.organization?.id;
      if (typeof orgId !== "string" || orgId === "") {
        throw new Error("The hub did not name an organization for this account.");
      }
    }
    storage.setItem(ORG_ID_KEY, orgId);
    const registration: DeviceRegistration = { organization_id: orgId, ...deviceIdentity(environment()) };
    const device = await hub.registerDevice(registration);
    me ??= await hub.me({ organization_id: orgId, device_id: device.id });
    setState({
      status: "authenticated",
      user: me.user ?? null,
      organization: me.organization ?? null,
      membership: me.membership ?? null,
      device,
      error: null,
    });
    startHeartbeat(device.id);
  };

  // -- operations ------------------------------------------------------------

  const restore = async (): Promise<void> => {
    await options.beforeBootstrap?.();
    updates?.resetSession();
    setState({ status: "loading", error: null });
    if (!(await hub.hasStoredSession())) {
      storage.removeItem(ORG_ID_KEY);
      stopHeartbeat();
      signedOut();
      return;
    }
    try {
      if (!(await hub.refreshSession())) {
        stopHeartbeat();
        signedOut();
        return;
      }
      await establishContext();
    } catch {
      // An offline start also lands here; the stored sign-in stays for the next start.
      stopHeartbeat();
      signedOut();
    }
  };

  const lostSignIn = (): void => {
    updates?.resetSession();
    storage.removeItem(ORG_ID_KEY);
    stopHeartbeat();
    signedOut();
  };

  hub.setOnAuthLost(lostSignIn);

  return {
    getState: () => state,
    subscribe: listeners.subscribe,
    bootstrap: once(restore),

    async login(email, password, remember) {
      updates?.resetSession();
      setState({ error: null });
      let accepted = false;
      try {
        const payload: LoginPayload = await hub.login(email, password, { remember });
        accepted = true;
        const organization = chooseOrganization(payload.organizations);
        if (organization === undefined) {
          await hub.logout();
          stopHeartbeat();
          signedOut({ error: NO_ACTIVE_ORGANIZATION_MESSAGE });
          return false;
        }
        const minimum = payload.min_app_version;
        if (typeof minimum === "string" && minimum !== "") {
          Promise.resolve()
            .then(() => updates?.check(minimum))
            .catch(() => undefined);
        }
        await establishContext(organization.id);
        return true;
      } catch (error) {
        updates?.resetSession();
        stopHeartbeat();
        if (accepted) await hub.logout().catch(() => undefined);
        signedOut({ error: signInMessage(error) });
        return false;
      }
    },

    async logout() {
      updates?.resetSession();
      try {
        await hub.logout();
      } catch {
        // Signed out locally whatever the hub says.
      }
      storage.removeItem(ORG_ID_KEY);
      stopHeartbeat();
      signedOut();
    },
  };
}
