import {
  useCallback,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  type RefCallback,
} from "react";
import { Check } from "lucide-react";
import { cx } from "./cx";
import { Popover, type PopoverAlign } from "./Popover";
import { restoreFocus } from "./layers";
import "./components.css";

export interface MenuItem {
  kind?: "item";
  /** Stable key; defaults to the label. */
  id?: string;
  label: string;
  icon?: ReactNode;
  /** A small mark before the label (a coloured dot, a method badge). */
  mark?: ReactNode;
  /** Muted text at the right, such as a shortcut. */
  hint?: ReactNode;
  /** In a selectable menu: whether the check mark shows. Undefined makes it a plain action. */
  checked?: boolean;
  disabled?: boolean;
  danger?: boolean;
  onSelect: () => void;
}

export interface MenuSeparator {
  kind: "separator";
  id?: string;
}

export interface MenuHeading {
  kind: "heading";
  id?: string;
  label: string;
}

export type MenuEntry = MenuItem | MenuSeparator | MenuHeading;

/** Props to spread on the element that opens the menu. */
export interface MenuTriggerProps {
  ref: RefCallback<HTMLButtonElement>;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
  onKeyDown: (event: KeyboardEvent<HTMLButtonElement>) => void;
  "aria-haspopup": "menu";
  "aria-expanded": boolean;
  "aria-controls": string | undefined;
}

export interface DropdownMenuProps {
  /** Renders the trigger; spread the given props on a button. */
  trigger: (props: MenuTriggerProps, open: boolean) => ReactNode;
  entries: readonly MenuEntry[];
  /** Accessible name of the menu. */
  label?: string;
  /** Reserve a check-mark column on every item. */
  selectable?: boolean;
  align?: PopoverAlign;
  gap?: number;
  matchTriggerWidth?: boolean;
  className?: string;
  onOpenChange?: (open: boolean) => void;
}

type Focus = "default" | "first" | "last";

function isItem(entry: MenuEntry): entry is MenuItem {
  return entry.kind === undefined || entry.kind === "item";
}

/**
 * A menu in a popover. The trigger toggles it; on opening the focus goes to
 * the checked item, else the first enabled one; arrows move with wrap-around,
 * Home and End jump to the ends; choosing closes the menu, returns the focus
 * to the trigger and then runs the item's action.
 */
export function DropdownMenu({
  trigger,
  entries,
  label,
  selectable = false,
  align = "start",
  gap,
  matchTriggerWidth = false,
  className,
  onOpenChange,
}: DropdownMenuProps) {
  const [open, setOpenState] = useState(false);
  const [initialFocus, setInitialFocus] = useState<Focus>("default");
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const menuId = useId();

  const setOpen = useCallback(
    (next: boolean) => {
      setOpenState(next);
      onOpenChange?.(next);
    },
    [onOpenChange],
  );

  const show = (focus: Focus) => {
    setInitialFocus(focus);
    setOpen(true);
  };

  const closeToTrigger = () => {
    restoreFocus(triggerRef.current);
    setOpen(false);
  };

  const triggerProps: MenuTriggerProps = {
    ref: (el) => {
      triggerRef.current = el;
    },
    onClick: () => (open ? setOpen(false) : show("default")),
    onKeyDown: (event) => {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        show(event.key === "ArrowDown" ? "first" : "last");
      }
    },
    "aria-haspopup": "menu",
    "aria-expanded": open,
    "aria-controls": open ? menuId : undefined,
  };

  return (
    <>
      {/* The props hold a callback ref, which runs at commit, not during this render. */}
      {/* eslint-disable-next-line react-hooks/refs */}
      {trigger(triggerProps, open)}
      <Popover
        open={open}
        onClose={() => setOpen(false)}
        anchorRef={triggerRef}
        align={align}
        gap={gap}
        matchTriggerWidth={matchTriggerWidth}
        className="vt-menu-popover"
      >
        <MenuList
          id={menuId}
          entries={entries}
          label={label}
          selectable={selectable}
          initialFocus={initialFocus}
          className={className}
          onClose={closeToTrigger}
        />
      </Popover>
    </>
  );
}

