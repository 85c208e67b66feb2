import type { Tone } from "../../services/tone";

/** The six tones every badge, dot, panel and inline message is drawn in (the rules in ui/services name them too). */
export type { Tone };

export const TONES: readonly Tone[] = ["success", "warning", "danger", "info", "neutral", "accent"];
