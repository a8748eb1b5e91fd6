import { useId, useState } from "react";
import { Check, Trash2 } from "lucide-react";
import { type Environment, type EnvironmentVariable } from "../../store";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { VariablesTable } from "./VariablesTable";
import "./environments.css";

/** The editor of the environment named by `editingEnvironmentId`; closing clears it. */
export function EnvironmentEditorDialog() {
  const environment = useStore((state) =>
    state.editingEnvironmentId === null
      ? undefined
      : state.environments.find((env) => env.id === state.editingEnvironmentId),
  );
  const openEnvironmentEditor = useStore((state) => state.openEnvironmentEditor);

  return (
    <Dialog
      open={environment !== undefined}
      title={<EditorTitle />}
      width={720}
      onClose={() => openEnvironmentEditor(null)}
      footer={environment ? <EditorFooter environment={environment} /> : null}
    >
      {environment ? <EditorBody environment={environment} /> : null}
    </Dialog>
  );
}

function useViewOnly(): boolean {
  return useStore((state) => state.activeWorkspace.role === "viewer");
}

function EditorTitle() {
  return <>{useViewOnly() ? "Environment (view only)" : "Edit environment"}</>;
}

function EditorBody({ environment }: { environment: Environment }) {
  const viewOnly = useViewOnly();
  const updateEnvironment = useStore((state) => state.updateEnvironment);
  const nameId = useId();
  const id = environment.id;

  return (
    <div className="vt-env-editor">
      <label className="vt-env-editor__label" htmlFor={nameId}>
        Name
      </label>
      <input
        id={nameId}
        className="vt-input"
        value={environment.name}
        readOnly={viewOnly}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => updateEnvironment(id, { name: event.target.value })}
      />
      <div className="vt-env-editor__variables-heading">
        <span className="vt-env-editor__label">Variables</span>
        <span className="vt-env-editor__hint">
          Use in requests as <code>{"{{name}}"}</code>
        </span>
      </div>
      <VariablesTable
        // A fresh table (and prepared row id) per environment.
        key={id}
        variables={environment.variables}
        disabled={viewOnly}
        onChange={(variables: EnvironmentVariable[]) => updateEnvironment(id, { variables })}
      />
      <p className="vt-env-editor__note">
        Changes are saved automatically. Secret values are hidden on screen but stored on this device as plain text.
      </p>
    </div>
  );
}

function EditorFooter({ environment }: { environment: Environment }) {
  const viewOnly = useViewOnly();
  const isActive = useStore((state) => state.activeEnvironmentId === environment.id);
  const setActiveEnvironment = useStore((state) => state.setActiveEnvironment);
  const deleteEnvironment = useStore((state) => state.deleteEnvironment);
  const openEnvironmentEditor = useStore((state) => state.openEnvironmentEditor);
  // Armed for one environment only, so opening another starts disarmed.
  const [armedFor, setArmedFor] = useState<string | null>(null);
  const armed = armedFor === environment.id;

  return (
    <>
      {viewOnly ? null : (
        <Button
          size="sm"
          variant={armed ? "primary" : "ghost"}
          danger
          icon={<Trash2 size={14} />}
          onClick={() => {
            if (armed) {
              setArmedFor(null);
              deleteEnvironment(environment.id);
            } else {
              setArmedFor(environment.id);
            }
          }}
        >
          {armed ? "Click again to delete" : "Delete environment"}
        </Button>
      )}
      <span className="vt-env-editor__spacer" />
      {isActive ? (
        <span className="vt-env-editor__active">
          <Check size={14} aria-hidden="true" />
          Active environment
        </span>
      ) : (
        <Button size="sm" onClick={() => setActiveEnvironment(environment.id)}>
          Set as active
        </Button>
      )}
      <Button size="sm" variant="primary" onClick={() => openEnvironmentEditor(null)}>
        Done
      </Button>
    </>
  );
}
