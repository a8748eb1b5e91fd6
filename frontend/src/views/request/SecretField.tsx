import { useId, useState } from "react";
import { Eye, EyeOff } from "lucide-react";
import { IconButton } from "../../ui/Button";
import "./request.css";

export interface TextFieldProps {
  label: string;
  value: string;
  placeholder: string;
  onChange: (text: string) => void;
}

/** A labelled one-line field without spell checking or completion. */
export function PlainField({ label, value, placeholder, onChange }: TextFieldProps) {
  const id = useId();
  return (
    <div className="vt-field">
      <label className="vt-field__label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="vt-input vt-mono"
        value={value}
        placeholder={placeholder}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}

/** A password field with an eye button; whether the value shows is never stored. */
export function SecretField({ label, value, placeholder, onChange }: TextFieldProps) {
  const id = useId();
  const [shown, setShown] = useState(false);
  return (
    <div className="vt-field">
      <label className="vt-field__label" htmlFor={id}>
        {label}
      </label>
      <div className="vt-secret">
        <input
          id={id}
          className="vt-input vt-mono vt-secret__input"
          type={shown ? "text" : "password"}
          value={value}
          placeholder={placeholder}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          onChange={(event) => onChange(event.target.value)}
        />
        <IconButton
          size="xs"
          className="vt-secret__toggle"
          label={shown ? "Hide value" : "Show value"}
          icon={shown ? <EyeOff size={14} /> : <Eye size={14} />}
          onClick={() => setShown(!shown)}
        />
      </div>
    </div>
  );
}
