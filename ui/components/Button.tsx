import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import "./components.css";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "medium" | "small";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  fullWidth?: boolean;
  /** An icon drawn before the text. */
  icon?: ReactNode;
}

/** The one button of the interface: four variants, two sizes. */
export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "medium", fullWidth = false, icon, className, children, type = "button", ...rest },
  ref,
) {
  const classes = [
    "vx-button",
    `vx-button--${variant}`,
    `vx-button--${size}`,
    fullWidth ? "vx-button--full" : "",
    className ?? "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <button ref={ref} type={type} className={classes} {...rest}>
      {icon}
      {children}
    </button>
  );
});
