import { cx } from "./cx";
import "./components.css";

export interface SwitchProps {
  /** Accessible name. */
  label: string;
  checked: boolean;
  /** Receives the opposite of `checked`. */
  onChange: (next: boolean) => void;
  disabled?: boolean;
  className?: string;
}

export function Switch({ label, checked, onChange, disabled = false, className }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={cx("vt-switch", checked && "vt-switch--on", className)}
      onClick={() => onChange(!checked)}
    >
      <span className="vt-switch__thumb" aria-hidden="true" />
    </button>
  );
}
