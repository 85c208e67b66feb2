import type { ReactNode } from "react";
import { CircleCheck, TriangleAlert } from "lucide-react";
import type { Tone } from "./tone";
import "./components.css";

export interface StatusMessageProps {
  tone: Tone;
  children: ReactNode;
  className?: string;
  /** Lets a field name this message as its error (`aria-describedby`). */
  id?: string;
}

/**
 * An inline message in a tone: a check mark for success, a warning triangle
 * otherwise. Danger is announced assertively, every other tone politely.
 */
export function StatusMessage({ tone, children, className, id }: StatusMessageProps) {
  const danger = tone === "danger";
  const Icon = tone === "success" ? CircleCheck : TriangleAlert;
  return (
    <div
      id={id}
      className={["vx-message", `vx-tone-${tone}`, className ?? ""].filter(Boolean).join(" ")}
      role={danger ? "alert" : "status"}
      aria-live={danger ? "assertive" : "polite"}
      data-tone={tone}
    >
      <Icon size={15} aria-hidden="true" className="vx-message__icon" />
      <span className="vx-message__text">{children}</span>
    </div>
  );
}
