import { useCallback, useEffect, useRef, useState } from "react";
import { LogOut, Trash2, UserPlus, X } from "lucide-react";
import { type Invitation, type WorkspaceRole } from "../../store";
import { useStore } from "../../store/store";
import type { Member } from "../../sync/engine";
import { Button, IconButton } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { SectionHeading } from "../../ui/SectionHeading";
import { Select } from "../../ui/Select";
import { Avatar } from "./Avatar";
import { SyncActivityList } from "./SyncActivityList";
import { VersionHistoryList } from "./VersionHistoryList";
import { capitalized, roleDescriptions, roleOptions } from "./labels";
import "./account.css";

const ROLE_CHOICES = roleOptions.map((option) => ({ value: option.value, label: option.label, hint: option.hint }));

export interface MembersDialogProps {
  workspaceId: number;
  onClose: () => void;
}

type Armed = "none" | "delete" | "leave";

/** Name, members, roles and invitations of one team workspace. */
export function MembersDialog({ workspaceId, onClose }: MembersDialogProps) {
  const workspace = useStore((state) => state.account?.workspaces?.find((candidate) => candidate.id === workspaceId));
  const ownId = useStore((state) => state.account?.user?.id ?? null);
  const [members, setMembers] = useState<Member[]>([]);
  const [invitations, setInvitations] = useState<Invitation[]>([]);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [name, setName] = useState(workspace?.name ?? "");
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<WorkspaceRole>("editor");
  const [armed, setArmed] = useState<Armed>("none");
  const mounted = useRef(true);
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  });

  const isOwner = workspace?.role === "owner";
  const actions = useStore.getState;

  const load = useCallback(async () => {
    const result = await useStore.getState().loadTeamMembers(workspaceId);
    if (!mounted.current) return;
    if (result.ok) {
      setMembers(result.members);
      setInvitations(result.invitations);
      setLoadError(null);
    } else {
      setLoadError(result.error);
    }
  }, [workspaceId]);

  useEffect(() => {
    mounted.current = true;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the list is set when the service answers, not here
    void load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  // Gone from the account (deleted, left, access removed): nothing left to manage.
  const missing = workspace === undefined;
  useEffect(() => {
    if (missing) onCloseRef.current();
  }, [missing]);

  // A rename from elsewhere (another member, another window) replaces the field's text.
  const currentName = workspace?.name ?? "";
  const [shownName, setShownName] = useState(currentName);
  if (shownName !== currentName) {
    setShownName(currentName);
    setName(currentName);
  }

  if (!workspace) return null;

  const rename = () => {
    const trimmed = name.trim();
    if (trimmed === "" || trimmed === workspace.name) return;
    void actions().renameTeamWorkspace(workspaceId, name);
  };

  const invite = async () => {
    if (!(await actions().inviteTeamMember(workspaceId, email, role)) || !mounted.current) return;
    setEmail("");
    void load();
  };

  const changeRole = async (member: Member, next: WorkspaceRole) => {
    if (await actions().setTeamMemberRole(workspaceId, member, next)) void load();
  };

  const remove = async (member: Member) => {
    if (await actions().removeTeamMember(workspaceId, member)) void load();
  };

  const cancelInvitation = async (invitation: Invitation) => {
    if (await actions().cancelTeamInvitation(workspaceId, invitation.id)) void load();
  };

  const onDelete = () => {
    if (armed !== "delete") setArmed("delete");
    else void actions().deleteTeamWorkspace(workspaceId);
  };
  const onLeave = () => {
    if (armed !== "leave") setArmed("leave");
    else void actions().leaveTeamWorkspace(workspaceId);
  };

  return (
    <Dialog
      open
      title="Members & settings"
      width={640}
      onClose={onClose}
      footer={
        <>
          {isOwner ? (
            <Button danger icon={<Trash2 size={14} />} onClick={onDelete}>
              {armed === "delete" ? "Click again to delete for everyone" : "Delete workspace"}
            </Button>
          ) : null}
          <Button icon={<LogOut size={14} />} onClick={onLeave}>
            {armed === "leave" ? "Click again to leave" : "Leave workspace"}
          </Button>
          <span className="vt-account-spacer" />
          <Button variant="primary" onClick={onClose}>
            Done
          </Button>
        </>
      }
    >
      <label className="vt-account-field">
        <span className="vt-account-field__label">Workspace name</span>
        <input
          className="vt-input"
          value={name}
          maxLength={100}
          readOnly={!isOwner}
          onChange={(event) => setName(event.target.value)}
          onBlur={rename}
          onKeyDown={(event) => {
            // Enter leaves the field; the rename happens once, on losing focus.
            if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              event.currentTarget.blur();
            }
          }}
        />
      </label>

      {isOwner ? (
        <div className="vt-members__invite">
          <SectionHeading title="Invite people" />
          <div className="vt-members__invite-row">
            <input
              className="vt-input"
              type="email"
              aria-label="Email to invite"
              placeholder="colleague@example.com"
              value={email}
              spellCheck={false}
              onChange={(event) => setEmail(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter" && !event.nativeEvent.isComposing) {
                  event.preventDefault();
                  void invite();
                }
              }}
            />
            <Select label="Role for the invitation" value={role} options={ROLE_CHOICES} onChange={setRole} />
            <Button
              variant="primary"
              icon={<UserPlus size={14} />}
              disabled={email.trim() === ""}
              onClick={() => void invite()}
            >
              Invite
            </Button>
          </div>
          <p className="vt-account-note">
            {roleDescriptions[role]} They see the invitation after signing in with this Google account.
          </p>
        </div>
      ) : null}

      <SectionHeading title="Members" />
      {loadError !== null ? <p className="vt-members__error">{loadError}</p> : null}
      <ul className="vt-members__list">
        {members.map((member) => {
          const own = member.userId === ownId;
          return (
            <li key={member.userId} className="vt-members__row">
              <Avatar
                avatarUrl={member.avatarUrl}
                name={member.name}
                email={member.email}
                size={30}
                className="vt-avatar--tinted"
              />
              <span className="vt-members__who">
                <span className="vt-members__name">
                  {member.name || member.email}
                  {own ? " (you)" : ""}
                </span>
                <span className="vt-members__email">{member.email}</span>
              </span>
              {isOwner ? (
                <Select
                  label={`Role of ${member.email}`}
                  size="sm"
                  align="end"
                  value={member.role}
                  options={ROLE_CHOICES}
                  onChange={(next) => void changeRole(member, next)}
                />
              ) : (
                <span className="vt-members__role">{capitalized(member.role)}</span>
              )}
              {isOwner && !own ? (
                <IconButton
                  label={`Remove ${member.email}`}
                  icon={<X size={14} />}
                  onClick={() => void remove(member)}
                />
              ) : isOwner ? (
                <span className="vt-members__remove-gap" />
              ) : null}
            </li>
          );
        })}
      </ul>

      {isOwner && invitations.length > 0 ? (
        <>
          <SectionHeading title="Pending invitations" />
          <ul className="vt-members__list">
            {invitations.map((invitation) => (
              <li key={invitation.id} className="vt-members__row">
                <span className="vt-members__who">
                  <span className="vt-members__name">{invitation.email}</span>
                </span>
                <span className="vt-members__role">{capitalized(invitation.role)}</span>
                <IconButton
                  label={`Cancel invitation for ${invitation.email}`}
                  icon={<X size={14} />}
                  onClick={() => void cancelInvitation(invitation)}
                />
              </li>
            ))}
          </ul>
        </>
      ) : null}

      <SyncActivityList workspaceId={workspaceId} canRestore={workspace.role !== "viewer"} />
      {workspace.role !== "viewer" ? (
        <VersionHistoryList workspaceId={workspaceId} currentVersion={workspace.version} />
      ) : null}
    </Dialog>
  );
}
