// Sync scopes: a sync never writes or publishes for another user,
// organization, device, backend or tool path than the one it started with.
// Every sync computes a key from a counter and the values it depends on. The
// counters move whenever the session or a relevant setting changes, so a key
// computed now equals the one a run started with exactly while that run is
// still current. Runs check it before every write and publication.

import type { AuthState, AuthStore } from "../hub/authStore";
import type { ClientPlatform } from "../hub/deviceIdentity";
import type { EffectiveBackend } from "../local/effectiveBackend";
import type { ToolPaths } from "../release/targetTemplates";
import type { Settings, SettingsStore } from "../settings/settingsStore";

export interface SyncScope {
  key: string;
  accountId: string;
  organizationId: string;
  deviceId: string;
  platform: ClientPlatform;
  backend: EffectiveBackend;
  paths: ToolPaths;
  gatewayUrl: string;
  gatewayPairingToken: string;
}

export interface ProjectScope {
  key: string;
  accountId: string;
  organizationId: string;
  deviceId: string;
  backend: EffectiveBackend;
  projectsPath: string;
}

/** The account of a session: the registered device's user, else the user. */
export function accountIdOf(auth: AuthState): string | null {
  const fromDevice = auth.device?.user_id;
  if (typeof fromDevice === "string" && fromDevice !== "") return fromDevice;
  const fromUser = auth.user?.id;
  return typeof fromUser === "string" && fromUser !== "" ? fromUser : null;
}

function present(value: string | null | undefined): value is string {
  return typeof value === "string" && value !== "";
}

type ScopeIdentity = Pick<SyncScope, "accountId" | "organizationId" | "deviceId">;

/** Who a scope belongs to: the account, organization and device, or null while one is missing. */
function scopeIdentity(session: AuthState): ScopeIdentity | null {
  const accountId = accountIdOf(session);
  const organizationId = session.organization?.id;
  const deviceId = session.device?.id;
  if (accountId === null || !present(organizationId) || !present(deviceId)) return null;
  return { accountId, organizationId, deviceId };
}

/** The scope's fields with a key that changes when any field, or the scope counter, changes. */
function keyedScope<T extends object>(counter: number, fields: T): T & { key: string } {
  return { key: JSON.stringify([counter, ...Object.values(fields)]), ...fields };
}

const MANAGED_SCOPE_SETTINGS = [
  "localBackendMode",
  "gatewayUrl",
  "gatewayPairingToken",
  "codexPath",
  "claudeCodePath",
  "toolboxPath",
] as const satisfies readonly (keyof Settings)[];
const PROJECT_SCOPE_SETTINGS = [
  "localBackendMode",
  "gatewayUrl",
  "gatewayPairingToken",
  "projectsPath",
] as const satisfies readonly (keyof Settings)[];

/** The session moved to another status, account, organization or device. */
export function sessionChanged(next: AuthState, previous: AuthState): boolean {
  return (
    next.status !== previous.status ||
    accountIdOf(next) !== accountIdOf(previous) ||
    next.organization?.id !== previous.organization?.id ||
    next.device?.id !== previous.device?.id ||
    next.device?.user_id !== previous.device?.user_id
  );
}

/** Signed in with an organization and a registered device. */
export function isSignedInForSync(auth: AuthState): boolean {
  return auth.status === "authenticated" && present(auth.organization?.id) && present(auth.device?.id);
}

export interface SyncScopesOptions {
  auth: Pick<AuthStore, "getState" | "subscribe">;
  settings: Pick<SettingsStore, "getState" | "subscribe" | "toolPaths">;
  /** The effective-backend rule, asked for every scope. */
  backend: () => EffectiveBackend;
  platform: () => ClientPlatform;
}

export interface SyncScopes {
  /** The scope a managed sync would run in now, or null while signed out. */
  current(): SyncScope | null;
  /** The scope initialized projects would be delivered in now, or null. */
  currentProject(): ProjectScope | null;
  isCurrent(scope: SyncScope): boolean;
  isProjectCurrent(scope: ProjectScope): boolean;
  /** Stops following the session and settings. */
  dispose(): void;
}

/** Follows the session and the settings and keys the scopes of the moment. */
export function createSyncScopes(options: SyncScopesOptions): SyncScopes {
  const { auth, settings } = options;
  let scopeCounter = 0;
  let projectScopeCounter = 0;
  const unsubscribeAuth = auth.subscribe((next, previous) => {
    if (!sessionChanged(next, previous)) return;
    scopeCounter += 1;
    projectScopeCounter += 1;
  });
  const unsubscribeSettings = settings.subscribe((next, previous) => {
    if (MANAGED_SCOPE_SETTINGS.some((key) => next[key] !== previous[key])) scopeCounter += 1;
    if (PROJECT_SCOPE_SETTINGS.some((key) => next[key] !== previous[key])) projectScopeCounter += 1;
  });

  function current(): SyncScope | null {
    const identity = scopeIdentity(auth.getState());
    if (identity === null) return null;
    const state = settings.getState();
    return keyedScope(scopeCounter, {
      ...identity,
      platform: options.platform(),
      backend: options.backend(),
      paths: settings.toolPaths(),
      gatewayUrl: state.gatewayUrl,
      gatewayPairingToken: state.gatewayPairingToken,
    });
  }

  function currentProject(): ProjectScope | null {
    const session = auth.getState();
    if (session.status !== "authenticated") return null;
    const identity = scopeIdentity(session);
    if (identity === null) return null;
    return keyedScope(projectScopeCounter, {
      ...identity,
      backend: options.backend(),
      projectsPath: settings.getState().projectsPath,
    });
  }

  return {
    current,
    currentProject,
    isCurrent: (scope) => current()?.key === scope.key,
    isProjectCurrent: (scope) => currentProject()?.key === scope.key,
    dispose() {
      unsubscribeAuth();
      unsubscribeSettings();
    },
  };
}
