import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LanguagePreference } from "../i18n/translator";
import { createLocalSecureStorage, type SecureStorage } from "./secureStorage";
import {
  DEFAULT_SETTINGS,
  PAIRING_TOKEN_KEY,
  SAVED_SETTINGS_KEYS,
  SETTINGS_STORAGE_KEY,
  createSettingsStore,
} from "./settingsStore";

function failingSecureStorage(): SecureStorage {
  const fail = async (): Promise<never> => {
    throw new Error("keychain locked");
  };
  return { get: fail, set: fail, remove: fail };
}

function newStore(secureStorage: SecureStorage = createLocalSecureStorage(localStorage)) {
  const languages: LanguagePreference[] = [];
  const warnings: string[] = [];
  const store = createSettingsStore({
    storage: localStorage,
    secureStorage,
    locale: { setPreference: (preference) => languages.push(preference) },
    warn: (message) => warnings.push(message),
  });
  return { store, languages, warnings };
}

beforeEach(() => {
  localStorage.clear();
});

describe("loading the settings record", () => {
  it.each([
    ["no record", null, "default", DEFAULT_SETTINGS.projectsPath],
    ["an empty record", "", "default", DEFAULT_SETTINGS.projectsPath],
    [
      "the old default with source default",
      { projectsPath: "~/Vornix Projects", projectsPathSource: "default" },
      "legacy",
      "~/Vornix Projects",
    ],
    ["an own absolute path without a source", { projectsPath: "/Users/ann/Work" }, "legacy", "/Users/ann/Work"],
    ["the default path without a source", { projectsPath: "~/VornixProjects" }, "default", "~/VornixProjects"],
    ["an empty path without a source", { projectsPath: "" }, "default", ""],
    ["no path and no source", { codexPath: "~/x" }, "default", DEFAULT_SETTINGS.projectsPath],
    ["a null source with an own path", { projectsPath: "/p", projectsPathSource: null }, "legacy", "/p"],
    [
      "source device with the old default",
      { projectsPath: "~/Vornix Projects", projectsPathSource: "device" },
      "device",
      "~/Vornix Projects",
    ],
    [
      "source organization",
      { projectsPath: "/org", projectsPathSource: "organization", projectsPathOrganizationId: "o1" },
      "organization",
      "/org",
    ],
    ["an unknown source with an own path", { projectsPath: "/p", projectsPathSource: "cloud" }, "legacy", "/p"],
  ])("derives the projects-path source from %s", (_name, stored, source, path) => {
    if (stored !== null)
      localStorage.setItem(SETTINGS_STORAGE_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    const { store } = newStore();
    expect(store.getState().projectsPathSource).toBe(source);
    expect(store.getState().projectsPath).toBe(path);
  });

  it.each([["{not json"], ["[1,2]"], ['"text"'], ["42"]])(
    "falls back to the defaults for %s and leaves the text alone",
    (text) => {
      localStorage.setItem(SETTINGS_STORAGE_KEY, text);
      const { store } = newStore();
      expect(store.getState()).toEqual(DEFAULT_SETTINGS);
      expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(text);
    },
  );

  it("overlays stored values, keeps unknown keys in memory and falls back per field for values of the wrong type", () => {
    localStorage.setItem(
      SETTINGS_STORAGE_KEY,
      JSON.stringify({
        codexPath: "/codex",
        autoSync: false,
        launchAtLogin: true,
        logLevel: 3,
        localBackendMode: "cloud",
        theme: "dark",
      }),
    );
    const state = newStore().store.getState() as unknown as Record<string, unknown>;
    expect(state).toMatchObject({
      codexPath: "/codex",
      autoSync: false,
      launchAtLogin: true,
      logLevel: "all",
      localBackendMode: "auto",
      theme: "dark",
    });
  });
});

describe("saving", () => {
  it("rewrites the whole record in the fixed key order without the pairing token or unknown keys", async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ theme: "dark", logLevel: "errors" }));
    const { store } = newStore();
    await store.update({ toolboxPath: "/tools", gatewayPairingToken: "pair-1" });
    const saved = JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY)!) as Record<string, unknown>;
    expect(Object.keys(saved)).toEqual([...SAVED_SETTINGS_KEYS]);
    expect(saved).toMatchObject({ toolboxPath: "/tools", logLevel: "errors" });
    expect(localStorage.getItem(`vornix.secure.${PAIRING_TOKEN_KEY}`)).toBe("pair-1");
  });

  it("notifies listeners with the new and the previous state, and applies the tool paths at once", async () => {
    const { store } = newStore();
    const seen: [string, string][] = [];
    store.subscribe((next, previous) => seen.push([next.codexPath, previous.codexPath]));
    await store.update({ codexPath: "/c" });
    expect(seen).toEqual([["/c", DEFAULT_SETTINGS.codexPath]]);
    expect(store.toolPaths()).toEqual({
      codexSkillsDir: "/c",
      claudeCodeSkillsDir: "~/.claude/skills",
      toolboxDir: "~/.vornix/toolbox",
    });
  });

  it("lets a failed local-storage write reach the caller of update", () => {
    const { store } = newStore();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota exceeded");
    });
    expect(() => store.update({ codexPath: "/c" })).toThrow("quota exceeded");
  });

  it("passes the language setting to the locale store at start and on change only", async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ language: "zh-CN" }));
    const { store, languages } = newStore();
    await store.update({ language: "zh-CN" });
    await store.update({ language: "en" });
    expect(languages).toEqual(["zh-CN", "en"]);
  });
});

describe("pairing token", () => {
  it("reads the token from secure storage before the session starts", async () => {
    localStorage.setItem(`vornix.secure.${PAIRING_TOKEN_KEY}`, "pair-9");
    const { store } = newStore();
    await store.ready();
    expect(store.getState().gatewayPairingToken).toBe("pair-9");
  });

  it("removes the stored token when it is set to empty", async () => {
    const { store } = newStore();
    await store.update({ gatewayPairingToken: "pair-1" });
    await store.update({ gatewayPairingToken: "" });
    expect(localStorage.getItem(`vornix.secure.${PAIRING_TOKEN_KEY}`)).toBeNull();
  });

  it("moves a token from an old settings record into secure storage and rewrites the record without it", async () => {
    localStorage.setItem(
      SETTINGS_STORAGE_KEY,
      JSON.stringify({ gatewayPairingToken: "old-pair", gatewayUrl: "http://127.0.0.1:9" }),
    );
    const { store } = newStore();
    await store.ready();
    expect(store.getState().gatewayPairingToken).toBe("old-pair");
    expect(localStorage.getItem(`vornix.secure.${PAIRING_TOKEN_KEY}`)).toBe("old-pair");
    const saved = JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY)!) as Record<string, unknown>;
    expect(saved).not.toHaveProperty("gatewayPairingToken");
    expect(saved.gatewayUrl).toBe("http://127.0.0.1:9");
  });

  it("keeps the old record when secure storage refuses the moved token", async () => {
    const text = JSON.stringify({ gatewayPairingToken: "old-pair" });
    localStorage.setItem(SETTINGS_STORAGE_KEY, text);
    const { store, warnings } = newStore(failingSecureStorage());
    await store.ready();
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(text);
    expect(store.getState().gatewayPairingToken).toBe("old-pair");
    expect(warnings).toHaveLength(1);
  });

  it("leaves the token empty when secure storage cannot be read", async () => {
    const { store, warnings } = newStore(failingSecureStorage());
    await store.ready();
    expect(store.getState().gatewayPairingToken).toBe("");
    expect(warnings[0]).toContain("keychain locked");
  });
});
