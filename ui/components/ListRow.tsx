import type { ReactNode } from "react";
import "./components.css";

export interface ListRowProps {
  icon: ReactNode;
  name: ReactNode;
  meta?: ReactNode;
  badge?: ReactNode;
  selected?: boolean;
  onSelect: () => void;
}

/** A selectable row of a split view's list: icon, name, monospace meta and a trailing badge. */
export function ListRow({ icon, name, meta, badge, selected = false, onSelect }: ListRowProps) {
  return (
    <div role="listitem" className="vx-list-row__item">
      <button
        type="button"
        className={["vx-list-row", selected ? "vx-list-row--selected" : ""].filter(Boolean).join(" ")}
        aria-pressed={selected}
        onClick={onSelect}
      >
        <span className="vx-list-row__icon" aria-hidden="true">
          {icon}
        </span>
        <span className="vx-list-row__text">
          <span className="vx-list-row__name">{name}</span>
          {meta !== undefined && <span className="vx-list-row__meta mono">{meta}</span>}
        </span>
        {badge !== undefined && <span className="vx-list-row__badge">{badge}</span>}
      </button>
    </div>
  );
}
