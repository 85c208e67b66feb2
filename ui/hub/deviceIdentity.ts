// This installation as registered with the hub: its platform, operating-system
// version and name read from the user agent, and a fingerprint created once
// and kept in local storage.

export type ClientPlatform = "macos" | "windows";

export const DEVICE_FINGERPRINT_KEY = "vornix.device_fingerprint";

/** The client platform from a user agent: "mac" is tested before "win". */
export function clientPlatform(
  userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent,
): ClientPlatform {
  const agent = userAgent.toLowerCase();
  if (agent.includes("mac")) return "macos";
  if (agent.includes("win")) return "windows";
  return "macos";
}

export interface DeviceIdentity {
  device_fingerprint: string;
  device_name: string;
  platform: ClientPlatform;
  os_version: string;
  app_version: string;
}

const PLATFORM_LABELS: Record<ClientPlatform, string> = { macos: "Mac", windows: "Windows PC" };
const MAC_VERSION = /Mac OS X (\d+[._]\d+(?:[._]\d+)?)/;
const WINDOWS_VERSION = /Windows NT (\d+\.\d+)/;

/** The operating-system version in a user agent, or "unknown". */
export function osVersionOf(userAgent: string, platform: ClientPlatform = clientPlatform(userAgent)): string {
  if (platform === "macos") {
    const match = MAC_VERSION.exec(userAgent);
    return match?.[1] !== undefined ? match[1].replaceAll("_", ".") : "unknown";
  }
  const match = WINDOWS_VERSION.exec(userAgent);
  return match?.[1] ?? "unknown";
}

export function deviceName(platform: ClientPlatform): string {
  return `${PLATFORM_LABELS[platform]} · Vornix Workflow`;
}

export interface DeviceEnvironment {
  storage: Storage;
  userAgent: string;
  appVersion: string;
  newUuid: () => string;
}

/** This installation's fingerprint; created (platform, "-", a new UUID) and stored when absent. */
export function deviceFingerprint(environment: DeviceEnvironment): string {
  const stored = environment.storage.getItem(DEVICE_FINGERPRINT_KEY);
  if (stored !== null && stored !== "") return stored;
  const fingerprint = `${clientPlatform(environment.userAgent)}-${environment.newUuid()}`;
  environment.storage.setItem(DEVICE_FINGERPRINT_KEY, fingerprint);
  return fingerprint;
}

export function deviceIdentity(environment: DeviceEnvironment): DeviceIdentity {
  const platform = clientPlatform(environment.userAgent);
  return {
    device_fingerprint: deviceFingerprint(environment),
    device_name: deviceName(platform),
    platform,
    os_version: osVersionOf(environment.userAgent, platform),
    app_version: environment.appVersion,
  };
}
