// Collection and folder scopes and the globals. The rules are in
// store/logic/scopes.ts; resolution at send time is in scopes/.

import type { ScopeFields } from "../../scopes/model";
import * as decide from "../logic/scopes";
import type { Slice } from "../store";
import type { EnvironmentVariable } from "../types";
import { runner } from "./apply";

export interface ScopeActions {
  updateScope(id: string, fields: Partial<ScopeFields>): void;
  updateGlobals(globals: EnvironmentVariable[]): void;
  applyGlobalsChanges(set: Record<string, string> | undefined, unset: readonly string[] | undefined): void;
  applyCollectionVariableChanges(
    collectionId: string,
    set: Record<string, string> | undefined,
    unset: readonly string[] | undefined,
  ): void;
}

export const createScopeSlice: Slice<ScopeActions> = (set, get) => {
  const run = runner(set, get);
  return {
    updateScope: (id, fields) => run((state) => decide.updateScope(state, id, fields)),
    updateGlobals: (globals) => run((state) => decide.updateGlobals(state, globals)),
    applyGlobalsChanges: (values, unset) =>
      run((state) => decide.applyGlobalsChanges(state, values ?? {}, unset ?? [])),
    applyCollectionVariableChanges: (collectionId, values, unset) =>
      run((state) => decide.applyCollectionVariableChanges(state, collectionId, values ?? {}, unset ?? [])),
  };
};
