import type { Environment } from "../../store";

/** How an environment is named on screen: an empty name reads "Untitled environment". */
export function environmentLabel(environment: Pick<Environment, "name">): string {
  return environment.name === "" ? "Untitled environment" : environment.name;
}

export function variableCountLabel(count: number): string {
  return `${count} ${count === 1 ? "variable" : "variables"}`;
}
