// Narrow selectors for views and for other modules' actions. Each returns a
// value already in the state (or a shared constant), never a fresh object, so
// a component selecting it redraws only when that value changes.

import { canEdit } from "./logic/outcome";
import type { AppState } from "./store";
import type { Environment, EnvironmentVariable, Tab } from "./types";

const NO_VARIABLES: readonly EnvironmentVariable[] = Object.freeze([]);

export function selectActiveTab(state: Pick<AppState, "tabs" | "activeTabId">): Tab | undefined {
  return state.activeTabId === null ? undefined : state.tabs.find((tab) => tab.id === state.activeTabId);
}

export function selectActiveEnvironment(
  state: Pick<AppState, "environments" | "activeEnvironmentId">,
): Environment | undefined {
  return state.activeEnvironmentId === null
    ? undefined
    : state.environments.find((env) => env.id === state.activeEnvironmentId);
}

/** The variables requests are sent with: the active environment's, or none. */
export function selectActiveVariables(
  state: Pick<AppState, "environments" | "activeEnvironmentId">,
): readonly EnvironmentVariable[] {
  return selectActiveEnvironment(state)?.variables ?? NO_VARIABLES;
}

/** Whether the open workspace may be changed (the same rule as `canEdit`, without a toast). */
export function selectWritable(state: Pick<AppState, "activeWorkspace">): boolean {
  return canEdit(state);
}
