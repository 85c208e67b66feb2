import "./components.css";

export interface ToggleSwitchProps {
  checked: boolean;
  /** Receives the inverted value when clicked. */
  onChange: (next: boolean) => void;
  /** Accessible label. */
  label: string;
  disabled?: boolean;
  id?: string;
}

/** A 38 × 22 px switch; accent fill when on. */
export function ToggleSwitch({ checked, onChange, label, disabled = false, id }: ToggleSwitchProps) {
  return (
    <button
      id={id}
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={["vx-switch", checked ? "vx-switch--on" : ""].filter(Boolean).join(" ")}
      onClick={() => onChange(!checked)}
    >
      <span className="vx-switch__thumb" aria-hidden="true" />
    </button>
  );
}
