import { useState } from "react";
import { LogIn, LogOut, Mail, MailCheck, Moon, RefreshCw, Settings, Sun, User, X } from "lucide-react";
import { useStore } from "../../store/store";
import { DropdownMenu, type MenuEntry } from "../../ui/DropdownMenu";
import { cx } from "../../ui/cx";
import { useNow } from "../../ui/useNow";
import { Avatar } from "./Avatar";
import { syncHint } from "./labels";
import "./account.css";

/** The account button at the right of the header, with its menu. */
export function AccountMenu() {
  const account = useStore((state) => state.account);
  const signingIn = useStore((state) => state.signingIn);
  const syncStatus = useStore((state) => state.syncStatus);
  const lastSyncedAt = useStore((state) => state.lastSyncedAt);
  const theme = useStore((state) => state.theme);
  const now = useNow(30_000);
  const [menuOpen, setMenuOpen] = useState(false);

  const user = account?.signedIn ? account.user : null;
  const invitationCount = user ? (account?.invitations?.length ?? 0) : 0;
  const actions = useStore.getState;

  const entries: MenuEntry[] = [];
  if (user) {
    entries.push({ kind: "heading", label: user.name || user.email });
    entries.push({ label: user.email, icon: <User size={14} />, disabled: true, onSelect: () => {} });
    if (!user.emailVerified) {
      entries.push({
        label: "Verify your e-mail",
        icon: <MailCheck size={14} />,
        onSelect: () => actions().setSidebarView("settings"),
      });
    }
    if (invitationCount > 0) {
      entries.push({
        label: `Workspace invitations (${invitationCount})`,
        icon: <Mail size={14} />,
        onSelect: () => actions().setInvitationsOpen(true),
      });
    }
    entries.push({
      label: "Sync now",
      icon: <RefreshCw size={14} />,
      hint: syncHint(syncStatus, lastSyncedAt, now) || undefined,
      disabled: syncStatus === "syncing",
      onSelect: () => void actions().requestSync(),
    });
    entries.push({ label: "Sign out", icon: <LogOut size={14} />, onSelect: () => void actions().signOut() });
  } else if (signingIn) {
    entries.push({ kind: "heading", label: "Waiting for Google in your browser…" });
    entries.push({ label: "Cancel sign-in", icon: <X size={14} />, onSelect: () => actions().cancelGoogleSignIn() });
  } else {
    entries.push({
      kind: "heading",
      label: account && !account.configured ? "Sign-in is not configured" : "Not signed in",
    });
    entries.push({
      label: "Sign in…",
      icon: <LogIn size={14} />,
      disabled: account?.configured !== true,
      onSelect: () => actions().setAuthDialogOpen(true),
    });
  }
  entries.push({ kind: "separator" });
  entries.push({
    label: "Settings",
    icon: <Settings size={14} />,
    onSelect: () => actions().setSidebarView("settings"),
  });
  entries.push({
    label: theme === "dark" ? "Use light theme" : "Use dark theme",
    icon: theme === "dark" ? <Sun size={14} /> : <Moon size={14} />,
    onSelect: () => actions().toggleTheme(),
  });

  const accessibleName = user
    ? `Account: ${user.email}${invitationCount > 0 ? `, ${invitationCount} invitations` : ""}`
    : "Account menu";

  return (
    <DropdownMenu
      label="Account"
      align="end"
      entries={entries}
      onOpenChange={setMenuOpen}
      className="vt-account-menu"
      trigger={(props) => (
        <button
          {...props}
          type="button"
          aria-label={accessibleName}
          title={user ? user.email : "Sign in"}
          className={cx(
            "vt-account-trigger",
            signingIn && "vt-account-trigger--pulsing",
            menuOpen && "vt-account-trigger--open",
          )}
        >
          <Avatar avatarUrl={user?.avatarUrl} name={user?.name} size={36} className="vt-account-trigger__avatar" />
          {invitationCount > 0 ? <span className="vt-account-trigger__dot" aria-hidden="true" /> : null}
        </button>
      )}
    />
  );
}
