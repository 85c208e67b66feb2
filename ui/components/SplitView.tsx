import type { ReactNode } from "react";
import "./components.css";

export interface SplitViewProps {
  list: ReactNode;
  detail: ReactNode;
  /** Accessible name of the list pane. */
  listLabel?: string;
}

/** A list pane (230-284 px) beside a detail pane; below 900 px they stack. */
export function SplitView({ list, detail, listLabel }: SplitViewProps) {
  return (
    <div className="vx-split">
      <div className="vx-split__list" role="list" aria-label={listLabel}>
        {list}
      </div>
      <div className="vx-split__detail">{detail}</div>
    </div>
  );
}
