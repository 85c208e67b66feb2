import type { ReactNode } from "react";
import "./components.css";

export interface PageHeaderProps {
  eyebrow?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  /** Buttons on the right; below 620 px they wrap under the text. */
  actions?: ReactNode;
}

/** The head of a page: eyebrow, title, description and actions. */
export function PageHeader({ eyebrow, title, description, actions }: PageHeaderProps) {
  return (
    <header className="vx-page-header">
      <div className="vx-page-header__text">
        {eyebrow !== undefined && <p className="vx-eyebrow">{eyebrow}</p>}
        <h1 className="vx-page-header__title">{title}</h1>
        {description !== undefined && <p className="vx-page-header__description">{description}</p>}
      </div>
      {actions !== undefined && <div className="vx-page-header__actions">{actions}</div>}
    </header>
  );
}
