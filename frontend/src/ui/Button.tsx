import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";
import { cx } from "./cx";
import "./components.css";

export type ButtonVariant = "primary" | "outline" | "ghost" | "subtle";
export type ButtonSize = "sm" | "md";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Shown before the label. */
  icon?: ReactNode;
  /** Danger colouring, for destructive actions. */
  danger?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

/** A text button; a plain button (never a form submit) unless `type` says otherwise. */
export function Button({
  variant = "outline",
  size = "md",
  icon,
  danger = false,
  type = "button",
  className,
  children,
  ref,
  ...rest
}: ButtonProps) {
  return (
    <button
      ref={ref}
      type={type}
      className={cx(
        "vt-button",
        `vt-button--${variant}`,
        `vt-button--${size}`,
        danger && "vt-button--danger",
        className,
      )}
      {...rest}
    >
      {icon}
      {children}
    </button>
  );
}

export type IconButtonSize = "xs" | "sm" | "md";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  /** Accessible name and tooltip. */
  label: string;
  icon: ReactNode;
  size?: IconButtonSize;
  bordered?: boolean;
  active?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

/** A square button named by its label, which is also its tooltip. */
export function IconButton({
  label,
  icon,
  size = "sm",
  bordered = false,
  active = false,
  type = "button",
  className,
  title,
  ref,
  ...rest
}: IconButtonProps) {
  return (
    <button
      ref={ref}
      type={type}
      aria-label={label}
      title={title ?? label}
      data-active={active || undefined}
      className={cx(
        "vt-icon-button",
        `vt-icon-button--${size}`,
        bordered && "vt-icon-button--bordered",
        active && "vt-icon-button--active",
        className,
      )}
      {...rest}
    >
      {icon}
    </button>
  );
}
