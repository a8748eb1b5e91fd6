// Environments and their variables, and how a script's environment changes
// are stored. The rules are in store/logic/environments.ts.

import * as decide from "../logic/environments";
import type { Slice } from "../store";
import type { Environment } from "../types";
import { applyOutcome, runner } from "./apply";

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

export const createEnvironmentSlice: Slice<EnvironmentActions> = (set, get) => {
  const run = runner(set, get);
  return {
    setActiveEnvironment: (environmentId) => run((state) => decide.setActiveEnvironment(state, environmentId)),
    addEnvironment: () => run((state) => decide.addEnvironment(state)),
    openEnvironmentEditor: (environmentId) => run((state) => decide.openEnvironmentEditor(state, environmentId)),
    updateEnvironment: (environmentId, fields) =>
      run((state) => decide.updateEnvironment(state, environmentId, fields)),
    deleteEnvironment: (environmentId) => run((state) => decide.deleteEnvironment(state, environmentId)),
    applyEnvironmentChanges: (values, unset) => {
      const { outcome, requestScoped } = decide.applyEnvironmentChanges(get(), values, unset);
      applyOutcome(set, get, outcome);
      return requestScoped;
    },
  };
};
