import { methodBadgeLabel, methodColorToken } from "./tokens";
import { cx } from "./cx";
import "./components.css";

export interface MethodBadgeProps {
  method: string;
  /** Minimum width in pixels, so badges line up in lists. */
  minWidth?: number;
  className?: string;
}

/** The method in its colour on a 15 % tint of it; OPTIONS reads "OPT". */
export function MethodBadge({ method, minWidth, className }: MethodBadgeProps) {
  const token = methodColorToken(method);
  return (
    <span
      className={cx("vt-method-badge", className)}
      style={{ ["--badge-color" as string]: `var(--${token})`, minWidth }}
    >
      {methodBadgeLabel(method)}
    </span>
  );
}
