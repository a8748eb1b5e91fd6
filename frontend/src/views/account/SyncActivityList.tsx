import { useCallback, useSyncExternalStore } from "react";
import { History } from "lucide-react";
import { useStore } from "../../store/store";
import type { SyncActivityEntry } from "../../sync/activity";
import { Button } from "../../ui/Button";
import { SectionHeading } from "../../ui/SectionHeading";
import { formatRelativeTime } from "../../ui/format";
import { useNow } from "../../ui/useNow";
import { activityTitle, activityValue } from "./labels";
import "./account.css";

export interface SyncActivityListProps {
  workspaceId: number;
  /** Whether "Restore theirs" is offered (not to viewers). */
  canRestore: boolean;
}

/** The service's values that a sync replaced with this device's, each with "Restore theirs". */
export function SyncActivityList({ workspaceId, canRestore }: SyncActivityListProps) {
  const { watchSyncActivity, syncActivityOf } = useStore.getState();
  const entries = useSyncExternalStore(
    watchSyncActivity,
    useCallback(() => syncActivityOf(workspaceId), [syncActivityOf, workspaceId]),
  );
  const now = useNow(30_000);
  const restore = (entry: SyncActivityEntry) => useStore.getState().restoreTheirs(entry.entryId);

  return (
    <div className="vt-sync-activity">
      <SectionHeading title="Sync activity" />
      {entries.length === 0 ? (
        <p className="vt-account-note">
          Nothing to show. When you and someone else change the same thing, the version of theirs that yours replaced is
          kept here.
        </p>
      ) : (
        <ul className="vt-members__list" aria-label="Sync activity">
          {entries.map((entry) => (
            <li key={entry.entryId} className="vt-members__row">
              <History size={14} className="vt-sync-activity__icon" aria-hidden />
              <span className="vt-members__who">
                <span className="vt-members__name">{activityTitle(entry)}</span>
                <span className="vt-members__email vt-sync-activity__value">Theirs: {activityValue(entry)}</span>
              </span>
              <span className="vt-members__role">{formatRelativeTime(entry.at, now)}</span>
              {canRestore ? (
                <Button size="sm" onClick={() => restore(entry)} aria-label={`Restore theirs: ${activityTitle(entry)}`}>
                  Restore theirs
                </Button>
              ) : null}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
