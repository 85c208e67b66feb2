import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { inertOutside, useFocusTrap } from "./focusTrap";
import "./components.css";

export interface DialogProps {
  /** Accessible name of the dialog. */
  label: string;
  /** Id of the visible title, when it should name the dialog instead of `label`. */
  titleId?: string;
  describedBy?: string;
  /** Escape closes through this; a dialog without it cannot be dismissed. */
  onEscape?: () => void;
  initialFocus?: RefObject<HTMLElement | null>;
  children: ReactNode;
  className?: string;
}

/**
 * A modal dialog over a dimmed backdrop. The rest of the page is inert while
 * it is shown; focus moves in when it appears, stays inside and returns when
 * it goes.
 */
export function Dialog({ label, titleId, describedBy, onEscape, initialFocus, children, className }: DialogProps) {
  const backdrop = useRef<HTMLDivElement>(null);
  const ref = useRef<HTMLDivElement>(null);
  // Declared before the trap, so the page is live again when focus goes back.
  useEffect(() => (backdrop.current === null ? undefined : inertOutside(backdrop.current)), []);
  useFocusTrap(ref, true, { onEscape, initialFocus });
  return (
    <div className="vx-dialog-backdrop" ref={backdrop}>
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-label={titleId === undefined ? label : undefined}
        aria-labelledby={titleId}
        aria-describedby={describedBy}
        tabIndex={-1}
        className={["vx-dialog", className ?? ""].filter(Boolean).join(" ")}
      >
        {children}
      </div>
    </div>
  );
}
