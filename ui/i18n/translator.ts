/**
 * Display language and translator of the interface.
 *
 * English texts are written directly in the pages and double as the keys of
 * the Chinese table; translating to English is the identity apart from the
 * placeholder replacement. `LocaleStore` holds the stored preference, the
 * resolved language and the translator of that language for the pages.
 */

import { zhCNTable } from "./table";

/** The `language` setting: follow the system, or one fixed language. */
export type LanguagePreference = "system" | "zh-CN" | "en";

/** The language the interface is shown in. */
export type DisplayLanguage = "zh-CN" | "en";

/** Named values for the "{{name}}" placeholders of a key. */
export type TranslationValues = Readonly<Record<string, string | number | null | undefined>>;

/** Translates an English key, replacing placeholders when values are given. */
export type Translate = (key: string, values?: TranslationValues) => string;

/**
 * The platform's preferred languages, shaped like `navigator` so that the
 * navigator itself can be passed.
 */
export interface PlatformLanguages {
  readonly languages?: readonly string[] | undefined;
  readonly language?: string | undefined;
}

/** The web view's own preferred languages (none outside a browser). */
export function systemLanguages(): PlatformLanguages {
  return typeof navigator === "undefined" ? {} : navigator;
}

/**
 * The system language rule: the first preferred language (or the single
 * platform language when the list is empty), lower-cased, beginning with
 * "zh" gives Chinese; anything else, or no language at all, gives English.
 */
function systemDisplayLanguage(platform: PlatformLanguages): DisplayLanguage {
  const list = platform.languages;
  const first = list !== undefined && list.length > 0 ? list[0] : platform.language;
  return typeof first === "string" && first.toLowerCase().startsWith("zh") ? "zh-CN" : "en";
}

/**
 * Resolves the display language of a preference. "system" follows the
 * platform languages, read afresh on every call so that a change of the system
 * language shows at the next resolution; "zh-CN" and "en" are used unchanged.
 * A value outside the three preferences (a damaged setting) follows the system
 * like "system" does, so the interface always gets a language it can show.
 */
export function resolveLanguage(
  preference: LanguagePreference,
  platform: PlatformLanguages = systemLanguages(),
): DisplayLanguage {
  if (preference === "zh-CN" || preference === "en") return preference;
  return systemDisplayLanguage(platform);
}

const PLACEHOLDER = /\{\{([A-Za-z0-9_]+)\}\}/g;

/** Writes a number in plain decimal: no exponent, no digit grouping. */
export function plainDecimal(value: number): string {
  const text = String(value);
  const exponential = /^(-?)(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (exponential === null) return text;
  const [, sign = "", whole = "", fraction = "", exponent = "0"] = exponential;
  const digits = whole + fraction;
  const point = whole.length + Number(exponent);
  if (point <= 0) return `${sign}0.${"0".repeat(-point)}${digits}`;
  if (point >= digits.length) return `${sign}${digits}${"0".repeat(point - digits.length)}`;
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

/**
 * Replaces every "{{name}}" whose name has a value by that value's text, in one
 * pass (a value containing braces is not expanded again). A placeholder
 * without a value stays as written, braces included; only the values' own
 * names count, never inherited object properties.
 */
export function fillPlaceholders(text: string, values: TranslationValues): string {
  return text.replace(PLACEHOLDER, (placeholder, name: string) => {
    if (!Object.hasOwn(values, name)) return placeholder;
    const value = values[name];
    if (value === undefined || value === null) return placeholder;
    return typeof value === "number" ? plainDecimal(value) : String(value);
  });
}

/**
 * The translator of a display language. Chinese looks the key up in the table
 * and falls back to the key itself (for example a message from the hub);
 * English uses the key. Without values no replacement takes place.
 */
export function createTranslator(language: DisplayLanguage): Translate {
  const table: ReadonlyMap<string, string> | undefined = language === "zh-CN" ? zhCNTable : undefined;
  return (key, values) => {
    const text = table?.get(key) ?? key;
    return values === undefined ? text : fillPlaceholders(text, values);
  };
}

/** The document whose language attribute follows the display language. */
export interface LanguageTarget {
  readonly documentElement: { lang: string };
}

/** Sets the document's language attribute (nothing to do outside a browser). */
export function setDocumentLanguage(
  language: DisplayLanguage,
  target: LanguageTarget | undefined = typeof document === "undefined" ? undefined : document,
): void {
  if (target !== undefined) target.documentElement.lang = language;
}

export interface LocaleState {
  readonly preference: LanguagePreference;
  readonly language: DisplayLanguage;
  readonly t: Translate;
}

export interface LocaleStore {
  subscribe(listener: () => void): () => void;
  getState(): LocaleState;
  /**
   * Stores the `language` setting, resolves it and applies the result to the
   * document. Called when the settings load and whenever the setting changes,
   * and before the first page is drawn.
   */
  setPreference(preference: LanguagePreference): void;
  /** Resolves the stored preference again, e.g. after the system language changed. */
  refresh(): void;
}

export interface LocaleStoreOptions {
  readonly preference?: LanguagePreference;
  /** Where the system languages are read; the web view's navigator by default. */
  readonly platform?: () => PlatformLanguages;
  /** The document to label; the page's document by default. */
  readonly document?: LanguageTarget;
  /** The window whose "languagechange" event triggers a refresh; the page's window by default. */
  readonly events?: Pick<EventTarget, "addEventListener" | "removeEventListener">;
}

/**
 * Creates a locale store. The translator is rebuilt only when the resolved
 * language changes, so pages keep the same `t` across preference changes that
 * resolve to the same language. While anyone listens, a change of the system
 * languages (the window's "languagechange" event) re-resolves the preference.
 */
export function createLocaleStore(options: LocaleStoreOptions = {}): LocaleStore {
  const readPlatform = options.platform ?? systemLanguages;
  const target = options.document ?? (typeof document === "undefined" ? undefined : document);
  const events = options.events ?? (typeof window === "undefined" ? undefined : window);
  const listeners = new Set<() => void>();

  const initialPreference = options.preference ?? "system";
  const initialLanguage = resolveLanguage(initialPreference, readPlatform());
  let state: LocaleState = {
    preference: initialPreference,
    language: initialLanguage,
    t: createTranslator(initialLanguage),
  };

  const apply = (preference: LanguagePreference): void => {
    const language = resolveLanguage(preference, readPlatform());
    const changed = preference !== state.preference || language !== state.language;
    if (changed) {
      const t = language === state.language ? state.t : createTranslator(language);
      state = { preference, language, t };
    }
    // The document is labelled before the pages redraw in the new language.
    setDocumentLanguage(state.language, target);
    if (changed) for (const listener of [...listeners]) listener();
  };

  const refresh = (): void => apply(state.preference);

  return {
    subscribe(listener) {
      listeners.add(listener);
      if (listeners.size === 1) events?.addEventListener("languagechange", refresh);
      return () => {
        if (listeners.delete(listener) && listeners.size === 0) {
          events?.removeEventListener("languagechange", refresh);
        }
      };
    },
    getState: () => state,
    setPreference: apply,
    refresh,
  };
}
