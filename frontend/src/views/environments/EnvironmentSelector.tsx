import { Download, Pencil, Plus } from "lucide-react";
import { type Environment } from "../../store";
import { useStore } from "../../store/store";
import { DropdownMenu, type MenuEntry } from "../../ui/DropdownMenu";
import { IconButton } from "../../ui/Button";
import { cx } from "../../ui/cx";
import { environmentLabel } from "./labels";
import "./environments.css";

const NO_ENVIRONMENT = "No Environment";

/** The active environment's picker at the top of the info panel, with its edit / new button. */
export function EnvironmentSelector() {
  const environments = useStore((state) => state.environments);
  const activeId = useStore((state) => state.activeEnvironmentId);
  const setActiveEnvironment = useStore((state) => state.setActiveEnvironment);
  const openEnvironmentEditor = useStore((state) => state.openEnvironmentEditor);
  const addEnvironment = useStore((state) => state.addEnvironment);
  const exportEnvironment = useStore((state) => state.exportEnvironment);

  const active: Environment | undefined = environments.find((env) => env.id === activeId);
  const activeName = active ? environmentLabel(active) : NO_ENVIRONMENT;

  const entries: MenuEntry[] = environments.map((env) => ({
    id: env.id,
    label: environmentLabel(env),
    mark: <span className="vt-env-dot vt-env-dot--on vt-env-dot--small" aria-hidden="true" />,
    checked: env.id === activeId,
    onSelect: () => setActiveEnvironment(env.id),
  }));
  if (environments.length > 0) entries.push({ kind: "separator" });
  entries.push({ id: "none", label: NO_ENVIRONMENT, checked: !active, onSelect: () => setActiveEnvironment(null) });
  entries.push({ kind: "separator" });
  if (active) {
    entries.push({
      id: "edit",
      label: `Edit "${environmentLabel(active)}"`,
      icon: <Pencil size={14} />,
      onSelect: () => openEnvironmentEditor(active.id),
    });
    entries.push({
      id: "export",
      label: `Export "${environmentLabel(active)}"…`,
      icon: <Download size={14} />,
      onSelect: () => void exportEnvironment(active.id),
    });
  }
  entries.push({ id: "new", label: "New environment", icon: <Plus size={14} />, onSelect: addEnvironment });

  return (
    <div className="vt-env-selector">
      <DropdownMenu
        label="Environments"
        selectable
        matchTriggerWidth
        entries={entries}
        trigger={(props, open) => (
          <button
            {...props}
            type="button"
            aria-label={`Environment: ${activeName}`}
            className={cx("vt-env-selector__trigger", open && "vt-env-selector__trigger--open")}
          >
            <span className={cx("vt-env-dot", active && "vt-env-dot--on")} aria-hidden="true" />
            <span className={cx("vt-env-selector__name", !active && "vt-env-selector__name--none")}>{activeName}</span>
          </button>
        )}
      />
      {active ? (
        <IconButton
          label={`Edit ${environmentLabel(active)}`}
          icon={<Pencil size={15} />}
          size="md"
          bordered
          onClick={() => openEnvironmentEditor(active.id)}
        />
      ) : (
        <IconButton label="New environment" icon={<Plus size={16} />} size="md" bordered onClick={addEnvironment} />
      )}
    </div>
  );
}
