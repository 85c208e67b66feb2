// Times shown against now ("12s ago", "3h ago") and the version text ("v1.2.0").

import type { Translate } from "../i18n/translator";

/**
 * A timestamp rendered against now, in the translator's language. Each unit
 * is rounded from the previous unit's whole number, never from the raw
 * difference: 89 s is one minute, 90 s two, 23 h 40 min one day. Future times
 * read "just now"; a missing or unreadable timestamp reads "never".
 */
export function relativeTime(timestamp: string | null | undefined, t: Translate, now: number = Date.now()): string {
  if (typeof timestamp !== "string" || timestamp === "") return t("never");
  const time = Date.parse(timestamp);
  if (Number.isNaN(time)) return t("never");
  const seconds = Math.round((now - time) / 1000);
  if (seconds < 5) return t("just now");
  if (seconds < 60) return t("{{count}}s ago", { count: seconds });
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return t("{{count}}m ago", { count: minutes });
  const hours = Math.round(minutes / 60);
  if (hours < 24) return t("{{count}}h ago", { count: hours });
  return t("{{count}}d ago", { count: Math.round(hours / 24) });
}

/** "v" and the version, or an em dash when there is none. */
export function versionText(version: string | null | undefined): string {
  return typeof version === "string" && version !== "" ? `v${version}` : "—";
}
