import { forwardRef, useId, type InputHTMLAttributes, type ReactNode } from "react";
import "./components.css";

export interface TextFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: ReactNode;
  /** An icon inside the field, before the text. */
  icon?: ReactNode;
  /** Red outline, and marked invalid for assistive technology. */
  invalid?: boolean;
  /** Id of the message that says what is wrong: it describes the field while the field is invalid. */
  errorId?: string;
}

/** A text input with an optional label above and leading icon. */
export const TextField = forwardRef<HTMLInputElement, TextFieldProps>(function TextField(
  { label, icon, invalid = false, errorId, id, className, ...rest },
  ref,
) {
  const generated = useId();
  const inputId = id ?? generated;
  return (
    <div className={["vx-field", invalid ? "vx-field--invalid" : "", className ?? ""].filter(Boolean).join(" ")}>
      {label !== undefined && (
        <label className="vx-eyebrow vx-field__label" htmlFor={inputId}>
          {label}
        </label>
      )}
      <div
        className={["vx-field__control", icon !== undefined ? "vx-field__control--icon" : ""].filter(Boolean).join(" ")}
      >
        {icon !== undefined && <span className="vx-field__icon">{icon}</span>}
        <input
          ref={ref}
          id={inputId}
          className="vx-field__input"
          aria-invalid={invalid || undefined}
          aria-describedby={invalid ? errorId : undefined}
          aria-errormessage={invalid ? errorId : undefined}
          {...rest}
        />
      </div>
    </div>
  );
});
