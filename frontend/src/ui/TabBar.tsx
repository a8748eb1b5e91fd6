import { useRef, type KeyboardEvent, type ReactNode } from "react";
import { cx } from "./cx";
import "./components.css";

export interface TabBarTab<T extends string> {
  id: T;
  label: string;
  badge?: ReactNode;
}

export interface TabBarProps<T extends string> {
  /** Accessible name of the tab list. */
  label: string;
  tabs: readonly TabBarTab<T>[];
  selected: T;
  onSelect: (id: T) => void;
  /** Content at the right end of the bar (outside the tab list). */
  trailing?: ReactNode;
  className?: string;
}

/** A row of tabs; the selected one is underlined. Arrow keys, Home and End move between tabs. */
export function TabBar<T extends string>({ label, tabs, selected, onSelect, trailing, className }: TabBarProps<T>) {
  const listRef = useRef<HTMLDivElement>(null);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = tabs.findIndex((tab) => tab.id === selected);
    let next = -1;
    if (event.key === "ArrowRight") next = (index + 1) % tabs.length;
    else if (event.key === "ArrowLeft") next = (index - 1 + tabs.length) % tabs.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = tabs.length - 1;
    if (next < 0 || tabs.length === 0) return;
    event.preventDefault();
    onSelect(tabs[next].id);
    listRef.current?.querySelectorAll<HTMLElement>('[role="tab"]')[next]?.focus();
  };

  return (
    <div className={cx("vt-tabbar", className)}>
      <div ref={listRef} role="tablist" aria-label={label} className="vt-tabbar__list" onKeyDown={onKeyDown}>
        {tabs.map((tab) => {
          const isSelected = tab.id === selected;
          return (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={isSelected}
              tabIndex={isSelected ? 0 : -1}
              className={cx("vt-tabbar__tab", isSelected && "vt-tabbar__tab--selected")}
              onClick={() => onSelect(tab.id)}
            >
              {tab.label}
              {tab.badge !== undefined && tab.badge !== null ? (
                <span className="vt-tabbar__badge">{tab.badge}</span>
              ) : null}
            </button>
          );
        })}
      </div>
      {trailing ? <div className="vt-tabbar__trailing">{trailing}</div> : null}
    </div>
  );
}
