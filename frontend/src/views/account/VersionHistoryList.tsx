import { useEffect, useState } from "react";
import { RotateCcw } from "lucide-react";
import type { WorkspaceVersion } from "../../bridge/backend";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { SectionHeading } from "../../ui/SectionHeading";
import { formatRelativeTime } from "../../ui/format";
import { useNow } from "../../ui/useNow";
import "./account.css";

export interface VersionHistoryListProps {
  workspaceId: number;
  /** The workspace's version on the service; the list reloads when it changes. */
  currentVersion: number;
}

/** "Version history": the kept versions of a team workspace, newest first, each older one with "Restore". */
export function VersionHistoryList({ workspaceId, currentVersion }: VersionHistoryListProps) {
  const [versions, setVersions] = useState<WorkspaceVersion[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [restoring, setRestoring] = useState<number | null>(null);
  const now = useNow(30_000);
  const actions = useStore.getState;

  // Bumped after a restore, so the list is read again.
  const [reloads, setReloads] = useState(0);

  useEffect(() => {
    let current = true;
    void actions()
      .loadWorkspaceVersions(workspaceId)
      .then((outcome) => {
        if (!current) return;
        if (outcome.ok) {
          setVersions(outcome.versions);
          setError(null);
        } else {
          setError(outcome.error);
        }
      });
    return () => {
      current = false;
    };
  }, [actions, workspaceId, currentVersion, reloads]);

  const restore = async (version: number) => {
    setRestoring(version);
    if (await actions().restoreWorkspaceVersion(workspaceId, version)) setReloads((n) => n + 1);
    setRestoring(null);
  };

  return (
    <div className="vt-version-history">
      <SectionHeading title="Version history" />
      {error !== null ? <p className="vt-members__error">{error}</p> : null}
      {error === null && versions.length === 0 ? (
        <p className="vt-account-note">No versions yet. Each save to the server is kept here.</p>
      ) : null}
      {versions.length > 0 ? (
        <ul className="vt-members__list" aria-label="Version history">
          {versions.map((entry, index) => {
            const at = Date.parse(entry.createdAt);
            return (
              <li key={entry.version} className="vt-members__row">
                <span className="vt-members__who">
                  <span className="vt-members__name">Version {entry.version}</span>
                  <span className="vt-members__email">{entry.authorName || entry.authorEmail || "Unknown author"}</span>
                </span>
                <span className="vt-members__role">{Number.isNaN(at) ? "" : formatRelativeTime(at, now)}</span>
                {index === 0 ? (
                  <span className="vt-members__role">Current</span>
                ) : (
                  <Button
                    size="sm"
                    icon={<RotateCcw size={14} />}
                    disabled={restoring !== null}
                    aria-label={`Restore version ${entry.version}`}
                    onClick={() => void restore(entry.version)}
                  >
                    Restore
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}
