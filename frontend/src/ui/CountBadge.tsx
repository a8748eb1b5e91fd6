import { cx } from "./cx";
import "./components.css";

export interface CountBadgeProps {
  count: number;
  /** "success" draws attention (something to see); "muted" does not. Defaults by count. */
  tone?: "success" | "muted";
}

/** "(3)" beside a tab label. */
export function CountBadge({ count, tone }: CountBadgeProps) {
  const resolved = tone ?? (count > 0 ? "success" : "muted");
  return <span className={cx("vt-count-badge", `vt-count-badge--${resolved}`)}>({count})</span>;
}
