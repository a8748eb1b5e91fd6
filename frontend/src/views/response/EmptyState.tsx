import type { ReactNode } from "react";

export interface EmptyStateProps {
  icon: ReactNode;
  title: string;
  description: string;
}

/** An icon, a title and a line of description, centred in the space given. */
export function EmptyState({ icon, title, description }: EmptyStateProps) {
  return (
    <div className="vt-response-empty">
      <span className="vt-response-empty__icon" aria-hidden="true">
        {icon}
      </span>
      <p className="vt-response-empty__title">{title}</p>
      <p className="vt-response-empty__description">{description}</p>
    </div>
  );
}
