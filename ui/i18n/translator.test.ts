import { createHash } from "node:crypto";
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, test } from "vitest";
import { translationGroups, translationKeys, zhCNTable } from "./table";
import {
  createLocaleStore,
  createTranslator,
  resolveLanguage,
  setDocumentLanguage,
  type DisplayLanguage,
  type LanguagePreference,
  type PlatformLanguages,
  type TranslationValues,
} from "./translator";
import { useLocale } from "./useI18n";

const PLACEHOLDER = /\{\{([A-Za-z0-9_]+)\}\}/g;
const placeholderNames = (text: string): string[] =>
  [...text.matchAll(PLACEHOLDER)].map((match) => match[1] ?? "").sort();

const entries = [...zhCNTable.entries()];

describe("translation table", () => {
  // [group title, entry count, first key, last key]
  const groupShape: [string, number, string, string][] = [
    [
      "Shell, navigation, sync status and sync errors",
      30,
      "Dashboard",
      "WORKFLOW_DISABLED: This workflow is disabled for your organization.",
    ],
    ["App updates", 30, "App update status", "Update now"],
    [
      "Sign-in page",
      25,
      "Vornix Labs overview",
      "Client workflows are scoped, governed, and delivered with audit-ready controls.",
    ],
    [
      "Dashboard and shared status words",
      47,
      "Welcome back, {{name}}",
      "Device registration is required before manifest readiness can be checked.",
    ],
    [
      "Workflow page, projects section and project console",
      123,
      "Choose a workflow to open a project, check its status, or review the included tools.",
      "Codex did not open. The prompt was copied instead.",
    ],
    ["Skills page", 40, "Capabilities", "Skill sync failed."],
    ["Toolbox page", 55, "Managed tools", "PATH needed"],
    ["MCP page and MCP requirements", 41, "Connectors", "None"],
    [
      "Settings page, launch at login, status-bar label and customization migration",
      114,
      "Configuration",
      "OS {{version}}",
    ],
    ["Tool rows and shared texts", 30, "Browser", "{{count}}d ago"],
    [
      "Status words and service messages shown as received",
      40,
      "Not Configured",
      "Cloud returned an invalid minimum App version",
    ],
    [
      "Project console: migration progress and results, file reasons and migration refusals",
      37,
      "{{seconds}} s",
      "Not checked",
    ],
    [
      "Linux desktop: self-update and launch at login",
      7,
      "This copy runs from its build folder and cannot update itself.",
      "The desktop did not save the login-start preference.",
    ],
    ["Keyboard and assistive technology", 1, "Skip to main content", "Skip to main content"],
  ];

  it("holds exactly 619 distinct keys", () => {
    expect(groupShape.reduce((sum, [, count]) => sum + count, 0)).toBe(620);
    expect(translationKeys).toHaveLength(620);
    expect(new Set(translationKeys).size).toBe(620);
    expect(zhCNTable.size).toBe(620);
  });

  it("keeps its groups in order with their sizes and boundary keys", () => {
    expect(
      translationGroups.map((group) => [
        group.title,
        group.entries.length,
        group.entries[0]?.[0],
        group.entries[group.entries.length - 1]?.[0],
      ]),
    ).toEqual(groupShape);
  });

  it("keeps every key byte for byte in table order", () => {
    // Digest of the keys joined by line feeds; any edit of a key or of the order changes it.
    const digest = createHash("sha256").update(translationKeys.join("\n"), "utf8").digest("hex");
    expect(digest).toBe("784f025d8ad5acf14938e93291a35a56f18923d81f96cad306182df25e248e61");
    expect([...zhCNTable.keys()]).toEqual(translationKeys);
  });

  test.each(entries)("%j keeps every placeholder in its Chinese text", (english, chinese) => {
    expect(chinese.trim()).not.toBe("");
    expect(placeholderNames(chinese)).toEqual(placeholderNames(english));
  });

  it("keeps error-code prefixes in Latin capitals with a full-width colon", () => {
    const coded = entries.filter(([english]) => /^[A-Z][A-Z0-9_]*: /.test(english));
    expect(coded.map(([english]) => english.slice(0, english.indexOf(":")))).toEqual([
      "GATEWAY_NOT_PAIRED",
      "GATEWAY_UNREACHABLE",
      "ORG_SUSPENDED",
      "AUTH_EXPIRED",
      "CLIENT_VERSION_TOO_OLD",
      "RELEASE_NOT_FOUND",
      "WORKFLOW_NOT_ENTITLED",
      "WORKFLOW_DISABLED",
    ]);
    for (const [english, chinese] of coded) {
      const code = english.slice(0, english.indexOf(": "));
      expect(chinese.startsWith(`${code}：`), english).toBe(true);
    }
  });

  test.each([
    ["Dashboard", "仪表盘"],
    ["Sync failed", "同步失败"],
    ["last synced {{time}}", "上次同步于 {{time}}"],
    ["{{count}}s ago", "{{count}} 秒前"],
    ["{{count}}d ago", "{{count}} 天前"],
    [
      "GATEWAY_NOT_PAIRED: Local Gateway is not paired. Open Settings and finish Gateway setup before syncing.",
      "GATEWAY_NOT_PAIRED：本地 Gateway 尚未配对。请打开设置完成 Gateway 配置后再同步。",
    ],
    ["Sync: Syncing {{percent}}%", "同步：正在同步 {{percent}}%"],
    ["Launch Vornix Workflow at login?", "登录时启动 Vornix Workflow？"],
    ["Verify & Repair", "验证并修复"],
    ["Installed status reflects the last verified sync record. Use", "安装状态来自最近一次已验证的同步记录。请使用"],
    [
      "{{verb}} {{written}} file(s); {{skipped}} skipped.{{version}}",
      "{{verb}} {{written}} 个文件，跳过 {{skipped}} 个。{{version}}",
    ],
    [
      "Cloud reports {{name}} authorization is {{status}}. Ask Vornix to enable it before use.",
      "云端报告 {{name}} 的授权状态为{{status}}，使用前请联系 Vornix 启用。",
    ],
    ["简体中文", "简体中文"],
    ["English", "English"],
  ])("maps %j to its fixed Chinese text", (english, chinese) => {
    expect(zhCNTable.get(english)).toBe(chinese);
  });

  // Product and technology words, language names and pure placeholder patterns.
  const selfMapping = [
    "PATH",
    "Gateway URL",
    "English",
    "简体中文",
    "{{version}} · {{projects}}",
    "Codex",
    "Claude Code",
    "rsync -a ~/Brand/assets/ assets/",
    "manual_handoff",
  ];

  test.each(selfMapping)("maps %j to itself", (english) => {
    expect(zhCNTable.get(english)).toBe(english);
  });

  it("translates every other key", () => {
    const untranslated = entries.filter(([english, chinese]) => chinese === english).map(([english]) => english);
    expect(untranslated).toEqual(translationKeys.filter((key) => selfMapping.includes(key)));
  });

  test.each([
    ["{{count}} workflow needs attention.", "{{count}} workflows need attention."],
    ["{{count}} project", "{{count}} projects"],
    ["{{count}} file", "{{count}} files"],
    ["Repaired {{count}} file.", "Repaired {{count}} files."],
  ])("gives singular %j and its plural the same Chinese text", (singular, plural) => {
    expect(zhCNTable.get(singular)).toBeDefined();
    expect(zhCNTable.get(plural)).toBe(zhCNTable.get(singular));
  });
});

