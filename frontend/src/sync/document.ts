// The cloud form of a workspace (schema 1) and its way into and out of the
// local version 2 document. Pure: the sync engine reads the store and calls these.

import { WORKSPACE_VERSION, cleanCollections, cleanEnvironments, cleanRecords } from "../persistence/document";
import type { ApiDefinition, Environment, EnvironmentVariable, HistoryEntry, WorkspaceDocument } from "../store/types";
import type { Collection } from "../tree/tree";
import { normalizeCloudDocument, type CloudDocument } from "./merge";

export type WorkspaceCloudDocument = CloudDocument<
  Collection,
  Environment,
  HistoryEntry,
  ApiDefinition,
  EnvironmentVariable
>;

/** What the cloud document is built from: the store's shared lists. */
export interface CloudSource {
  collections: Collection[];
  environments: Environment[];
  history: HistoryEntry[];
  apis: ApiDefinition[];
  globals?: EnvironmentVariable[];
}

/** What stays on the device when a cloud document is applied. */
export interface LocalOnly {
  history: HistoryEntry[];
  activeEnvironmentId: string | null;
  expanded: Record<string, boolean>;
  /** Kept when the document has no globals (one written before they were shared). */
  globals?: EnvironmentVariable[];
}

/** The store's workspace in cloud form. A team workspace's history stays on the device; globals are shared. */
export function cloudDocumentFromState(state: CloudSource, personal: boolean): WorkspaceCloudDocument {
  return {
    schema: 1,
    collections: state.collections,
    environments: state.environments,
    history: personal ? state.history : [],
    apis: state.apis,
    globals: state.globals ?? [],
  };
}

/** Normalises a received value and types it as a workspace document. */
export function workspaceCloudDocument(value: unknown): WorkspaceCloudDocument {
  return normalizeCloudDocument(value) as WorkspaceCloudDocument;
}

/**
 * The local document to put into the store for a cloud document. Records that
 * could not be shown (a null among the collections, say) are left out, as when
 * a local file is read. The active environment survives if the document still
 * has it; the open/closed state is the device's own; a document without
 * globals leaves the device's.
 */
export function localDocumentFromCloud(doc: CloudDocument, current: LocalOnly, personal: boolean): WorkspaceDocument {
  const environments = cleanEnvironments(doc.environments);
  const active = current.activeEnvironmentId;
  return {
    version: WORKSPACE_VERSION,
    collections: cleanCollections(doc.collections),
    environments,
    activeEnvironmentId: active !== null && environments.some((env) => env.id === active) ? active : null,
    history: personal ? cleanRecords<HistoryEntry>(doc.history) : current.history,
    apis: cleanRecords<ApiDefinition>(doc.apis),
    expanded: current.expanded,
    ...(doc.globals !== undefined
      ? { globals: cleanRecords<EnvironmentVariable>(doc.globals) }
      : current.globals
        ? { globals: current.globals }
        : {}),
  };
}
