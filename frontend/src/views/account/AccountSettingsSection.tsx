import { LogIn, LogOut, RefreshCw } from "lucide-react";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { SectionHeading } from "../../ui/SectionHeading";
import { cx } from "../../ui/cx";
import { formatRelativeTime } from "../../ui/format";
import { useNow } from "../../ui/useNow";
import { SyncActivityList } from "./SyncActivityList";
import { VerifyEmailPanel } from "./VerifyEmailPanel";
import "./account.css";

/** The first section of the settings view: who is signed in and how sync stands. */
export function AccountSettingsSection() {
  const account = useStore((state) => state.account);
  const signingIn = useStore((state) => state.signingIn);
  const syncStatus = useStore((state) => state.syncStatus);
  const syncError = useStore((state) => state.syncError);
  const lastSyncedAt = useStore((state) => state.lastSyncedAt);
  const now = useNow(30_000);
  const actions = useStore.getState;
  const user = account?.signedIn ? account.user : null;
  const personalId = account?.workspaces?.find((workspace) => workspace.personal)?.id ?? null;
  const personalActive = useStore((state) => state.activeWorkspace.personal);

  let body;
  if (user) {
    const status =
      syncStatus === "syncing" ? (
        <span>Syncing…</span>
      ) : (syncStatus === "error" || syncStatus === "offline") && syncError ? (
        <span className={syncStatus === "error" ? "vt-text-danger" : "vt-text-warning"}>{syncError}</span>
      ) : lastSyncedAt !== null ? (
        <span>Synced {formatRelativeTime(lastSyncedAt, now)}</span>
      ) : (
        <span>Sync is on</span>
      );
    body = (
      <>
        <div className="vt-account-section__who">
          <span className="vt-account-section__name">{user.name || user.email}</span>
          <span className="vt-account-section__email">{user.email}</span>
          <span className="vt-account-section__status">{status}</span>
        </div>
        <div className="vt-account-section__buttons">
          <Button
            size="sm"
            icon={<RefreshCw size={14} className={cx(syncStatus === "syncing" && "vt-spin")} />}
            disabled={syncStatus === "syncing"}
            onClick={() => void actions().requestSync()}
          >
            Sync now
          </Button>
          <Button size="sm" icon={<LogOut size={14} />} onClick={() => void actions().signOut()}>
            Sign out
          </Button>
        </div>
        {user.emailVerified ? null : <VerifyEmailPanel email={user.email} />}
        {personalId !== null ? <SyncActivityList workspaceId={personalId} canRestore={personalActive} /> : null}
      </>
    );
  } else if (signingIn) {
    body = (
      <>
        <p className="vt-account-note">Finish signing in in your browser…</p>
        <div className="vt-account-section__buttons">
          <Button size="sm" onClick={() => actions().cancelGoogleSignIn()}>
            Cancel
          </Button>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <p className="vt-account-note">
          Sign in to back up your collections and environments and use them on other devices. Vantory keeps working
          without an account.
        </p>
        <div className="vt-account-section__buttons">
          <Button
            size="sm"
            variant="primary"
            icon={<LogIn size={14} />}
            disabled={account?.configured !== true}
            onClick={() => actions().setAuthDialogOpen(true)}
          >
            Sign in
          </Button>
        </div>
        {account && !account.configured ? (
          <p className="vt-account-note">Sign-in is not configured for this build.</p>
        ) : null}
      </>
    );
  }

  return (
    <div className="vt-account-section">
      <SectionHeading title="Account" />
      {body}
      {account?.apiUrl ? <p className="vt-account-section__server">Server: {account.apiUrl}</p> : null}
    </div>
  );
}
