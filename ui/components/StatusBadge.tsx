import type { ReactNode } from "react";
import { StatusDot } from "./StatusDot";
import type { Tone } from "./tone";
import "./components.css";

export interface StatusBadgeProps {
  tone: Tone;
  children: ReactNode;
  /** A 6 px status dot before the text. */
  dot?: boolean;
  pulse?: boolean;
  mono?: boolean;
  className?: string;
  title?: string;
}

/** A rounded label in a tone: tint background, tone text. */
export function StatusBadge({
  tone,
  children,
  dot = false,
  pulse = false,
  mono = false,
  className,
  title,
}: StatusBadgeProps) {
  const classes = ["vx-badge", `vx-tone-${tone}`, mono ? "mono" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <span className={classes} data-tone={tone} title={title}>
      {dot && <StatusDot tone={tone} size={6} pulse={pulse} />}
      {children}
    </span>
  );
}
