import { useEffect, useRef, useState } from "react";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import "./account.css";

export interface CreateWorkspaceDialogProps {
  open: boolean;
  onClose: () => void;
}

/** Names and creates a team workspace; stays open when the creation fails. */
export function CreateWorkspaceDialog({ open, onClose }: CreateWorkspaceDialogProps) {
  return open ? <CreatePanel onClose={onClose} /> : null;
}

function CreatePanel({ onClose }: { onClose: () => void }) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    inputRef.current?.focus();
    return () => {
      mounted.current = false;
    };
  }, []);

  const submit = async () => {
    if (busyRef.current || name.trim() === "") return;
    busyRef.current = true;
    setBusy(true);
    const created = await useStore.getState().createTeamWorkspace(name);
    busyRef.current = false;
    if (!mounted.current) return;
    setBusy(false);
    if (created) onClose();
  };

  return (
    <Dialog
      open
      title="Create workspace"
      width={480}
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={busy || name.trim() === ""} onClick={() => void submit()}>
            {busy ? "Creating…" : "Create"}
          </Button>
        </>
      }
    >
      <label className="vt-account-field">
        <span className="vt-account-field__label">Name</span>
        <input
          ref={inputRef}
          className="vt-input"
          value={name}
          maxLength={100}
          placeholder="e.g. Backend Team"
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              void submit();
            }
          }}
        />
      </label>
      <p className="vt-account-note">
        A team workspace has its own collections and environments. You'll be its owner and can invite people as owners,
        editors or viewers.
      </p>
    </Dialog>
  );
}
