import { useState } from "react";
import { ChevronsUpDown, LogIn, Mail, Plus, Settings, User, Users } from "lucide-react";
import { useStore } from "../../store/store";
import { DropdownMenu, type MenuEntry } from "../../ui/DropdownMenu";
import { cx } from "../../ui/cx";
import { CreateWorkspaceDialog } from "./CreateWorkspaceDialog";
import { MembersDialog } from "./MembersDialog";
import { roleLabel, workspaceSubtitle } from "./labels";
import "./account.css";

/** The workspace switcher at the top of the sidebar. */
export function WorkspaceMenu() {
  const account = useStore((state) => state.account);
  const active = useStore((state) => state.activeWorkspace);
  const [creating, setCreating] = useState(false);
  const [membersId, setMembersId] = useState<number | null>(null);
  const actions = useStore.getState;

  const signedIn = account?.signedIn === true;
  const workspaces = signedIn ? (account?.workspaces ?? []) : [];
  const invitationCount = signedIn ? (account?.invitations?.length ?? 0) : 0;

  const entries: MenuEntry[] = [{ kind: "heading", label: "Workspaces" }];
  if (!signedIn) {
    entries.push({ id: "personal", label: "Personal", icon: <User size={14} />, checked: true, onSelect: () => {} });
  }
  for (const workspace of workspaces) {
    const checked = workspace.personal ? active.personal : !active.personal && active.id === workspace.id;
    entries.push({
      id: `workspace-${workspace.id}`,
      label: workspace.personal ? "Personal" : workspace.name,
      icon: workspace.personal ? <User size={14} /> : <Users size={14} />,
      hint: workspace.personal ? undefined : roleLabel(workspace.role),
      checked,
      onSelect: () => void actions().openWorkspace(workspace.id),
    });
  }
  entries.push({ kind: "separator" });
  if (signedIn) {
    if (invitationCount > 0) {
      entries.push({
        label: `Invitations (${invitationCount})`,
        icon: <Mail size={14} />,
        onSelect: () => actions().setInvitationsOpen(true),
      });
    }
    entries.push({ label: "Create workspace…", icon: <Plus size={14} />, onSelect: () => setCreating(true) });
    if (!active.personal && active.id !== null) {
      const id = active.id;
      entries.push({ label: "Members & settings…", icon: <Settings size={14} />, onSelect: () => setMembersId(id) });
    }
  } else {
    entries.push({
      label: "Sign in to create team workspaces",
      icon: <LogIn size={14} />,
      disabled: account?.configured !== true,
      onSelect: () => actions().setAuthDialogOpen(true),
    });
  }

  return (
    <>
      <DropdownMenu
        label="Workspaces"
        selectable
        matchTriggerWidth
        entries={entries}
        trigger={(props, open) => (
          <button
            {...props}
            type="button"
            aria-label={`Workspace: ${active.name}`}
            className={cx("vt-workspace-trigger", open && "vt-workspace-trigger--open")}
          >
            <span
              className={cx(
                "vt-workspace-tile",
                active.personal ? "vt-workspace-tile--personal" : "vt-workspace-tile--team",
              )}
              aria-hidden="true"
            >
              {active.personal ? <User size={16} /> : <Users size={16} />}
            </span>
            <span className="vt-workspace-trigger__text">
              <span className="vt-workspace-trigger__name">{active.name}</span>
              <span className="vt-workspace-trigger__sub">{workspaceSubtitle(active, signedIn)}</span>
            </span>
            <ChevronsUpDown size={14} className="vt-workspace-trigger__chevron" aria-hidden="true" />
          </button>
        )}
      />
      <CreateWorkspaceDialog open={creating} onClose={() => setCreating(false)} />
      {membersId !== null ? <MembersDialog workspaceId={membersId} onClose={() => setMembersId(null)} /> : null}
    </>
  );
}