describe("display language resolution", () => {
  test.each<[string, LanguagePreference, PlatformLanguages, DisplayLanguage]>([
    ["system follows a Taiwanese first language to Chinese", "system", { languages: ["zh-TW", "en-US"] }, "zh-CN"],
    ["system follows mainland Chinese", "system", { languages: ["zh-CN"] }, "zh-CN"],
    ["system matches zh without regard to case", "system", { languages: ["ZH-hant-HK"] }, "zh-CN"],
    ["system follows a bare zh", "system", { languages: ["zh"] }, "zh-CN"],
    ["system looks only at the first language", "system", { languages: ["en-GB", "zh-CN"] }, "en"],
    ["system gives English for British English", "system", { languages: ["en-GB"] }, "en"],
    ["system gives English for French", "system", { languages: ["fr"] }, "en"],
    ["system uses the single language when the list is empty", "system", { languages: [], language: "zh-SG" }, "zh-CN"],
    ["system uses the single language when there is no list", "system", { language: "de-DE" }, "en"],
    [
      "system ignores the single language when the list has entries",
      "system",
      { languages: ["fr-FR"], language: "zh-CN" },
      "en",
    ],
    ["system without any language gives English", "system", {}, "en"],
    ["system with an empty list and no language gives English", "system", { languages: [] }, "en"],
    ["system with an empty first language gives English", "system", { languages: [""], language: "zh-CN" }, "en"],
    ["explicit Chinese ignores the platform", "zh-CN", { languages: ["en-US"] }, "zh-CN"],
    ["explicit English ignores the platform", "en", { languages: ["zh-CN"] }, "en"],
    ["a damaged preference follows the system", "klingon" as LanguagePreference, { languages: ["zh-TW"] }, "zh-CN"],
  ])("%s", (_case, preference, platform, expected) => {
    expect(resolveLanguage(preference, platform)).toBe(expected);
  });
});

