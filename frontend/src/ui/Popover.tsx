import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  type CSSProperties,
  type HTMLAttributes,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { cx } from "./cx";
import { pushLayer, restoreFocus } from "./layers";
import "./components.css";

/** Distance kept between a popover and the window's edges. */
export const POPOVER_MARGIN = 8;

export type PopoverAlign = "start" | "end";

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
}

export interface Placement {
  top: number;
  left: number;
  side: "below" | "above";
  /** Set when the box fits neither below nor above and must scroll. */
  maxHeight?: number;
}

/**
 * Where a box of the given size goes next to its trigger: below at `gap`,
 * or above when it would pass the bottom margin and there is room above;
 * aligned with the trigger's start or end and kept inside the window.
 */
export function placePopover(
  trigger: Rect,
  box: { width: number; height: number },
  viewport: { width: number; height: number },
  align: PopoverAlign = "start",
  gap = 4,
): Placement {
  const below = trigger.bottom + gap;
  const above = trigger.top - gap - box.height;
  const fitsBelow = below + box.height <= viewport.height - POPOVER_MARGIN;
  const fitsAbove = above >= POPOVER_MARGIN;

  let left = align === "end" ? trigger.right - box.width : trigger.left;
  left = Math.max(POPOVER_MARGIN, Math.min(left, viewport.width - POPOVER_MARGIN - box.width));

  if (!fitsBelow && fitsAbove) return { top: above, left, side: "above" };
  const placement: Placement = { top: below, left, side: "below" };
  if (!fitsBelow) placement.maxHeight = Math.max(0, viewport.height - POPOVER_MARGIN - below);
  return placement;
}

export type PopoverCloseReason = "escape" | "outside";

export interface PopoverProps extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  open: boolean;
  /** Called on Escape (the focus is already back on the trigger) or a press outside. */
  onClose: (reason: PopoverCloseReason) => void;
  /** The trigger the box is anchored to. */
  anchorRef: RefObject<HTMLElement | null>;
  align?: PopoverAlign;
  gap?: number;
  /** Make the box at least as wide as the trigger. */
  matchTriggerWidth?: boolean;
  children?: ReactNode;
}

/**
 * A floating box anchored to a trigger, drawn above the page with fixed
 * positioning and placed again on resize and on any scroll.
 */
export function Popover({ open, ...rest }: PopoverProps) {
  if (!open) return null;
  return <PopoverLayer {...rest} />;
}

function PopoverLayer({
  onClose,
  anchorRef,
  align = "start",
  gap = 4,
  matchTriggerWidth = false,
  className,
  style,
  children,
  ...rest
}: Omit<PopoverProps, "open">) {
  const boxRef = useRef<HTMLDivElement>(null);
  // The latest onClose, for listeners registered once.
  const onCloseRef = useRef(onClose);
  useLayoutEffect(() => {
    onCloseRef.current = onClose;
  });

  const place = useCallback(() => {
    const box = boxRef.current;
    const trigger = anchorRef.current;
    if (!box || !trigger) return;
    const anchor = trigger.getBoundingClientRect();
    box.style.minWidth = matchTriggerWidth ? `${anchor.width}px` : "";
    box.style.maxHeight = "";
    const size = box.getBoundingClientRect();
    const placement = placePopover(
      anchor,
      { width: size.width, height: size.height },
      { width: window.innerWidth, height: window.innerHeight },
      align,
      gap,
    );
    box.style.top = `${placement.top}px`;
    box.style.left = `${placement.left}px`;
    if (placement.maxHeight !== undefined) box.style.maxHeight = `${placement.maxHeight}px`;
    box.dataset.side = placement.side;
  }, [anchorRef, align, gap, matchTriggerWidth]);

  // Placed before the first paint, then again whenever the page moves.
  useLayoutEffect(() => {
    place();
  });

  useEffect(() => {
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== "undefined" && boxRef.current) {
      observer = new ResizeObserver(() => place());
      observer.observe(boxRef.current);
    }
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      observer?.disconnect();
    };
  }, [place]);

  useEffect(
    () =>
      pushLayer(() => {
        restoreFocus(anchorRef.current);
        onCloseRef.current("escape");
      }),
    [anchorRef],
  );

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (!target) return;
      const box = boxRef.current;
      if (box?.contains(target) || anchorRef.current?.contains(target)) return;
      // A press in a popover opened from inside this one (a Select in it) is not outside.
      const other = target instanceof Element ? target.closest(".vt-popover") : null;
      if (box && other && box.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING) return;
      onCloseRef.current("outside");
    };
    document.addEventListener("mousedown", onPress, true);
    return () => document.removeEventListener("mousedown", onPress, true);
  }, [anchorRef]);

  // No hiding until placed: placement happens before the first paint, and a
  // hidden box could not take the focus its content asks for while mounting.
  const initial: CSSProperties = { position: "fixed", top: 0, left: 0, ...style };
  return createPortal(
    <div ref={boxRef} className={cx("vt-popover", className)} style={initial} {...rest}>
      {children}
    </div>,
    document.body,
  );
}
