// What a store action decides, as a value: the state keys to replace and what
// to tell the user. The decisions in this folder are pure functions of the
// state and the action's input; the slices apply their outcomes (one `set`,
// then the toast), so the rules can be tested without a store.

import { newId } from "../../request/model";
import type { StoreData } from "../state";
import type { ToastTone } from "../types";

export interface Notice {
  message: string;
  tone: ToastTone;
}

export interface Outcome {
  /** The keys to replace; absent when nothing changes, so no subscriber is woken. */
  patch?: Partial<StoreData>;
  /** A toast to show after the update. */
  notice?: Notice;
}

/** Nothing changes and nothing is said: an id that names nothing, a no-op. */
export const UNCHANGED: Outcome = Object.freeze({});

/** Makes a new id with a prefix; `newId` in the store, a counter in tests. */
export type IdMaker = (prefix: string) => string;

export const makeId: IdMaker = newId;

export function changed(patch: Partial<StoreData>, notice?: Notice): Outcome {
  return notice === undefined ? { patch } : { patch, notice };
}

export function viewOnlyMessage(workspaceName: string): string {
  return `You have view-only access to "${workspaceName}"`;
}

/** Whether the open workspace may be changed. */
export function canEdit(state: Pick<StoreData, "activeWorkspace">): boolean {
  return state.activeWorkspace.role !== "viewer";
}

/** A guarded action's refusal on a view-only workspace: no change, the view-only toast. */
export function viewOnlyRefusal(state: Pick<StoreData, "activeWorkspace">): Outcome {
  return { notice: { message: viewOnlyMessage(state.activeWorkspace.name), tone: "info" } };
}
