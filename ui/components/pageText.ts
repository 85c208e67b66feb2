// How a page model hands texts to its view: data to show as received, or a
// translation key with its values; and the one-line outcome of an action.

import type { Translate } from "../i18n/translator";
import { displaySyncMessage, showText, type DisplayText } from "../i18n/displayText";
import type { Tone } from "../lib/tone";

/** Data shown as received (`text`), or a translation key with its values. */
export type ShownText = { text: string } | DisplayText;

export function showShownText(value: ShownText, t: Translate): string {
  return "text" in value ? value.text : showText(value, t);
}

/** The outcome line of an action ("Sync finished; …"). */
export interface PageMessage {
  tone: Tone;
  text: DisplayText;
}

export const pageMessage = (tone: Tone, key: string, values?: DisplayText["values"]): PageMessage => ({
  tone,
  text: values === undefined ? { key } : { key, values },
});

/**
 * The message in the display language. A text without placeholders may be a
 * sync error passed on from the sync status, so it is shown by the sync
 * messages' rule: translated, with a request-id suffix kept as it came.
 */
export function showPageMessage(message: PageMessage, t: Translate): string {
  return message.text.values === undefined ? displaySyncMessage(message.text.key, t) : showText(message.text, t);
}