interface MenuListProps {
  id: string;
  entries: readonly MenuEntry[];
  label?: string;
  selectable: boolean;
  initialFocus: Focus;
  className?: string;
  onClose: () => void;
}

function MenuList({ id, entries, label, selectable, initialFocus, className, onClose }: MenuListProps) {
  const listRef = useRef<HTMLDivElement>(null);

  const enabledItems = (): HTMLButtonElement[] =>
    listRef.current
      ? Array.from(listRef.current.querySelectorAll<HTMLButtonElement>("[data-menu-item]:not([disabled])"))
      : [];

  // Focus on opening: the checked item, else the first (or last) enabled one.
  useLayoutEffect(() => {
    const items = enabledItems();
    const checked = items.find((el) => el.getAttribute("aria-checked") === "true");
    const target =
      initialFocus === "last" ? items[items.length - 1] : initialFocus === "first" ? items[0] : (checked ?? items[0]);
    (target ?? listRef.current)?.focus({ preventScroll: true });
    // Only when the list first appears.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = enabledItems();
    const current = items.indexOf(document.activeElement as HTMLButtonElement);
    const move = (index: number) => {
      event.preventDefault();
      items[index]?.focus();
    };
    switch (event.key) {
      case "ArrowDown":
        if (items.length) move(current < 0 ? 0 : (current + 1) % items.length);
        break;
      case "ArrowUp":
        if (items.length) move(current < 0 ? items.length - 1 : (current - 1 + items.length) % items.length);
        break;
      case "Home":
        move(0);
        break;
      case "End":
        move(items.length - 1);
        break;
      case "Escape":
      case "Tab":
        event.preventDefault();
        event.stopPropagation();
        onClose();
        break;
      default:
        // Type a letter to jump to the next item starting with it.
        if (event.key.length === 1 && /\S/.test(event.key) && !event.ctrlKey && !event.metaKey && !event.altKey) {
          const letter = event.key.toLowerCase();
          const start = current + 1;
          for (let i = 0; i < items.length; i++) {
            const item = items[(start + i) % items.length];
            if ((item.dataset.label ?? "").toLowerCase().startsWith(letter)) {
              move((start + i) % items.length);
              break;
            }
          }
        }
    }
  };

  return (
    <div
      ref={listRef}
      id={id}
      role="menu"
      aria-label={label}
      tabIndex={-1}
      className={cx("vt-menu", className)}
      onKeyDown={onKeyDown}
    >
      {entries.map((entry, index) => {
        const key = `${entry.id ?? (isItem(entry) || entry.kind === "heading" ? entry.label : "")}:${index}`;
        if (entry.kind === "separator") return <div key={key} role="separator" className="vt-menu__separator" />;
        if (entry.kind === "heading")
          return (
            <div key={key} role="presentation" className="vt-menu__heading">
              {entry.label}
            </div>
          );
        const radio = selectable && entry.checked !== undefined;
        return (
          <button
            key={key}
            type="button"
            role={radio ? "menuitemradio" : "menuitem"}
            aria-checked={radio ? entry.checked : undefined}
            tabIndex={-1}
            disabled={entry.disabled}
            data-menu-item=""
            data-label={entry.label}
            className={cx("vt-menu__item", entry.danger && "vt-menu__item--danger")}
            onMouseEnter={(event) => {
              if (!entry.disabled) event.currentTarget.focus({ preventScroll: true });
            }}
            onClick={() => {
              onClose();
              entry.onSelect();
            }}
          >
            {selectable ? (
              <span className="vt-menu__check" aria-hidden="true">
                {entry.checked ? <Check size={14} /> : null}
              </span>
            ) : null}
            {entry.icon ? (
              <span className="vt-menu__icon" aria-hidden="true">
                {entry.icon}
              </span>
            ) : null}
            {entry.mark ? <span className="vt-menu__mark">{entry.mark}</span> : null}
            <span className="vt-menu__label">{entry.label}</span>
            {entry.hint ? <span className="vt-menu__hint">{entry.hint}</span> : null}
          </button>
        );
      })}
    </div>
  );
}
