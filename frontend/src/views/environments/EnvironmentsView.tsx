import { Plus } from "lucide-react";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { ViewHeader } from "../../ui/ViewHeader";
import { cx } from "../../ui/cx";
import { openGlobalsEditor } from "../scopes/scopeDialogs";
import { environmentLabel, variableCountLabel } from "./labels";
import "./environments.css";

/** The sidebar's list of environments: the circle picks the active one, the row opens the editor. */
export function EnvironmentsView() {
  const environments = useStore((state) => state.environments);
  const activeId = useStore((state) => state.activeEnvironmentId);
  const setActiveEnvironment = useStore((state) => state.setActiveEnvironment);
  const openEnvironmentEditor = useStore((state) => state.openEnvironmentEditor);
  const addEnvironment = useStore((state) => state.addEnvironment);
  const globalsCount = useStore((state) => state.globals.length);

  return (
    <section className="vt-envs" aria-label="Environments">
      <ViewHeader
        title="Environments"
        actions={
          <Button size="sm" variant="ghost" icon={<Plus size={14} />} onClick={addEnvironment}>
            New
          </Button>
        }
      />
      {environments.length === 0 ? (
        <p className="vt-envs__empty">No environments yet. Create one to store values like base URLs and tokens.</p>
      ) : (
        <ul className="vt-envs__list">
          {environments.map((env) => {
            const isActive = env.id === activeId;
            const label = environmentLabel(env);
            return (
              <li key={env.id} className={cx("vt-envs__row", isActive && "vt-envs__row--active")}>
                <button
                  type="button"
                  role="radio"
                  aria-checked={isActive}
                  aria-label={isActive ? `${label} is active` : `Use ${label}`}
                  title={isActive ? "Active environment" : "Use this environment"}
                  className="vt-envs__radio"
                  onClick={() => setActiveEnvironment(isActive ? null : env.id)}
                >
                  <span className="vt-envs__radio-dot" aria-hidden="true" />
                </button>
                <button type="button" className="vt-envs__open" onClick={() => openEnvironmentEditor(env.id)}>
                  <span className={cx("vt-envs__name", env.name === "" && "vt-envs__name--untitled")}>{label}</span>
                  <span className="vt-envs__count">{variableCountLabel(env.variables.length)}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <div className="vt-envs__row vt-envs__row--globals">
        <span className="vt-envs__radio" aria-hidden="true" />
        <button type="button" className="vt-envs__open" onClick={openGlobalsEditor}>
          <span className="vt-envs__name">Globals</span>
          <span className="vt-envs__count">{variableCountLabel(globalsCount)}</span>
        </button>
      </div>
      <p className="vt-envs__hint">
        Select the circle to make an environment active; click the name to edit its variables. Use them in requests as{" "}
        <code>{"{{name}}"}</code>.
      </p>
    </section>
  );
}
