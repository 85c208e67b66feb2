/** The six tones every badge, dot, panel and inline message is drawn in. */
export type Tone = "success" | "warning" | "danger" | "info" | "neutral" | "accent";
