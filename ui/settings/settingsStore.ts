/**
 * The interface's local preferences: the settings record, how it is read and
 * saved, and the `SettingsStore` that holds it.
 *
 * The settings record lives in memory in the `SettingsStore` and in local
 * storage under "vornix.settings". The Gateway pairing token is part of the
 * in-memory record but is kept only in `SecureStorage` (./secureStorage.ts).
 * Everything that needs a path, the backend mode or the Gateway endpoint reads
 * it from here at the moment of use, so a change takes effect on the next
 * operation.
 */

import type { LanguagePreference } from "../i18n/translator";
import { once, SerialQueue } from "../lib/async";
import { messageOf } from "../lib/errors";
import { createListeners } from "../lib/store";
import { DEFAULT_GATEWAY_URL } from "../local/gatewayUrl";
import type { ToolPaths } from "../release/targetTemplates";
import type { SecureStorage } from "./secureStorage";

export type ProjectsPathSource = "default" | "legacy" | "device" | "organization";
export type LocalBackendMode = "auto" | "native" | "gateway";
export type LogLevel = "all" | "errors" | "off";

export interface Settings {
  codexPath: string;
  claudeCodePath: string;
  skillStorePath: string;
  projectsPath: string;
  projectsPathSource: ProjectsPathSource;
  projectsPathOrganizationId: string | null;
  toolboxPath: string;
  localBackendMode: LocalBackendMode;
  gatewayUrl: string;
  /** Kept in secure storage, never in the settings record. */
  gatewayPairingToken: string;
  language: LanguagePreference;
  autoSync: boolean;
  syncOnStartup: boolean;
  /** Null until the user answered the launch-at-login question. */
  launchAtLogin: boolean | null;
  logLevel: LogLevel;
}

export type SettingsListener = (next: Settings, previous: Settings) => void;

export interface SettingsStore {
  getState(): Settings;
  /** The listener gets the new and the previous state after every change. */
  subscribe(listener: SettingsListener): () => void;
  /**
   * Merges the fields into the state, notifies listeners and saves the record
   * (a failed local-storage write throws here). The returned promise settles
   * when a changed pairing token has reached secure storage.
   */
  update(partial: Partial<Settings>): Promise<void>;
  toolPaths(): ToolPaths;
  /**
   * Reads the pairing token from secure storage (moving a token found in an
   * old settings record there first). Starts when the store is created and
   * runs once; the session bootstrap waits for it.
   */
  ready(): Promise<void>;
}

export const SETTINGS_STORAGE_KEY = "vornix.settings";
/** Secure-storage key of the Gateway pairing token. */
export const PAIRING_TOKEN_KEY = "gateway_pairing_token";
export const DEFAULT_PROJECTS_PATH = "~/VornixProjects";
/** The default root of earlier versions, with a space. */
export const OLD_DEFAULT_PROJECTS_PATH = "~/Vornix Projects";

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  codexPath: "~/.codex/skills",
  claudeCodePath: "~/.claude/skills",
  skillStorePath: "~/.vornix/skills",
  projectsPath: DEFAULT_PROJECTS_PATH,
  projectsPathSource: "default",
  projectsPathOrganizationId: null,
  toolboxPath: "~/.vornix/toolbox",
  localBackendMode: "auto",
  gatewayUrl: DEFAULT_GATEWAY_URL,
  gatewayPairingToken: "",
  language: "system",
  autoSync: true,
  syncOnStartup: true,
  launchAtLogin: null,
  logLevel: "all",
});

/** The keys of the saved record, in the order they are written. */
export const SAVED_SETTINGS_KEYS = [
  "codexPath",
  "claudeCodePath",
  "skillStorePath",
  "projectsPath",
  "projectsPathSource",
  "projectsPathOrganizationId",
  "toolboxPath",
  "localBackendMode",
  "gatewayUrl",
  "language",
  "autoSync",
  "syncOnStartup",
  "launchAtLogin",
  "logLevel",
] as const satisfies readonly (keyof Settings)[];

// ---------------------------------------------------------------------------
// Loading and saving

type Check = (value: unknown) => boolean;
const isString: Check = (value) => typeof value === "string";
const isBoolean: Check = (value) => typeof value === "boolean";
const oneOf =
  (...allowed: string[]): Check =>
  (value) =>
    typeof value === "string" && allowed.includes(value);
const orNull =
  (check: Check): Check =>
  (value) =>
    value === null || check(value);

const FIELD_CHECKS: Record<keyof Settings, Check> = {
  codexPath: isString,
  claudeCodePath: isString,
  skillStorePath: isString,
  projectsPath: isString,
  projectsPathSource: oneOf("default", "legacy", "device", "organization"),
  projectsPathOrganizationId: orNull(isString),
  toolboxPath: isString,
  localBackendMode: oneOf("auto", "native", "gateway"),
  gatewayUrl: isString,
  gatewayPairingToken: isString,
  language: oneOf("system", "zh-CN", "en"),
  autoSync: isBoolean,
  syncOnStartup: isBoolean,
  launchAtLogin: orNull(isBoolean),
  logLevel: oneOf("all", "errors", "off"),
};

function isSettingsKey(key: string): key is keyof Settings {
  return Object.hasOwn(FIELD_CHECKS, key);
}

