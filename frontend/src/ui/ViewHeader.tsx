import type { ReactNode } from "react";
import "./components.css";

export interface ViewHeaderProps {
  title: ReactNode;
  /** Controls at the right of the title. */
  actions?: ReactNode;
}

/** The title row at the top of a sidebar view. */
export function ViewHeader({ title, actions }: ViewHeaderProps) {
  return (
    <div className="vt-view-header">
      <h2 className="vt-view-header__title">{title}</h2>
      {actions ? <div className="vt-view-header__actions">{actions}</div> : null}
    </div>
  );
}
