import type { CSSProperties } from "react";
import type { Tone } from "./tone";
import "./components.css";

export interface StatusDotProps {
  tone: Tone;
  /** Diameter in px (default 8). */
  size?: number;
  pulse?: boolean;
  className?: string;
}

/** A circular dot in a tone; when pulsing, a ring expands from it every 1.8 s, from 300 ms on. */
export function StatusDot({ tone, size = 8, pulse = false, className }: StatusDotProps) {
  const style = { "--dot-size": `${size}px` } as CSSProperties;
  const classes = ["vx-dot", `vx-tone-${tone}`, pulse ? "vx-dot--pulse" : "", className ?? ""]
    .filter(Boolean)
    .join(" ");
  return <span className={classes} style={style} aria-hidden="true" data-tone={tone} />;
}
