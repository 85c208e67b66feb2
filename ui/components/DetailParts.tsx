// Pieces of a list page with a split view, shared by the skills and MCP
// pages: the body's load states and the detail card's head, label/value
// facts and titled sections.

import type { ReactNode } from "react";
import { TriangleAlert } from "lucide-react";
import { Card } from "./Card";
import { EmptyState } from "./EmptyState";
import "./detail.css";

/** The detail card: name, badges at its right, and a line beneath both. */
export function DetailHead({
  title,
  subtitle,
  badges,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  badges?: ReactNode;
}) {
  return (
    <div className="detail-head">
      <h2 className="detail-head__title">{title}</h2>
      {badges !== undefined && <div className="detail-head__badges">{badges}</div>}
      {subtitle !== undefined && <p className="detail-head__subtitle">{subtitle}</p>}
    </div>
  );
}

export interface Fact {
  id: string;
  label: ReactNode;
  value: ReactNode;
  mono?: boolean;
}

/** Label/value rows. */
export function FactList({ facts, label }: { facts: readonly Fact[]; label?: string }) {
  return (
    <dl className="detail-facts" aria-label={label}>
      {facts.map((fact) => (
        <div key={fact.id} className="detail-facts__row">
          <dt>{fact.label}</dt>
          <dd className={fact.mono === true ? "mono selectable" : undefined}>{fact.value}</dd>
        </div>
      ))}
    </dl>
  );
}

/** A titled part of the detail card. */
export function DetailSection({ title, children }: { title: ReactNode; children: ReactNode }) {
  return (
    <section className="detail-section">
      <h3 className="vx-eyebrow">{title}</h3>
      {children}
    </section>
  );
}

/** A quiet line of text inside a section ("None", "Checking delivery"). */
export function DetailNote({ children, icon }: { children: ReactNode; icon?: ReactNode }) {
  return (
    <p className="detail-note">
      {icon !== undefined && (
        <span className="detail-note__icon" aria-hidden="true">
          {icon}
        </span>
      )}
      <span>{children}</span>
    </p>
  );
}

/** The split view while its list loads. */
export function SplitSkeleton() {
  return (
    <div className="detail-skeleton" aria-busy="true">
      <div className="detail-skeleton__list">
        <div className="skeleton-block detail-skeleton__row" />
        <div className="skeleton-block detail-skeleton__row" />
        <div className="skeleton-block detail-skeleton__row" />
      </div>
      <div className="skeleton-block detail-skeleton__detail" />
    </div>
  );
}

export interface ListPageBodyProps<T> {
  /** Null while loading. */
  items: readonly T[] | null;
  error: string | null;
  errorTitle: string;
  empty: { icon: ReactNode; title: string; description: string };
  /** The split view of a loaded, non-empty list. */
  children: (items: readonly T[]) => ReactNode;
}

/** The load error, the loading placeholder, the empty state, or the list itself. */
export function ListPageBody<T>({ items, error, errorTitle, empty, children }: ListPageBodyProps<T>) {
  if (error !== null) {
    return (
      <Card>
        <EmptyState icon={<TriangleAlert size={22} />} title={errorTitle} description={error} />
      </Card>
    );
  }
  if (items === null) return <SplitSkeleton />;
  if (items.length === 0) {
    return (
      <Card>
        <EmptyState icon={empty.icon} title={empty.title} description={empty.description} />
      </Card>
    );
  }
  return <>{children(items)}</>;
}
