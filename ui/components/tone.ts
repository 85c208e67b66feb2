import type { Tone } from "../lib/tone";

/** The six tones every badge, dot, panel and inline message is drawn in (the subsystems' rules name them too). */
export type { Tone };

export const TONES: readonly Tone[] = ["success", "warning", "danger", "info", "neutral", "accent"];
