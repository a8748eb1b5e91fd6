// How a slice carries out a decision of store/logic: one update of the keys
// it replaces, then its toast.

import type { Outcome } from "../logic/outcome";
import type { GetState, SetState } from "../store";

export function applyOutcome(set: SetState, get: GetState, outcome: Outcome): void {
  if (outcome.patch !== undefined) set(outcome.patch);
  if (outcome.notice !== undefined) get().notify(outcome.notice.message, outcome.notice.tone);
}

/** A slice's `run`: applies what a decision on the current state gives. */
export function runner(set: SetState, get: GetState) {
  return (decide: (state: ReturnType<GetState>) => Outcome): void => applyOutcome(set, get, decide(get()));
}
