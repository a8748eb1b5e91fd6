// The variables an editor field sees, from every scope a send resolves
// through (globals, environment, collection, folders; the nearest wins), and
// where setting one from its hover writes.

import { createContext, useContext, useMemo } from "react";
import type { KeyValueRow } from "../../request/model";
import { newId } from "../../request/model";
import type { ScopedVariable } from "../../request/variableRefs";
import { scopeChain, workspaceLayers, type VariableLayer, type VariableSource } from "../../scopes/resolve";
import { selectActiveTab } from "../../store/selectors";
import { useStore } from "../../store/store";
import type { EnvironmentVariable } from "../../store/types";

/**
 * The node whose scopes the fields inside resolve through: a collection or
 * folder for its scope editor. Without a provider, the active tab's request.
 */
export const VariableScopeContext = createContext<string | null | undefined>(undefined);

/** How a scope reads in the hover and the completion list. */
export function scopeLabel(source: VariableSource): string {
  switch (source.kind) {
    case "globals":
      return "Globals";
    case "environment":
      return `Environment: ${source.name}`;
    case "collection":
      return `Collection: ${source.name}`;
    case "folder":
      return `Folder: ${source.name}`;
  }
}

/** The layers' variables as the editors list them, widest first (a later one of a name wins). */
export function scopedVariables(layers: readonly VariableLayer[]): ScopedVariable[] {
  return layers.flatMap((layer) =>
    layer.rows.map((row) => ({
      key: row.key,
      value: row.value,
      secret: row.secret,
      scope: scopeLabel(layer.source),
      source: layer.source,
    })),
  );
}

/** The variables a field sees, with their scope. */
export function useScopedVariables(): ScopedVariable[] {
  const provided = useContext(VariableScopeContext);
  const activeRequestId = useStore((state) => selectActiveTab(state)?.requestId ?? null);
  const nodeId = provided === undefined ? activeRequestId : provided;
  const collections = useStore((state) => state.collections);
  const environments = useStore((state) => state.environments);
  const activeEnvironmentId = useStore((state) => state.activeEnvironmentId);
  const globals = useStore((state) => state.globals);
  return useMemo(
    () =>
      scopedVariables(workspaceLayers({ globals, environments, activeEnvironmentId }, scopeChain(collections, nodeId))),
    [collections, environments, activeEnvironmentId, globals, nodeId],
  );
}

/** Where "Set" writes a variable that no scope defines: the active environment, else the globals. */
export function unresolvedTarget(environmentId: string | null, environmentName: string | null): VariableSource {
  return environmentId !== null && environmentName !== null
    ? { kind: "environment", id: environmentId, name: environmentName }
    : { kind: "globals" };
}

function withValue<T extends { key: string; value: string }>(
  rows: readonly T[],
  name: string,
  value: string,
  add: () => T,
) {
  // The last row of a name is the one that resolves.
  const index = rows.findLastIndex((row) => row.key === name);
  return index === -1 ? [...rows, add()] : rows.map((row, i) => (i === index ? { ...row, value } : row));
}

function withEnabledValue(rows: readonly KeyValueRow[], name: string, value: string): KeyValueRow[] {
  const index = rows.findLastIndex((row) => row.key === name && row.enabled !== false);
  if (index !== -1) return rows.map((row, i) => (i === index ? { ...row, value } : row));
  return [...rows, { id: newId("var"), key: name, value, description: "", enabled: true }];
}

/** Sets a variable's value in the scope it comes from (`target`), adding it there when missing. */
export function setVariableValue(target: VariableSource, name: string, value: string): void {
  const state = useStore.getState();
  const addRow = (): EnvironmentVariable => ({ id: crypto.randomUUID(), key: name, value, secret: false });
  switch (target.kind) {
    case "globals":
      state.updateGlobals(withValue(state.globals, name, value, addRow));
      return;
    case "environment": {
      const env = state.environments.find((e) => e.id === target.id);
      if (env) state.updateEnvironment(env.id, { variables: withValue(env.variables, name, value, addRow) });
      return;
    }
    case "collection":
    case "folder": {
      const chain = scopeChain(state.collections, target.id);
      const level = chain.find((candidate) => candidate.id === target.id);
      if (level)
        state.updateScope(level.id, { variables: withEnabledValue(level.fields.variables ?? [], name, value) });
      return;
    }
  }
}
