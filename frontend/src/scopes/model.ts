// What a collection or folder holds for everything inside it: variables,
// authorization, headers and scripts. Every field is optional, so collections
// and folders of older workspace files read as having none of them.

import { defaultAuth, type KeyValueRow, type RequestAuth } from "../request/model";

export interface ScopeFields {
  /** Collection variables on a collection, folder variables on a folder; disabled rows do not count. */
  variables?: KeyValueRow[];
  /** Absent reads as "inherit" on a folder and "none" on a collection. */
  auth?: RequestAuth;
  /** Sent with every request inside, unless a nearer level or the request sets the same name. */
  headers?: KeyValueRow[];
  preRequestScript?: string;
  tests?: string;
}

export type ScopeKind = "collection" | "folder";

/** One collection or folder above a request, as resolution sees it. */
export interface ScopeLevel {
  id: string;
  name: string;
  kind: ScopeKind;
  fields: ScopeFields;
}

/** The authorization a level has: its own, or its kind's default when it has none. */
export function scopeAuth(level: Pick<ScopeLevel, "kind" | "fields">): RequestAuth {
  return level.fields.auth ?? { ...defaultAuth(), type: level.kind === "folder" ? "inherit" : "none" };
}

/** A level's scripts for a phase, blank when it has none. */
export function scopeScript(fields: ScopeFields, phase: "pre-request" | "tests"): string {
  return (phase === "pre-request" ? fields.preRequestScript : fields.tests) ?? "";
}

/** The scope fields of a collection or folder record, nothing else. */
export function scopeFieldsOf(node: ScopeFields): ScopeFields {
  const fields: ScopeFields = {};
  if (node.variables !== undefined) fields.variables = node.variables;
  if (node.auth !== undefined) fields.auth = node.auth;
  if (node.headers !== undefined) fields.headers = node.headers;
  if (node.preRequestScript !== undefined) fields.preRequestScript = node.preRequestScript;
  if (node.tests !== undefined) fields.tests = node.tests;
  return fields;
}

/** Whether a collection or folder has any scope field worth keeping. */
export function hasScope(fields: ScopeFields): boolean {
  return (
    (fields.variables?.length ?? 0) > 0 ||
    (fields.headers?.length ?? 0) > 0 ||
    fields.auth !== undefined ||
    (fields.preRequestScript ?? "").trim() !== "" ||
    (fields.tests ?? "").trim() !== ""
  );
}

const SCOPE_PANE = "scope-";

/** The id the editor pane of a collection or folder goes by where a tab id is expected. */
export function scopePaneId(nodeId: string): string {
  return SCOPE_PANE + nodeId;
}

/** The collection or folder id of a scope pane's id; null for a tab's id. */
export function scopeIdOfPane(paneId: string): string | null {
  return paneId.startsWith(SCOPE_PANE) ? paneId.slice(SCOPE_PANE.length) : null;
}
