// This installation as registered with the hub: its platform, operating-system
// version and name, and a fingerprint created once and kept in local storage.
// Inside the desktop host on Linux the system version comes from the host
// (os-release); otherwise everything is read from the user agent.

export type ClientPlatform = "macos" | "windows" | "linux";

export const DEVICE_FINGERPRINT_KEY = "vornix.device_fingerprint";

/** The client platform from a user agent: "mac" is tested before "win", then "linux" or "x11". */
export function clientPlatform(
  userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent,
): ClientPlatform {
  const agent = userAgent.toLowerCase();
  if (agent.includes("mac")) return "macos";
  if (agent.includes("win")) return "windows";
  if (agent.includes("linux") || agent.includes("x11")) return "linux";
  return "macos";
}

export interface DeviceIdentity {
  device_fingerprint: string;
  device_name: string;
  platform: ClientPlatform;
  os_version: string;
  app_version: string;
}

const PLATFORM_LABELS: Record<ClientPlatform, string> = { macos: "Mac", windows: "Windows PC", linux: "Linux" };
const MAC_VERSION = /Mac OS X (\d+[._]\d+(?:[._]\d+)?)/;
const WINDOWS_VERSION = /Windows NT (\d+\.\d+)/;

/** The operating-system version in a user agent, or "unknown" (a Linux agent names none). */
export function osVersionOf(userAgent: string, platform: ClientPlatform = clientPlatform(userAgent)): string {
  if (platform === "linux") return "unknown";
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
  /** What the desktop host reports, when it is known; it wins over the user agent. */
  host?: HostIdentity | null;
}

/** The platform and system version the desktop host reports (Linux: os-release). */
export interface HostIdentity {
  platform: ClientPlatform;
  osVersion: string;
}

/** The platform of this device: the host's when known, else the user agent's. */
export function devicePlatform(userAgent: string, host: HostIdentity | null = null): ClientPlatform {
  return host?.platform ?? clientPlatform(userAgent);
}

/** The system version of this device: the host's when known, else the user agent's. */
export function deviceOsVersion(userAgent: string, host: HostIdentity | null = null): string {
  return host !== null ? host.osVersion : osVersionOf(userAgent);
}

/** This installation's fingerprint; created (platform, "-", a new UUID) and stored when absent. */
export function deviceFingerprint(environment: DeviceEnvironment): string {
  const stored = environment.storage.getItem(DEVICE_FINGERPRINT_KEY);
  if (stored !== null && stored !== "") return stored;
  const fingerprint = `${devicePlatform(environment.userAgent, environment.host)}-${environment.newUuid()}`;
  environment.storage.setItem(DEVICE_FINGERPRINT_KEY, fingerprint);
  return fingerprint;
}

export function deviceIdentity(environment: DeviceEnvironment): DeviceIdentity {
  const host = environment.host ?? null;
  const platform = devicePlatform(environment.userAgent, host);
  return {
    device_fingerprint: deviceFingerprint(environment),
    device_name: deviceName(platform),
    platform,
    os_version: deviceOsVersion(environment.userAgent, host),
    app_version: environment.appVersion,
  };
}
