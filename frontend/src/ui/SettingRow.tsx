import { useId, type ReactNode } from "react";
import "./components.css";

export interface SettingRowProps {
  label: ReactNode;
  description?: ReactNode;
  /** The control, drawn at the right. */
  children?: ReactNode;
}

export function SettingRow({ label, description, children }: SettingRowProps) {
  const labelId = useId();
  return (
    <div className="vt-setting-row" role="group" aria-labelledby={labelId}>
      <div className="vt-setting-row__text">
        <div id={labelId} className="vt-setting-row__label">
          {label}
        </div>
        {description ? <div className="vt-setting-row__description">{description}</div> : null}
      </div>
      <div className="vt-setting-row__control">{children}</div>
    </div>
  );
}
