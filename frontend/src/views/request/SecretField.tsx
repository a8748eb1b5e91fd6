import { useId, useState } from "react";
import { Eye, EyeOff } from "lucide-react";
import { IconButton } from "../../ui/Button";
import "./request.css";
import { VariableInput } from "./VariableInput";

export interface TextFieldProps {
  label: string;
  value: string;
  placeholder: string;
  onChange: (text: string) => void;
}

/** A labelled one-line field without spell checking; `{{name}}` references are marked and completed. */
export function PlainField({ label, value, placeholder, onChange }: TextFieldProps) {
  const id = useId();
  return (
    <div className="vt-field">
      <label className="vt-field__label" htmlFor={id}>
        {label}
      </label>
      <VariableInput
        id={id}
        className="vt-input vt-mono vt-varfield--boxed"
        value={value}
        placeholder={placeholder}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        onValueChange={onChange}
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
        <VariableInput
          id={id}
          className="vt-input vt-mono vt-secret__input vt-varfield--boxed"
          masked={!shown}
          value={value}
          placeholder={placeholder}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          onValueChange={onChange}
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
