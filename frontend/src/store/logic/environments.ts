// The decisions of the environment actions, and how a script's environment
// changes are stored.

import { uniqueName } from "../../tree/tree";
import type { StoreData } from "../state";
import type { Environment, EnvironmentVariable } from "../types";
import { UNCHANGED, canEdit, changed, makeId, viewOnlyRefusal, type IdMaker, type Outcome } from "./outcome";

export const NEW_ENVIRONMENT = "New Environment";

type EnvironmentState = Pick<StoreData, "environments" | "activeEnvironmentId" | "editingEnvironmentId">;
type GuardedState = EnvironmentState & Pick<StoreData, "activeWorkspace">;

const known = (state: Pick<StoreData, "environments">, id: string | null) =>
  id === null || state.environments.some((env) => env.id === id);

export function setActiveEnvironment(state: Pick<StoreData, "environments">, environmentId: string | null): Outcome {
  return known(state, environmentId) ? changed({ activeEnvironmentId: environmentId }) : UNCHANGED;
}

export function openEnvironmentEditor(state: Pick<StoreData, "environments">, environmentId: string | null): Outcome {
  return known(state, environmentId) ? changed({ editingEnvironmentId: environmentId }) : UNCHANGED;
}

/** A new environment with one empty `baseUrl` variable; it becomes active and opens in the editor. */
export function addEnvironment(state: GuardedState, ids: IdMaker = makeId): Outcome {
  if (!canEdit(state)) return viewOnlyRefusal(state);
  const environment: Environment = {
    id: ids("env"),
    name: uniqueName(
      NEW_ENVIRONMENT,
      state.environments.map((env) => env.name),
    ),
    variables: [{ id: ids("var"), key: "baseUrl", value: "", secret: false }],
  };
  return changed({
    environments: [...state.environments, environment],
    activeEnvironmentId: environment.id,
    editingEnvironmentId: environment.id,
  });
}

/** Lays the name and variables over the environment; a viewer is refused silently. */
export function updateEnvironment(
  state: GuardedState,
  environmentId: string,
  fields: Partial<Pick<Environment, "name" | "variables">>,
): Outcome {
  const { environments } = state;
  const index = environments.findIndex((env) => env.id === environmentId);
  if (index === -1 || !canEdit(state)) return UNCHANGED;
  const next = environments.slice();
  const changes: Partial<Environment> = {};
  if (fields.name !== undefined) changes.name = fields.name;
  if (fields.variables !== undefined) changes.variables = fields.variables;
  next[index] = { ...environments[index], ...changes };
  return changed({ environments: next });
}

/** Removes the environment and whatever named it; a named one is announced. */
export function deleteEnvironment(state: GuardedState, environmentId: string): Outcome {
  const environment = state.environments.find((env) => env.id === environmentId);
  if (!environment) return UNCHANGED;
  if (!canEdit(state)) return viewOnlyRefusal(state);
  const patch: Partial<StoreData> = { environments: state.environments.filter((env) => env.id !== environmentId) };
  if (state.activeEnvironmentId === environmentId) patch.activeEnvironmentId = null;
  if (state.editingEnvironmentId === environmentId) patch.editingEnvironmentId = null;
  return changed(
    patch,
    environment.name === "" ? undefined : { message: `Deleted "${environment.name}"`, tone: "info" },
  );
}

export interface EnvironmentChanges {
  outcome: Outcome;
  /** The set values when no environment is active (request-scoped variables); otherwise empty. */
  requestScoped: Record<string, string>;
}

/**
 * A script's environment changes stored in the active environment: unset keys
 * removed, set keys given their value (keeping id and `secret`), new keys
 * appended in the map's order. With no environment active nothing is stored.
 */
export function applyEnvironmentChanges(
  state: Pick<StoreData, "environments" | "activeEnvironmentId">,
  values: Record<string, string>,
  unset: readonly string[],
  ids: IdMaker = makeId,
): EnvironmentChanges {
  const setKeys = Object.keys(values);
  if (setKeys.length === 0 && unset.length === 0) return { outcome: UNCHANGED, requestScoped: {} };
  const { environments, activeEnvironmentId } = state;
  const index = environments.findIndex((env) => env.id === activeEnvironmentId);
  if (index === -1) return { outcome: UNCHANGED, requestScoped: { ...values } };
  const environment = environments[index];
  const removed = new Set(unset);
  const has = (key: string) => Object.prototype.hasOwnProperty.call(values, key);
  let differs = false;
  const variables: EnvironmentVariable[] = [];
  for (const variable of environment.variables) {
    if (removed.has(variable.key)) {
      differs = true;
      continue;
    }
    if (has(variable.key) && values[variable.key] !== variable.value) {
      variables.push({ ...variable, value: values[variable.key] });
      differs = true;
    } else {
      variables.push(variable);
    }
  }
  const present = new Set(variables.map((variable) => variable.key));
  for (const key of setKeys) {
    if (present.has(key)) continue;
    variables.push({ id: ids("var"), key, value: values[key], secret: false });
    differs = true;
  }
  // Setting a value it already has leaves the environment identical, so nothing is saved.
  if (!differs) return { outcome: UNCHANGED, requestScoped: {} };
  const next = environments.slice();
  next[index] = { ...environment, variables };
  return { outcome: changed({ environments: next }), requestScoped: {} };
}
