import type { ReactNode } from "react";
import "./components.css";

export interface EmptyStateProps {
  icon: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
}

/** Centred icon, title, optional description and actions. */
export function EmptyState({ icon, title, description, actions }: EmptyStateProps) {
  return (
    <div className="vx-empty">
      <span className="vx-empty__icon" aria-hidden="true">
        {icon}
      </span>
      <h2 className="vx-empty__title">{title}</h2>
      {description !== undefined && <p className="vx-empty__description">{description}</p>}
      {actions !== undefined && <div className="vx-empty__actions">{actions}</div>}
    </div>
  );
}
