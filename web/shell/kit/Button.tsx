import type { ComponentPropsWithRef } from "react";

export type ButtonVariant = "primary" | "secondary" | "danger" | "ghost";
export type ButtonSize = "sm" | "md" | "lg";

export interface ButtonProps extends ComponentPropsWithRef<"button"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

const VARIANT_CLASSES: Record<ButtonVariant, string> = {
  primary: "btn",
  secondary: "btn-flat",
  danger: "btn btn-danger red",
  ghost: "btn-flat",
};

const SIZE_CLASSES: Record<ButtonSize, string> = { sm: "", md: "", lg: "btn-large" };

/** The class attribute of a kit button: ripple, variant, size, then the caller's classes. */
export function buttonClassName(variant: ButtonVariant, size: ButtonSize, extra: string): string {
  return ["waves-effect", VARIANT_CLASSES[variant], SIZE_CLASSES[size], extra]
    .filter((part) => part !== "")
    .join(" ");
}

/**
 * A Materialize button. Its type is "button" unless the caller says "submit",
 * so a button inside a form never submits it by accident.
 */
export function Button({
  variant = "primary",
  size = "md",
  className = "",
  type = "button",
  children,
  ...rest
}: ButtonProps) {
  return (
    <button type={type} className={buttonClassName(variant, size, className)} {...rest}>
      {children}
    </button>
  );
}