describe("translator", () => {
  const zh = createTranslator("zh-CN");
  const en = createTranslator("en");

  test.each<[string, DisplayLanguage, string, TranslationValues | undefined, string]>([
    ["Chinese fills a count", "zh-CN", "{{count}} file", { count: 1 }, "1 个文件"],
    ["Chinese without values leaves placeholders", "zh-CN", "{{count}} file", undefined, "{{count}} 个文件"],
    ["English without values leaves placeholders", "en", "{{count}} file", undefined, "{{count}} file"],
    ["a missing value leaves its placeholder", "zh-CN", "last synced {{time}}", {}, "上次同步于 {{time}}"],
    [
      "a missing value leaves its placeholder in English",
      "en",
      "last synced {{time}}",
      { count: 2 },
      "last synced {{time}}",
    ],
    ["undefined and null count as missing", "en", "{{a}}/{{b}}", { a: undefined, b: null }, "{{a}}/{{b}}"],
    [
      "only present names are replaced",
      "en",
      "{{verb}} {{written}} file(s); {{skipped}} skipped.{{version}}",
      { verb: "Updated", written: 3 },
      "Updated 3 file(s); {{skipped}} skipped.{{version}}",
    ],
    [
      "placeholders may be reordered in Chinese",
      "zh-CN",
      "Cloud reports {{name}} authorization is {{status}}. Ask Vornix to enable it before use.",
      { name: "Figma", status: "pending" },
      "云端报告 Figma 的授权状态为pending，使用前请联系 Vornix 启用。",
    ],
    ["every occurrence of a name is replaced", "en", "{{x}} and {{x}}", { x: "y" }, "y and y"],
    [
      "a key missing from the table shows in English",
      "zh-CN",
      "Rate limit exceeded for {{who}}.",
      { who: "you" },
      "Rate limit exceeded for you.",
    ],
    ["an empty string is a value", "en", "[{{x}}]", { x: "" }, "[]"],
    [
      "names may hold letters, digits and underscores",
      "en",
      "{{managedPath}} {{a_1}}",
      { managedPath: "/m", a_1: "ok" },
      "/m ok",
    ],
    [
      "other characters do not form a placeholder",
      "en",
      "{{a-b}} {{ a }} {{}}",
      { "a-b": 1, " a ": 2, "": 3 },
      "{{a-b}} {{ a }} {{}}",
    ],
    [
      "inherited object properties are no values",
      "en",
      "{{constructor}} {{toString}}",
      {},
      "{{constructor}} {{toString}}",
    ],
    ["a value's own braces are not expanded again", "en", "{{a}} {{b}}", { a: "{{b}}", b: "B" }, "{{b}} B"],
    ["replacement patterns in values are taken literally", "en", "{{a}}", { a: "$& $1 $$" }, "$& $1 $$"],
    ["numbers in plain decimal without grouping", "en", "{{n}}", { n: 1234567 }, "1234567"],
    ["fractions in plain decimal", "en", "{{n}}%", { n: 42.5 }, "42.5%"],
    ["negative zero as zero", "en", "{{n}}", { n: -0 }, "0"],
    ["large numbers without exponent", "en", "{{n}}", { n: 1e21 }, "1000000000000000000000"],
    ["large fractional exponent numbers without exponent", "en", "{{n}}", { n: -1.25e22 }, "-12500000000000000000000"],
    ["small numbers without exponent", "en", "{{n}}", { n: 1.5e-7 }, "0.00000015"],
    ["case and punctuation unchanged", "en", "Checking… Loading devices...", {}, "Checking… Loading devices..."],
  ])("%s", (_case, language, key, values, expected) => {
    expect(createTranslator(language)(key, values)).toBe(expected);
  });

  it("translates the whole table to Chinese and leaves English keys as they are", () => {
    for (const [english, chinese] of entries) {
      expect(zh(english)).toBe(chinese);
      expect(en(english)).toBe(english);
    }
  });

  it("leaves an already translated text unchanged when it passes through again", () => {
    const twice = entries.filter(([english, chinese]) => zh(zh(english)) !== chinese).map(([english]) => english);
    expect(twice).toEqual([]);
  });
});