/** Where the stored projects path came from. */
export function deriveProjectsPathSource(stored: Record<string, unknown>): ProjectsPathSource {
  const path = stored.projectsPath;
  const source = stored.projectsPathSource;
  if (path === OLD_DEFAULT_PROJECTS_PATH && source === "default") return "legacy";
  if (FIELD_CHECKS.projectsPathSource(source)) return source as ProjectsPathSource;
  if (typeof path === "string" && path !== "" && path !== DEFAULT_PROJECTS_PATH) return "legacy";
  return "default";
}

export interface LoadedSettings {
  settings: Settings;
  /** A non-empty pairing token found in an old settings record. */
  legacyPairingToken: string | null;
}

/**
 * The settings of a stored record text. Absent, empty, malformed or non-object
 * text gives the defaults. Stored values of the wrong type fall back to the
 * field's default; unknown keys are kept in memory (and dropped at the next
 * save).
 */
export function parseSettings(text: string | null): LoadedSettings {
  const defaults: Settings = { ...DEFAULT_SETTINGS };
  if (text === null || text === "") return { settings: defaults, legacyPairingToken: null };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { settings: defaults, legacyPairingToken: null };
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    return { settings: defaults, legacyPairingToken: null };
  }
  const stored = parsed as Record<string, unknown>;
  const merged: Record<string, unknown> = { ...defaults };
  for (const [key, value] of Object.entries(stored)) {
    if (!isSettingsKey(key)) merged[key] = value;
    else if (FIELD_CHECKS[key](value)) merged[key] = value;
  }
  merged.projectsPathSource = deriveProjectsPathSource(stored);
  const token = stored.gatewayPairingToken;
  const legacyPairingToken = typeof token === "string" && token !== "" ? token : null;
  return { settings: merged as unknown as Settings, legacyPairingToken };
}

/** The saved record text: exactly the saved keys, in their fixed order. */
export function serializeSettings(settings: Settings): string {
  const record: Record<string, unknown> = {};
  for (const key of SAVED_SETTINGS_KEYS) record[key] = settings[key];
  return JSON.stringify(record);
}

// ---------------------------------------------------------------------------
// The store

export interface SettingsStoreOptions {
  /** Where the record is kept; the web view's local storage by default. */
  storage?: Storage;
  secureStorage: SecureStorage;
  /** Receives the `language` setting at start and at every change. */
  locale?: { setPreference(preference: LanguagePreference): void };
  /** Where failures of background secure-storage writes are reported. */
  warn?: (message: string) => void;
}

export function createSettingsStore(options: SettingsStoreOptions): SettingsStore {
  const storage = options.storage ?? localStorage;
  const secure = options.secureStorage;
  const warn = options.warn ?? ((message: string) => console.warn(message));
  const listeners = createListeners<SettingsListener>();
  const secretWrites = new SerialQueue();

  let storedText: string | null = null;
  try {
    storedText = storage.getItem(SETTINGS_STORAGE_KEY);
  } catch {
    storedText = null;
  }
  const loaded = parseSettings(storedText);
  let state: Settings = loaded.settings;
  // The token is set by an `update` or by the secure-storage read, whichever
  // comes first; a late read never overwrites what the user entered.
  let tokenTouched = false;

  options.locale?.setPreference(state.language);

  const save = (): void => storage.setItem(SETTINGS_STORAGE_KEY, serializeSettings(state));

  const writeToken = (token: string): Promise<void> =>
    secretWrites.run(() => (token === "" ? secure.remove(PAIRING_TOKEN_KEY) : secure.set(PAIRING_TOKEN_KEY, token)));

  const apply = (partial: Partial<Settings>): Settings => {
    const previous = state;
    state = { ...state, ...partial };
    if (partial.language !== undefined && partial.language !== previous.language) {
      options.locale?.setPreference(state.language);
    }
    listeners.notify(state, previous);
    return previous;
  };

  const ready = once(async () => {
    if (loaded.legacyPairingToken !== null) {
      // Move the token out of the old record; the record is rewritten only
      // once secure storage holds it, so a failed move loses nothing.
      // The state already holds the token. The read starts when the store is
      // created, so this write is queued before any update's write.
      tokenTouched = true;
      try {
        await writeToken(loaded.legacyPairingToken);
        save();
      } catch (error) {
        warn(`[settings] Could not move the Gateway pairing token to secure storage: ${messageOf(error)}`);
      }
      return;
    }
    let token = "";
    try {
      token = (await secure.get(PAIRING_TOKEN_KEY)) ?? "";
    } catch (error) {
      warn(`[settings] Could not read the Gateway pairing token: ${messageOf(error)}`);
    }
    if (!tokenTouched) {
      tokenTouched = true;
      if (token !== state.gatewayPairingToken) apply({ gatewayPairingToken: token });
    }
  });

  void ready();

  return {
    getState: () => state,
    subscribe: listeners.subscribe,
    update(partial) {
      const previous = apply(partial);
      save();
      if (partial.gatewayPairingToken === undefined) return Promise.resolve();
      tokenTouched = true;
      if (partial.gatewayPairingToken === previous.gatewayPairingToken) return Promise.resolve();
      const written = writeToken(state.gatewayPairingToken);
      // Callers may ignore the promise; a failure is still reported.
      written.catch((error: unknown) =>
        warn(`[settings] Could not store the Gateway pairing token: ${messageOf(error)}`),
      );
      return written;
    },
    toolPaths: () => ({
      codexSkillsDir: state.codexPath,
      claudeCodeSkillsDir: state.claudeCodePath,
      toolboxDir: state.toolboxPath,
    }),
    ready,
  };
}
