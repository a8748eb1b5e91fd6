import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { LogIn } from "lucide-react";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { TabBar } from "../../ui/TabBar";
import { validateAuthForm, type AuthMode } from "./labels";
import "./account.css";

const MODES = [
  { id: "signin" as const, label: "Sign in" },
  { id: "create" as const, label: "Create account" },
];

/** The sign-in dialog, shown while `authDialogOpen` is set. */
export function AuthDialog() {
  const open = useStore((state) => state.authDialogOpen);
  return open ? <AuthDialogPanel /> : null;
}

function AuthDialogPanel() {
  const googleConfigured = useStore((state) => state.account?.googleConfigured === true);
  const setAuthDialogOpen = useStore((state) => state.setAuthDialogOpen);
  const [mode, setMode] = useState<AuthMode>("signin");
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const emailRef = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const formId = useId();
  const creating = mode === "create";

  useEffect(() => {
    mounted.current = true;
    emailRef.current?.focus();
    return () => {
      mounted.current = false;
    };
  }, []);

  const close = () => setAuthDialogOpen(false);

  const switchMode = (next: AuthMode) => {
    setMode(next);
    setError(null);
    setConfirm("");
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busyRef.current) return;
    const problem = validateAuthForm({ mode, email, password, confirm });
    if (problem) {
      setError(problem);
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setError(null);
    const state = useStore.getState();
    const failure = creating
      ? await state.passwordRegister(email.trim(), password, name.trim())
      : await state.passwordSignIn(email.trim(), password);
    busyRef.current = false;
    if (!mounted.current) return;
    setBusy(false);
    if (failure !== null) setError(failure);
    else close();
  };

  const google = () => {
    close();
    void useStore.getState().googleSignIn();
  };

  return (
    <Dialog
      open
      title="Vantory account"
      width={420}
      onClose={close}
      footer={
        <>
          <Button variant="ghost" onClick={close}>
            Cancel
          </Button>
          <Button variant="primary" type="submit" form={formId} disabled={busy}>
            {busy ? "Please wait…" : creating ? "Create account" : "Sign in"}
          </Button>
        </>
      }
    >
      <TabBar label="Account" tabs={MODES} selected={mode} onSelect={switchMode} className="vt-auth__tabs" />
      <form
        id={formId}
        className="vt-auth__form"
        noValidate
        onSubmit={(event) => void submit(event)}
        onKeyDown={(event) => {
          // Enter in any field submits, though the submit button sits outside the form.
          if (event.key === "Enter" && event.target instanceof HTMLInputElement && !event.nativeEvent.isComposing) {
            event.preventDefault();
            void submit();
          }
        }}
      >
        {creating ? (
          <label className="vt-account-field">
            <span className="vt-account-field__label">Name</span>
            <input
              className="vt-input"
              value={name}
              maxLength={100}
              autoComplete="name"
              onChange={(event) => setName(event.target.value)}
            />
          </label>
        ) : null}
        <label className="vt-account-field">
          <span className="vt-account-field__label">Email</span>
          <input
            ref={emailRef}
            className="vt-input"
            type="email"
            value={email}
            autoComplete="email"
            spellCheck={false}
            onChange={(event) => setEmail(event.target.value)}
          />
        </label>
        <label className="vt-account-field">
          <span className="vt-account-field__label">Password</span>
          <input
            className="vt-input"
            type="password"
            value={password}
            autoComplete={creating ? "new-password" : "current-password"}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
        {creating ? (
          <label className="vt-account-field">
            <span className="vt-account-field__label">Confirm password</span>
            <input
              className="vt-input"
              type="password"
              value={confirm}
              autoComplete="new-password"
              onChange={(event) => setConfirm(event.target.value)}
            />
          </label>
        ) : null}
        {error !== null ? (
          <p role="alert" className="vt-auth__error">
            {error}
          </p>
        ) : null}
      </form>
      {googleConfigured ? (
        <>
          <div className="vt-auth__divider" aria-hidden="true">
            <span>or</span>
          </div>
          <Button className="vt-auth__google" icon={<LogIn size={15} />} onClick={google}>
            Continue with Google
          </Button>
        </>
      ) : null}
    </Dialog>
  );
}
