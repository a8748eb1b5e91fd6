import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { IconButton } from "./Button";
import { cx } from "./cx";
import { focusableWithin, pushLayer, restoreFocus } from "./layers";
import "./components.css";

export interface DialogProps {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  /** Width in pixels; never more than the window. */
  width?: number;
  className?: string;
}

/**
 * A modal dialog over a dimmed backdrop. Escape (when nothing nearer took it)
 * and a press on the backdrop close it; on closing, the focus goes back to
 * the element that had it before the dialog opened.
 */
export function Dialog({ open, title, onClose, children, footer, width = 640, className }: DialogProps) {
  if (!open) return null;
  return (
    <DialogLayer title={title} onClose={onClose} footer={footer} width={width} className={className}>
      {children}
    </DialogLayer>
  );
}

function DialogLayer({ title, onClose, children, footer, width, className }: Omit<DialogProps, "open">) {
  const titleId = useId();
  const panelRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  // The latest onClose, for listeners registered once.
  const onCloseRef = useRef(onClose);
  useLayoutEffect(() => {
    onCloseRef.current = onClose;
  });

  // Remember the focus before anything inside the dialog takes it, and give it
  // back when the dialog goes away, however it was closed.
  const [opener] = useState(() => document.activeElement);
  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (panel && !panel.contains(document.activeElement)) {
      const first = bodyRef.current ? focusableWithin(bodyRef.current)[0] : undefined;
      (first ?? panel).focus({ preventScroll: true });
    }
    return () => restoreFocus(opener);
  }, [opener]);

  useEffect(() => pushLayer(() => onCloseRef.current()), []);

  // Keep Tab inside the dialog while it is open.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab" || !panelRef.current) return;
    const items = focusableWithin(panelRef.current);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === panelRef.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return createPortal(
    <div
      className="vt-dialog-backdrop"
      onMouseDown={(event) => {
        if (event.target !== event.currentTarget) return;
        // Keep the press from moving the focus to the page after the focus went back to the opener.
        event.preventDefault();
        onCloseRef.current();
      }}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={cx("vt-dialog", className)}
        style={{ width }}
        onKeyDown={onKeyDown}
      >
        <div className="vt-dialog__title-bar">
          <h2 id={titleId} className="vt-dialog__title">
            {title}
          </h2>
          <IconButton label="Close" icon={<X size={16} />} onClick={() => onCloseRef.current()} />
        </div>
        <div ref={bodyRef} className="vt-dialog__body">
          {children}
        </div>
        {footer ? <div className="vt-dialog__footer">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
