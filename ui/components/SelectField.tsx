import { useId, type ReactNode, type SelectHTMLAttributes } from "react";
import { ChevronDown } from "lucide-react";
import "./components.css";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectFieldProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "onChange"> {
  label?: ReactNode;
  options: readonly SelectOption[];
  value: string;
  onChange: (value: string) => void;
}

/** A native select with an optional label above. */
export function SelectField({ label, options, value, onChange, id, className, ...rest }: SelectFieldProps) {
  const generated = useId();
  const selectId = id ?? generated;
  return (
    <div className={["vx-field", className ?? ""].filter(Boolean).join(" ")}>
      {label !== undefined && (
        <label className="vx-eyebrow vx-field__label" htmlFor={selectId}>
          {label}
        </label>
      )}
      <div className="vx-field__control vx-field__control--select">
        <select
          id={selectId}
          className="vx-field__input vx-field__select"
          value={value}
          onChange={(event) => onChange(event.target.value)}
          {...rest}
        >
          {options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <ChevronDown size={14} aria-hidden="true" className="vx-field__chevron" />
      </div>
    </div>
  );
}
