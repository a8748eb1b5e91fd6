// A one-line field that shows its {{name}} references: a mirror behind the
// transparent-backed input marks each reference (resolved in the accent
// colour, unresolved in the danger colour); hovering one shows its value and
// scope and lets the user set it where it comes from (the active environment
// when no scope has it); typing "{{" offers the names in scope. A masked field
// masks its mirror the same way, so the marks stay under their dots.

import { useMemo, useRef, useState, type InputHTMLAttributes, type KeyboardEvent } from "react";
import {
  applyCompletion,
  completeNames,
  completionContext,
  splitReferences,
  variablesByName,
  type ScopedVariable,
} from "../../request/variableRefs";
import { selectActiveEnvironment } from "../../store/selectors";
import { useStore } from "../../store/store";
import { scopeLabel, setVariableValue, unresolvedTarget, useScopedVariables } from "./scopedVariables";
import "./variables.css";

interface Hovered {
  name: string;
  variable: ScopedVariable | null;
  left: number;
}

export interface VariableInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> {
  value: string;
  onValueChange: (value: string) => void;
  /** Shows dots instead of the text, as a password field does. */
  masked?: boolean;
}

export function VariableInput({ value, onValueChange, className, onKeyDown, masked, ...rest }: VariableInputProps) {
  const variables = useScopedVariables();
  const byName = useMemo(() => variablesByName(variables), [variables]);
  const parts = useMemo(() => splitReferences(value, byName), [value, byName]);
  const hasRefs = parts.length > 1 || parts[0]?.kind === "ref";
  const input = useRef<HTMLInputElement>(null);
  const mirror = useRef<HTMLDivElement>(null);
  const [hovered, setHovered] = useState<Hovered | null>(null);
  const [draftValue, setDraftValue] = useState("");
  const [caret, setCaret] = useState<number | null>(null);
  const [choice, setChoice] = useState(0);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const activeEnvironmentId = useStore((state) => state.activeEnvironmentId);
  const activeEnvironmentName = useStore((state) => selectActiveEnvironment(state)?.name ?? null);
  const setTarget = unresolvedTarget(activeEnvironmentId, activeEnvironmentName);
  const context = caret === null ? null : completionContext(value, caret);
  const options = context ? completeNames(context.prefix, variables, 8) : [];

  const syncScroll = () => {
    if (mirror.current && input.current) mirror.current.scrollLeft = input.current.scrollLeft;
  };
  const trackCaret = () => setCaret(input.current?.selectionStart ?? null);

  const complete = (name: string) => {
    if (!context || caret === null) return;
    const next = applyCompletion(value, caret, context, name);
    onValueChange(next.text);
    setCaret(null);
    requestAnimationFrame(() => input.current?.setSelectionRange(next.caret, next.caret));
  };

  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (options.length > 0 && !event.nativeEvent.isComposing) {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        const step = event.key === "ArrowDown" ? 1 : options.length - 1;
        setChoice((c) => (c + step) % options.length);
        return;
      }
      if (event.key === "Enter" || event.key === "Tab") {
        event.preventDefault();
        complete(options[Math.min(choice, options.length - 1)].key);
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        setCaret(null);
        return;
      }
    }
    onKeyDown?.(event);
  };

  // The reference under the pointer, found from the mirror's marks (the input covers them).
  const pointerMove = (x: number, y: number) => {
    if (!hasRefs || !mirror.current) return;
    for (const mark of mirror.current.querySelectorAll<HTMLElement>("[data-ref]")) {
      const box = mark.getBoundingClientRect();
      if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) {
        const name = mark.dataset.ref ?? "";
        if (hovered?.name !== name) {
          const variable = byName.get(name) ?? null;
          const host = mirror.current.getBoundingClientRect();
          setHovered({ name, variable, left: box.left - host.left });
          setDraftValue(variable?.value ?? "");
        }
        clearTimeout(hideTimer.current);
        return;
      }
    }
    scheduleHide();
  };
  const scheduleHide = () => {
    clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setHovered(null), 250);
  };

  return (
    <div className={`vt-varfield ${className ?? ""}`}>
      {hasRefs ? (
        <div
          ref={mirror}
          className={masked ? "vt-varfield__mirror vt-varfield__mirror--masked" : "vt-varfield__mirror"}
          aria-hidden="true"
        >
          {parts.map((part) =>
            part.kind === "text" ? (
              <span key={part.start}>{part.text}</span>
            ) : (
              <span
                key={part.start}
                data-ref={part.name}
                className={part.variable ? "vt-varfield__ref" : "vt-varfield__ref vt-varfield__ref--missing"}
              >
                {part.text}
              </span>
            ),
          )}
        </div>
      ) : null}
      <input
        {...rest}
        ref={input}
        type={masked ? "password" : "text"}
        className="vt-varfield__input"
        value={value}
        onChange={(event) => {
          onValueChange(event.target.value);
          setCaret(event.target.selectionStart);
          setChoice(0);
        }}
        onKeyDown={keyDown}
        onKeyUp={() => {
          syncScroll();
        }}
        onClick={trackCaret}
        onScroll={syncScroll}
        onBlur={() => setTimeout(() => setCaret(null), 150)}
        onMouseMove={(event) => pointerMove(event.clientX, event.clientY)}
        onMouseLeave={scheduleHide}
      />
      {options.length > 0 ? (
        <ul className="vt-varfield__complete" role="listbox" aria-label="Variables">
          {options.map((option, index) => (
            <li
              key={option.key}
              role="option"
              aria-selected={index === choice}
              className="vt-varfield__option"
              onMouseDown={(event) => {
                event.preventDefault();
                complete(option.key);
              }}
            >
              <span className="vt-mono">{option.key}</span>
              <span className="vt-varfield__scope">{option.scope}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {hovered ? (
        <div
          className="vt-varfield__hover"
          role="dialog"
          aria-label={`Variable ${hovered.name}`}
          style={{ left: Math.max(0, hovered.left) }}
          onMouseEnter={() => clearTimeout(hideTimer.current)}
          onMouseLeave={scheduleHide}
        >
          <div className="vt-varfield__hover-name vt-mono">{hovered.name}</div>
          {hovered.variable ? (
            <>
              <div className="vt-varfield__hover-value vt-mono">
                {hovered.variable.secret ? "••••••" : hovered.variable.value || "(empty)"}
              </div>
              <div className="vt-varfield__scope">{hovered.variable.scope}</div>
            </>
          ) : (
            <>
              <div className="vt-varfield__hover-missing">Not defined in any scope</div>
              <div className="vt-varfield__scope">Set adds it to {scopeLabel(setTarget)}</div>
            </>
          )}
          <form
            className="vt-varfield__set"
            onSubmit={(event) => {
              event.preventDefault();
              setVariableValue(hovered.variable?.source ?? setTarget, hovered.name, draftValue);
              setHovered(null);
            }}
          >
            <input
              className="vt-input vt-mono"
              aria-label={`Value of ${hovered.name}`}
              value={draftValue}
              onChange={(event) => setDraftValue(event.target.value)}
            />
            <button type="submit" className="vt-varfield__set-button">
              Set
            </button>
          </form>
        </div>
      ) : null}
    </div>
  );
}
