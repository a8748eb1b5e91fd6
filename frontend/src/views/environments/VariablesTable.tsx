import { useState } from "react";
import { Lock, LockOpen, Trash2 } from "lucide-react";
import { newId } from "../../request/model";
import type { EnvironmentVariable } from "../../store";
import { IconButton } from "../../ui/Button";
import { cx } from "../../ui/cx";
import "./environments.css";

export interface VariablesTableProps {
  variables: readonly EnvironmentVariable[];
  /** Receives the whole new list on every change. */
  onChange: (variables: EnvironmentVariable[]) => void;
  disabled?: boolean;
}

/**
 * The variables of one environment, plus an always-empty last row. The empty
 * row carries a prepared id: typing into it appends a variable with that id,
 * so React keeps the very same inputs (and the caret) while a fresh empty row
 * appears below.
 */
export function VariablesTable({ variables, onChange, disabled = false }: VariablesTableProps) {
  const [pendingId, setPendingId] = useState(() => newId("var"));

  const change = (id: string, fields: Partial<Omit<EnvironmentVariable, "id">>) =>
    onChange(variables.map((variable) => (variable.id === id ? { ...variable, ...fields } : variable)));

  const remove = (id: string) => onChange(variables.filter((variable) => variable.id !== id));

  const append = (fields: Pick<EnvironmentVariable, "key"> | Pick<EnvironmentVariable, "value">) => {
    onChange([...variables, { id: pendingId, key: "", value: "", secret: false, ...fields }]);
    setPendingId(newId("var"));
  };

  return (
    <table className={cx("vt-vars", disabled && "vt-vars--disabled")}>
      <colgroup>
        <col className="vt-vars__col-key" />
        <col />
        <col className="vt-vars__col-actions" />
      </colgroup>
      <thead>
        <tr>
          <th scope="col">Variable</th>
          <th scope="col">Value</th>
          <th scope="col">
            <span className="vt-visually-hidden">Actions</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {/* One keyed list, so the empty row's inputs survive becoming a variable's row. */}
        {[
          ...variables.map((variable) => (
            <VariableRow
              key={variable.id}
              variable={variable}
              disabled={disabled}
              onKey={(key) => change(variable.id, { key })}
              onValue={(value) => change(variable.id, { value })}
              onToggleSecret={() => change(variable.id, { secret: !variable.secret })}
              onRemove={() => remove(variable.id)}
            />
          )),
          <VariableRow
            key={pendingId}
            variable={{ id: pendingId, key: "", value: "", secret: false }}
            empty
            disabled={disabled}
            onKey={(key) => append({ key })}
            onValue={(value) => append({ value })}
          />,
        ]}
      </tbody>
    </table>
  );
}

interface VariableRowProps {
  variable: EnvironmentVariable;
  /** The trailing empty row: no buttons, and typing creates the variable. */
  empty?: boolean;
  disabled: boolean;
  onKey: (key: string) => void;
  onValue: (value: string) => void;
  onToggleSecret?: () => void;
  onRemove?: () => void;
}

function VariableRow({
  variable,
  empty = false,
  disabled,
  onKey,
  onValue,
  onToggleSecret,
  onRemove,
}: VariableRowProps) {
  const buttonsOff = disabled || empty;
  return (
    <tr className={cx("vt-vars__row", empty && "vt-vars__row--empty")}>
      <td>
        <input
          className="vt-vars__input vt-mono"
          placeholder="name"
          value={variable.key}
          disabled={disabled}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => onKey(event.target.value)}
        />
      </td>
      <td>
        <input
          className="vt-vars__input vt-mono"
          placeholder="value"
          type={variable.secret ? "password" : "text"}
          value={variable.value}
          disabled={disabled}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => onValue(event.target.value)}
        />
      </td>
      <td className="vt-vars__actions">
        <div className={cx("vt-vars__buttons", empty && "vt-vars__buttons--hidden")} aria-hidden={empty || undefined}>
          <IconButton
            size="xs"
            label={variable.secret ? "Mark as not secret" : "Mark as secret"}
            icon={variable.secret ? <Lock size={13} /> : <LockOpen size={13} />}
            active={variable.secret}
            disabled={buttonsOff}
            tabIndex={empty ? -1 : undefined}
            onClick={onToggleSecret}
          />
          <IconButton
            size="xs"
            label="Remove variable"
            icon={<Trash2 size={13} />}
            className="vt-vars__remove"
            disabled={buttonsOff}
            tabIndex={empty ? -1 : undefined}
            onClick={onRemove}
          />
        </div>
      </td>
    </tr>
  );
}
