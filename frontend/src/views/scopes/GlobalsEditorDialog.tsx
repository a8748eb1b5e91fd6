import type { EnvironmentVariable } from "../../store";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { VariablesTable } from "../environments/VariablesTable";
import { closeGlobalsEditor, useScopeDialogs } from "./scopeDialogs";
import "./scopes.css";

/** The workspace's globals: variables every request sees, below collections and environments. */
export function GlobalsEditorDialog() {
  const open = useScopeDialogs((state) => state.globalsOpen);
  const globals = useStore((state) => state.globals);
  const viewOnly = useStore((state) => state.activeWorkspace.role === "viewer");
  const updateGlobals = useStore((state) => state.updateGlobals);

  return (
    <Dialog
      open={open}
      title={viewOnly ? "Globals (view only)" : "Globals"}
      width={720}
      onClose={closeGlobalsEditor}
      footer={
        <Button size="sm" variant="primary" onClick={closeGlobalsEditor}>
          Done
        </Button>
      }
    >
      <div className="vt-env-editor">
        <p className="vt-scope__hint">
          Globals apply to every request of the workspace; any collection, folder or environment variable of the same
          name wins. Scripts change them with <code>pm.globals</code>.
        </p>
        <VariablesTable
          variables={globals}
          disabled={viewOnly}
          onChange={(variables: EnvironmentVariable[]) => updateGlobals(variables)}
        />
      </div>
    </Dialog>
  );
}
