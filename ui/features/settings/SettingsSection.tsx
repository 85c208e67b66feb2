import type { ReactNode } from "react";
import { RefreshCw } from "lucide-react";
import { useI18n } from "../../app/hooks";
import { Button, Card, type ButtonVariant } from "../../components";

export interface SettingsSectionProps {
  title: string;
  hint?: string;
  /** Spans both columns. */
  wide?: boolean;
  /** Spans two rows of its column, so that two shorter sections stack beside it. */
  tall?: boolean;
  /** Small controls at the right of the title. */
  actions?: ReactNode;
  children?: ReactNode;
}

/** One card of the settings page: a title, an optional hint and its rows. */
export function SettingsSection({ title, hint, wide = false, tall = false, actions, children }: SettingsSectionProps) {
  const classes = ["settings-section", wide ? "settings-section--wide" : "", tall ? "settings-section--tall" : ""];
  return (
    <Card className={classes.filter(Boolean).join(" ")} aria-label={title}>
      <div className="settings-section__head">
        <div className="settings-section__heading">
          <h2 className="settings-section__title">{title}</h2>
          {hint !== undefined && <p className="settings-section__hint">{hint}</p>}
        </div>
        {actions !== undefined && <div className="settings-section__actions">{actions}</div>}
      </div>
      {children}
    </Card>
  );
}

/** A fixed label and a value, one line each. */
export function SettingsFacts({ rows }: { rows: readonly { label: string; value: string; mono?: boolean }[] }) {
  return (
    <dl className="settings-facts">
      {rows.map((row) => (
        <div key={row.label} className="settings-facts__row">
          <dt>{row.label}</dt>
          <dd className={row.mono === true ? "mono selectable" : undefined}>{row.value}</dd>
        </div>
      ))}
    </dl>
  );
}

/** The outcome line of a save or check: ok or fail style. */
export function FieldStatus({ status, id }: { status: { ok: boolean; text: string } | null; id?: string }) {
  if (status === null) return null;
  return (
    <p
      id={id}
      className={`settings-status settings-status--${status.ok ? "ok" : "fail"}`}
      role={status.ok ? "status" : "alert"}
    >
      {status.text}
    </p>
  );
}

/** "Refresh" with a circular arrow that spins while the refresh runs; disabled meanwhile. */
export function RefreshButton({
  running,
  disabled = false,
  variant = "ghost",
  onClick,
}: {
  running: boolean;
  disabled?: boolean;
  variant?: ButtonVariant;
  onClick: () => void;
}) {
  const { t } = useI18n();
  return (
    <Button
      size="small"
      variant={variant}
      disabled={running || disabled}
      icon={<RefreshCw size={13} aria-hidden="true" className={running ? "vx-spin" : undefined} />}
      onClick={onClick}
    >
      {t("Refresh")}
    </Button>
  );
}
