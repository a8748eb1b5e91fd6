import { CloudCheck, CloudOff, RefreshCw } from "lucide-react";
import { useStore } from "../../store/store";
import { cx } from "../../ui/cx";
import { syncLabels } from "./labels";
import "./account.css";

/** The status bar's sync state; absent while there is no session. */
export function SyncStatusButton() {
  const status = useStore((state) => state.syncStatus);
  const error = useStore((state) => state.syncError);
  if (status === "off") return null;
  const icon =
    status === "synced" ? (
      <CloudCheck size={14} />
    ) : status === "syncing" ? (
      <RefreshCw size={14} className="vt-spin" />
    ) : (
      <CloudOff size={14} />
    );
  return (
    <button
      type="button"
      title={error ?? "Sync now"}
      className={cx("vt-sync-button", `vt-sync-button--${status}`)}
      onClick={() => void useStore.getState().requestSync()}
    >
      <span aria-hidden="true">{icon}</span>
      {syncLabels[status]}
    </button>
  );
}
