import { useState } from "react";
import { MailCheck } from "lucide-react";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { SectionHeading } from "../../ui/SectionHeading";
import "./account.css";

/** "Verify your e-mail": the mailed code and "Resend". Invitations reach the account only once it is done. */
export function VerifyEmailPanel({ email }: { email: string }) {
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const actions = useStore.getState;

  const verify = async () => {
    if (busy) return;
    setBusy(true);
    const failure = await actions().verifyEmail(code);
    setBusy(false);
    setError(failure);
    if (failure === null) setCode("");
  };

  return (
    <div className="vt-verify-email" role="group" aria-label="Verify your e-mail">
      <SectionHeading title="Verify your e-mail" />
      <p className="vt-account-note">
        We sent a 6-digit code to {email}. Enter it to see the invitations sent to this address.
      </p>
      <div className="vt-members__invite-row">
        <input
          className="vt-input"
          aria-label="Verification code"
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={6}
          placeholder="123456"
          value={code}
          spellCheck={false}
          onChange={(event) => setCode(event.target.value.replace(/\D/g, ""))}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              void verify();
            }
          }}
        />
        <Button
          variant="primary"
          icon={<MailCheck size={14} />}
          disabled={busy || code.length !== 6}
          onClick={() => void verify()}
        >
          Verify
        </Button>
        <Button onClick={() => void actions().resendVerification()}>Resend</Button>
      </div>
      {error !== null ? (
        <p className="vt-auth__error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
