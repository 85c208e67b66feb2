// Build-time settings of the interface. Values come from VITE_* environment
// variables when the bundle is built; this module is the only place that reads
// them. The same reader validates them in vite.config.ts, so a bad value stops
// the build with a clear message instead of shipping a broken app.

export interface BuildConfig {
  /** Product name shown in the window and the interface. */
  readonly productName: string;
  /** Reverse-DNS application identifier (LaunchAgent name, keychain service). */
  readonly appIdentifier: string;
  /** Running version; shown in the sidebar and reported to the hub. */
  readonly appVersion: string;
  /** Hub API base URL, ending in /api/v1, without a trailing slash. */
  readonly hubBaseUrl: string;
  /** Base64 text of the minisign public key file; empty when none is configured. */
  readonly updatePublicKey: string;
  /**
   * Demo switch: run against the built-in demo hub. When the setting is absent
   * it is on only in a development build (Vite's dev server and tests); a
   * release build talks to the real hub.
   */
  readonly demo: boolean;
  /** MCP page switch. */
  readonly mcpPage: boolean;
  /** Credentials prefilled for the demo hub. */
  readonly demoEmail: string;
  readonly demoPassword: string;
}

export type BuildEnv = Readonly<Record<string, string | boolean | undefined>>;

export const PRODUCT_NAME = "Vornix Workflow";
export const APP_IDENTIFIER = "com.vornixlabs.workflow";

const DEFAULTS = {
  hubBaseUrl: "https://hub.vornixlabs.com/api/v1",
  updatePublicKey: "",
  mcpPage: false,
  demoEmail: "demo@vornixlabs.com",
  demoPassword: "demoflow426",
  appVersion: "0.1.10",
} as const;

export class BuildConfigError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "BuildConfigError";
  }
}

function text(env: BuildEnv, key: string): string | undefined {
  const value = env[key];
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

function readSwitch(env: BuildEnv, key: string, fallback: boolean): boolean {
  const value = text(env, key);
  if (value === undefined) return fallback;
  if (value === "1") return true;
  if (value === "0") return false;
  throw new BuildConfigError(`${key} must be "1" or "0", got "${value}".`);
}

function isLoopbackHost(hostname: string): boolean {
  return hostname === "127.0.0.1" || hostname === "localhost" || hostname === "[::1]";
}

function readHubBaseUrl(env: BuildEnv): string {
  const value = text(env, "VITE_HUB_BASE_URL") ?? DEFAULTS.hubBaseUrl;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new BuildConfigError(`VITE_HUB_BASE_URL is not a URL: "${value}".`);
  }
  // Plain HTTP is accepted only for a hub on this machine (test servers).
  const secure = url.protocol === "https:" || (url.protocol === "http:" && isLoopbackHost(url.hostname));
  if (!secure) {
    throw new BuildConfigError(`VITE_HUB_BASE_URL must be an HTTPS URL, got "${value}".`);
  }
  if (url.search !== "" || url.hash !== "" || url.username !== "" || url.password !== "") {
    throw new BuildConfigError(`VITE_HUB_BASE_URL must not carry credentials, a query or a fragment.`);
  }
  const path = url.pathname.replace(/\/+$/, "");
  if (!path.endsWith("/api/v1")) {
    throw new BuildConfigError(`VITE_HUB_BASE_URL must end with /api/v1, got "${value}".`);
  }
  return `${url.origin}${path}`;
}

function readUpdatePublicKey(env: BuildEnv): string {
  const value = text(env, "VITE_UPDATE_PUBKEY") ?? DEFAULTS.updatePublicKey;
  if (value !== "" && !/^[A-Za-z0-9+/]+={0,2}$/.test(value)) {
    throw new BuildConfigError("VITE_UPDATE_PUBKEY must be the Base64 text of a minisign public key file.");
  }
  return value;
}

/** Reads and validates the build settings from an environment record. */
export function readBuildConfig(env: BuildEnv): BuildConfig {
  return Object.freeze({
    productName: PRODUCT_NAME,
    appIdentifier: APP_IDENTIFIER,
    appVersion: text(env, "VITE_APP_VERSION") ?? DEFAULTS.appVersion,
    hubBaseUrl: readHubBaseUrl(env),
    updatePublicKey: readUpdatePublicKey(env),
    demo: readSwitch(env, "VITE_DEMO", env.DEV === true),
    mcpPage: readSwitch(env, "VITE_MCP_PAGE", DEFAULTS.mcpPage),
    demoEmail: text(env, "VITE_DEMO_EMAIL") ?? DEFAULTS.demoEmail,
    demoPassword: text(env, "VITE_DEMO_PASSWORD") ?? DEFAULTS.demoPassword,
  });
}

// import.meta.env is filled by Vite in the bundle and in Vitest; it is absent
// when vite.config.ts loads this module under plain Node.
export const config: BuildConfig = readBuildConfig((import.meta.env as BuildEnv | undefined) ?? {});
