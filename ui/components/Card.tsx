import type { HTMLAttributes } from "react";
import "./components.css";

export interface CardProps extends HTMLAttributes<HTMLElement> {
  raised?: boolean;
  /** Inner spacing (default on). */
  padded?: boolean;
  as?: "section" | "div" | "article";
}

/** White rounded panel with a faint border and shadow. */
export function Card({ raised = false, padded = true, as: Tag = "section", className, ...rest }: CardProps) {
  const classes = ["vx-card", raised ? "vx-card--raised" : "", padded ? "vx-card--padded" : "", className ?? ""]
    .filter(Boolean)
    .join(" ");
  return <Tag className={classes} {...rest} />;
}