describe("locale store", () => {
  const setup = (preference: LanguagePreference, languages: string[]) => {
    const platform: { languages: string[] } = { languages };
    const events = new EventTarget();
    const store = createLocaleStore({ preference, platform: () => platform, document, events });
    let notified = 0;
    const unsubscribe = store.subscribe(() => {
      notified += 1;
    });
    return { store, platform, events, unsubscribe, notified: () => notified };
  };

  it("rebuilds the translator only when the display language changes", () => {
    const { store, notified } = setup("system", ["zh-TW"]);
    const first = store.getState();
    expect(first).toMatchObject({ preference: "system", language: "zh-CN" });

    store.setPreference("zh-CN");
    const second = store.getState();
    expect(second).toMatchObject({ preference: "zh-CN", language: "zh-CN" });
    expect(second.t).toBe(first.t);
    expect(notified()).toBe(1);

    store.setPreference("en");
    expect(store.getState().language).toBe("en");
    expect(store.getState().t).not.toBe(first.t);
    expect(store.getState().t("Dashboard")).toBe("Dashboard");
    expect(notified()).toBe(2);
  });

  it("keeps the same state and stays quiet when nothing changes", () => {
    const { store, notified } = setup("en", ["en-US"]);
    const before = store.getState();
    store.setPreference("en");
    store.refresh();
    expect(store.getState()).toBe(before);
    expect(notified()).toBe(0);
  });

  it("labels the document with the display language when the preference is set", () => {
    document.documentElement.lang = "";
    const { store } = setup("system", ["fr"]);
    store.setPreference("system");
    expect(document.documentElement.lang).toBe("en");
    store.setPreference("zh-CN");
    expect(document.documentElement.lang).toBe("zh-CN");
    setDocumentLanguage("en");
    expect(document.documentElement.lang).toBe("en");
  });

  it("follows a change of the system language while subscribed", () => {
    const { store, platform, events, unsubscribe, notified } = setup("system", ["en-GB"]);
    expect(store.getState().language).toBe("en");

    platform.languages = ["zh-HK"];
    events.dispatchEvent(new Event("languagechange"));
    expect(store.getState().language).toBe("zh-CN");
    expect(store.getState().t("Sync failed")).toBe("同步失败");
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(notified()).toBe(1);

    unsubscribe();
    platform.languages = ["en-US"];
    events.dispatchEvent(new Event("languagechange"));
    expect(store.getState().language).toBe("zh-CN");
    store.refresh();
    expect(store.getState().language).toBe("en");
  });

  it("redraws a component with the new language when the preference changes", () => {
    const store = createLocaleStore({ preference: "en", platform: () => ({ languages: ["en-US"] }), document });
    const { result } = renderHook(() => useLocale(store));
    expect(result.current.t("Dashboard")).toBe("Dashboard");
    expect(result.current.preference).toBe("en");

    act(() => store.setPreference("zh-CN"));
    expect(result.current.language).toBe("zh-CN");
    expect(result.current.preference).toBe("zh-CN");
    expect(result.current.t("last synced {{time}}", { time: "刚刚" })).toBe("上次同步于 刚刚");
  });
});
