// Runs one phase's scripts in scope order (collection, folders, request) as one
// script run: each sees the request and local variables the previous left, the
// first error ends the phase, and the outputs add up. The caller's `run` folds
// each step's variable changes into its scopes before the next step starts.

import type { ScriptOutput, ScriptRequest } from "../script/types";
import type { ChainScript } from "./resolve";

export interface ChainStart {
  request: ScriptRequest;
  variables: Record<string, string>;
}

export type ChainStep = (code: string, state: ChainStart) => Promise<ScriptOutput>;

function merged<T>(a: Record<string, T> | undefined, b: Record<string, T> | undefined): Record<string, T> | undefined {
  return a === undefined && b === undefined ? undefined : { ...a, ...b };
}

function unsetAfter(set: Record<string, string> | undefined, unset: string[] | undefined, next?: string[]) {
  const names = new Set([...(unset ?? []).filter((name) => !(set && name in set)), ...(next ?? [])]);
  return [...names];
}

/** The phase's outputs as one: tests and logs in order, the last request and variables, the first error. */
export async function runScriptChain(scripts: readonly ChainScript[], start: ChainStart, run: ChainStep) {
  let total: ScriptOutput = {
    error: null,
    tests: [],
    logs: [],
    environmentSet: {},
    environmentUnset: [],
    variables: start.variables,
    request: start.request,
  };
  for (const script of scripts) {
    const output = await run(script.code, { request: total.request, variables: total.variables });
    const environmentSet = { ...total.environmentSet, ...output.environmentSet };
    for (const name of output.environmentUnset) delete environmentSet[name];
    total = {
      ...total,
      error: output.error,
      tests: [...total.tests, ...output.tests],
      logs: [...total.logs, ...output.logs],
      environmentSet,
      environmentUnset: unsetAfter(output.environmentSet, total.environmentUnset, output.environmentUnset),
      variables: output.variables,
      request: output.request,
      globalsSet: merged(total.globalsSet, output.globalsSet),
      globalsUnset: output.globalsUnset ?? total.globalsUnset,
      collectionVariablesSet: merged(total.collectionVariablesSet, output.collectionVariablesSet),
      collectionVariablesUnset: output.collectionVariablesUnset ?? total.collectionVariablesUnset,
    };
    if (output.visualization !== undefined) total.visualization = output.visualization;
    if (output.nextRequest !== undefined) total.nextRequest = output.nextRequest;
    if (output.skipRequest) total.skipRequest = true;
    if (output.error !== null || output.skipRequest) break;
  }
  return total;
}
