// Environments and their variables, and how a script's environment changes
// are stored.

import { newId } from "../../request/model";
import { uniqueName } from "../../tree/tree";
import type { StoreData } from "../state";
import type { Slice } from "../store";
import type { Environment, EnvironmentVariable } from "../types";

export interface EnvironmentActions {
  setActiveEnvironment(environmentId: string | null): void;
  addEnvironment(): void;
  openEnvironmentEditor(environmentId: string | null): void;
  updateEnvironment(environmentId: string, fields: Partial<Pick<Environment, "name" | "variables">>): void;
  deleteEnvironment(environmentId: string): void;
  /**
   * Stores a script's environment changes in the active environment. With
   * none active nothing is stored and the set values come back, to be used
   * as request-scoped variables; otherwise an empty map comes back.
   */
  applyEnvironmentChanges(set: Record<string, string>, unset: readonly string[]): Record<string, string>;
}

export const createEnvironmentSlice: Slice<EnvironmentActions> = (set, get) => ({
  setActiveEnvironment: (environmentId) => {
    if (environmentId !== null && !get().environments.some((env) => env.id === environmentId)) return;
    set({ activeEnvironmentId: environmentId });
  },

  addEnvironment: () => {
    if (!get().canEdit()) return;
    const { environments } = get();
    const environment: Environment = {
      id: newId("env"),
      name: uniqueName(
        "New Environment",
        environments.map((env) => env.name),
      ),
      variables: [{ id: newId("var"), key: "baseUrl", value: "", secret: false }],
    };
    set({
      environments: [...environments, environment],
      activeEnvironmentId: environment.id,
      editingEnvironmentId: environment.id,
    });
  },

  openEnvironmentEditor: (environmentId) => {
    if (environmentId !== null && !get().environments.some((env) => env.id === environmentId)) return;
    set({ editingEnvironmentId: environmentId });
  },

  updateEnvironment: (environmentId, fields) => {
    const { environments } = get();
    const index = environments.findIndex((env) => env.id === environmentId);
    if (index === -1 || !get().canEdit(true)) return;
    const next = environments.slice();
    const changes: Partial<Environment> = {};
    if (fields.name !== undefined) changes.name = fields.name;
    if (fields.variables !== undefined) changes.variables = fields.variables;
    next[index] = { ...environments[index], ...changes };
    set({ environments: next });
  },

  deleteEnvironment: (environmentId) => {
    const { environments, activeEnvironmentId, editingEnvironmentId } = get();
    const environment = environments.find((env) => env.id === environmentId);
    if (!environment || !get().canEdit()) return;
    const update: Partial<StoreData> = { environments: environments.filter((env) => env.id !== environmentId) };
    if (activeEnvironmentId === environmentId) update.activeEnvironmentId = null;
    if (editingEnvironmentId === environmentId) update.editingEnvironmentId = null;
    set(update);
    if (environment.name !== "") get().notify(`Deleted "${environment.name}"`, "info");
  },

  applyEnvironmentChanges: (changes, unset) => {
    const setKeys = Object.keys(changes);
    if (setKeys.length === 0 && unset.length === 0) return {};
    const { environments, activeEnvironmentId } = get();
    const index = environments.findIndex((env) => env.id === activeEnvironmentId);
    if (index === -1) return { ...changes };
    const environment = environments[index];
    const removed = new Set(unset);
    const has = (key: string) => Object.prototype.hasOwnProperty.call(changes, key);
    let changed = false;
    const variables: EnvironmentVariable[] = [];
    for (const variable of environment.variables) {
      if (removed.has(variable.key)) {
        changed = true;
        continue;
      }
      if (has(variable.key) && changes[variable.key] !== variable.value) {
        variables.push({ ...variable, value: changes[variable.key] });
        changed = true;
      } else {
        variables.push(variable);
      }
    }
    const present = new Set(variables.map((variable) => variable.key));
    for (const key of setKeys) {
      if (present.has(key)) continue;
      variables.push({ id: newId("var"), key, value: changes[key], secret: false });
      changed = true;
    }
    // Setting a value it already has leaves the environment identical, so nothing is saved.
    if (changed) {
      const next = environments.slice();
      next[index] = { ...environment, variables };
      set({ environments: next });
    }
    return {};
  },
});
