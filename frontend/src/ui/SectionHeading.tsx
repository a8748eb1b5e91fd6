import type { ReactNode } from "react";
import "./components.css";

export interface SectionHeadingProps {
  title: ReactNode;
  /** An optional control at the right, such as a small button. */
  action?: ReactNode;
}

/** A small upper-case heading row. */
export function SectionHeading({ title, action }: SectionHeadingProps) {
  return (
    <div className="vt-section-heading">
      <h3 className="vt-section-heading__title">{title}</h3>
      {action ? <div className="vt-section-heading__action">{action}</div> : null}
    </div>
  );
}
