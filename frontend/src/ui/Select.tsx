import type { ReactNode } from "react";
import { ChevronDown } from "lucide-react";
import { cx } from "./cx";
import { DropdownMenu } from "./DropdownMenu";
import type { PopoverAlign } from "./Popover";
import "./components.css";

export interface SelectOption<T extends string | number> {
  value: T;
  label: string;
  mark?: ReactNode;
  hint?: ReactNode;
}

export interface SelectProps<T extends string | number> {
  /** Accessible name of the control. */
  label: string;
  value: T;
  options: readonly SelectOption<T>[];
  onChange: (value: T) => void;
  size?: "sm" | "md";
  disabled?: boolean;
  align?: PopoverAlign;
  className?: string;
}

/** A selectable menu whose trigger shows the chosen option; choosing reports its value. */
export function Select<T extends string | number>({
  label,
  value,
  options,
  onChange,
  size = "md",
  disabled = false,
  align = "start",
  className,
}: SelectProps<T>) {
  const chosen = options.find((option) => option.value === value);
  return (
    <DropdownMenu
      label={label}
      selectable
      matchTriggerWidth
      align={align}
      entries={options.map((option) => ({
        id: String(option.value),
        label: option.label,
        mark: option.mark,
        hint: option.hint,
        checked: option.value === value,
        onSelect: () => onChange(option.value),
      }))}
      trigger={(props, open) => (
        <button
          {...props}
          type="button"
          aria-label={label}
          disabled={disabled}
          className={cx("vt-select", `vt-select--${size}`, open && "vt-select--open", className)}
        >
          {chosen?.mark ? <span className="vt-menu__mark">{chosen.mark}</span> : null}
          <span className="vt-select__value">{chosen ? chosen.label : String(value)}</span>
          <ChevronDown size={14} className="vt-select__chevron" aria-hidden="true" />
        </button>
      )}
    />
  );
}
