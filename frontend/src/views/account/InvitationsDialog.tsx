import { useEffect, useState } from "react";
import { Users } from "lucide-react";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import "./account.css";

/** The invitations waiting for the user, shown while `invitationsOpen` is set. */
export function InvitationsDialog() {
  const open = useStore((state) => state.invitationsOpen);
  return open ? <InvitationsPanel /> : null;
}

const NO_INVITATIONS: never[] = [];

function InvitationsPanel() {
  const invitations = useStore((state) => state.account?.invitations ?? NO_INVITATIONS);
  const [busyId, setBusyId] = useState<number | null>(null);
  const close = () => useStore.getState().setInvitationsOpen(false);

  // Closes once the last invitation has been answered and the account refreshed.
  const empty = invitations.length === 0 && busyId === null;
  useEffect(() => {
    if (empty) useStore.getState().setInvitationsOpen(false);
  }, [empty]);

  const answer = async (id: number, accept: boolean) => {
    setBusyId(id);
    try {
      const state = useStore.getState();
      await (accept ? state.acceptTeamInvitation(id) : state.declineTeamInvitation(id));
    } finally {
      setBusyId(null);
    }
  };

  return (
    <Dialog open title="Workspace invitations" width={520} onClose={close}>
      <ul className="vt-invitations">
        {invitations.map((invitation) => (
          <li key={invitation.id} className="vt-invitations__row">
            <span className="vt-workspace-tile vt-workspace-tile--team" aria-hidden="true">
              <Users size={16} />
            </span>
            <span className="vt-invitations__text">
              <span className="vt-invitations__name">{invitation.workspaceName}</span>
              <span className="vt-invitations__line">
                {invitation.invitedBy ? `${invitation.invitedBy} invited you` : "You were invited"} as {invitation.role}
              </span>
            </span>
            <Button size="sm" disabled={busyId !== null} onClick={() => void answer(invitation.id, false)}>
              Decline
            </Button>
            <Button
              size="sm"
              variant="primary"
              disabled={busyId !== null}
              onClick={() => void answer(invitation.id, true)}
            >
              {busyId === invitation.id ? "Joining…" : "Accept"}
            </Button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
