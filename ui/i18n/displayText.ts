import type { Translate, TranslationValues } from "./translator";

/**
 * A text to show: a translation key with its placeholder values. A list value
 * is shown as its items, each translated, joined with ", ".
 */
export interface DisplayText {
  key: string;
  values?: Readonly<Record<string, string | number | readonly string[]>>;
}

export function showText(text: DisplayText, t: Translate): string {
  if (text.values === undefined) return t(text.key);
  const values: Record<string, string | number> = {};
  for (const [name, value] of Object.entries(text.values)) {
    values[name] =
      typeof value === "string" || typeof value === "number" ? value : value.map((item) => t(item)).join(", ");
  }
  return t(text.key, values as TranslationValues);
}

const REQUEST_ID_SUFFIX = /^([\s\S]*) \[request_id=([A-Za-z0-9._:-]{1,128})\]$/;

/** A sync message for display: the main part translated, a request-id suffix kept as is. */
export function displaySyncMessage(message: string, t: Translate): string {
  const match = REQUEST_ID_SUFFIX.exec(message);
  if (match === null) return t(message);
  return `${t(match[1] ?? "")} [request_id=${match[2] ?? ""}]`;
}
