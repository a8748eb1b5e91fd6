// What `vantory run` reads, turned into a run: a workspace file of ours or a
// Postman v2.0/v2.1 collection, an environment and globals (Postman files or
// ours, or an environment of the workspace by name), and a data file. Pure:
// the host reads the files; errors are messages for the terminal.

import { convertPostmanCollection, convertPostmanEnvironment } from "../../importers/postman";
import { parseWorkspace } from "../../persistence/document";
import type { Environment } from "../../store/types";
import type { Collection, FolderNode } from "../../tree/tree";
import { dataFormatOf, parseDataFile } from "../data";
import { findRunTarget, type RunTarget } from "../plan";
import type { DataRow } from "../types";
import type { ScopeLevel } from "../../scopes/model";
import { rowValues } from "../../scopes/resolve";

export interface CliOptions {
  file: string;
  folder: string | null;
  env: string | null;
  globals: string | null;
  iterations: number | null;
  data: string | null;
  delayMs: number;
  reporters: ("cli" | "json" | "junit")[];
  out: string;
  bail: boolean;
  insecure: boolean;
  timeoutMs: number;
}

/** Reads a file's text; throws an Error whose message names the file and the cause. */
export type ReadText = (path: string) => string;

export interface LoadedRun {
  target: RunTarget;
  parents: string[];
  /** The scopes above a folder target (its collection and folders), outermost first. */
  above: ScopeLevel[];
  environment: Record<string, string>;
  environmentName: string;
  globals: Record<string, string>;
  collectionVariables: Record<string, string>;
  data: DataRow[];
  /** Parts of a Postman collection that could not be brought over. */
  skipped: string[];
}

type Json = Record<string, unknown>;

function parseJson(text: string, path: string): unknown {
  try {
    return JSON.parse(text.replace(/^\uFEFF/, ""));
  } catch (error) {
    throw new Error(`${path}: not valid JSON: ${error instanceof Error ? error.message : String(error)}`, {
      cause: error,
    });
  }
}

const isObject = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function variableMap(environment: Pick<Environment, "variables"> | null | undefined): Record<string, string> {
  const map: Record<string, string> = {};
  for (const variable of environment?.variables ?? []) map[variable.key] = variable.value;
  return map;
}

/** A Postman environment or globals file, or an environment record of ours. */
function readEnvironment(text: string, path: string): Environment {
  const value = parseJson(text, path);
  if (!isObject(value)) throw new Error(`${path}: not an environment file`);
  if (Array.isArray(value.values)) return convertPostmanEnvironment(JSON.stringify(value), []);
  if (Array.isArray(value.variables)) {
    const variables = value.variables
      .filter((v): v is Json => isObject(v) && typeof v.key === "string" && v.key !== "")
      .map((v, index) => ({
        id: `var_${index}`,
        key: String(v.key),
        value: v.value == null ? "" : String(v.value),
        secret: v.secret === true,
      }));
    return {
      id: typeof value.id === "string" ? value.id : "env_file",
      name: typeof value.name === "string" ? value.name : path,
      variables,
    };
  }
  throw new Error(`${path}: not an environment file (no "values" or "variables" list)`);
}

/** A collection as a folder of a whole-workspace run, keeping its scope as a collection's. */
function asFolder(collection: Collection): FolderNode & { runAsCollection: boolean } {
  return { ...collection, kind: "folder", runAsCollection: true };
}

export function loadRun(options: CliOptions, read: ReadText): LoadedRun {
  const text = read(options.file);
  const document = parseJson(text, options.file);
  let collections: Collection[];
  let environments: Environment[] = [];
  let activeEnvironment: Environment | null = null;
  let workspaceGlobals: Record<string, string> | null = null;
  let skipped: string[] = [];
  let wholeName = "";

  if (isObject(document) && isObject(document.info) && Array.isArray(document.item)) {
    const imported = convertPostmanCollection(text.replace(/^\uFEFF/, ""), [], []);
    collections = [imported.collection];
    skipped = imported.skipped;
  } else if (isObject(document) && Array.isArray(document.collections)) {
    const parsed = parseWorkspace(text.replace(/^\uFEFF/, ""));
    if (!parsed) throw new Error(`${options.file}: not a readable workspace file`);
    collections = parsed.workspace.collections;
    environments = parsed.workspace.environments;
    activeEnvironment = environments.find((e) => e.id === parsed.workspace.activeEnvironmentId) ?? null;
    workspaceGlobals = variableMap({ variables: parsed.workspace.globals ?? [] });
    wholeName = "Workspace";
  } else if (isObject(document) && isObject(document.info) && Array.isArray(document.requests)) {
    throw new Error(`${options.file}: Postman v1 collections are not supported; export the collection as v2.1`);
  } else if (isObject(document) && typeof document.name === "string" && Array.isArray(document.children)) {
    collections = [document as unknown as Collection];
  } else {
    throw new Error(`${options.file}: not a Postman collection (v2.0 or v2.1) or a Vantory workspace file`);
  }

  let target: RunTarget;
  let parents: string[] = [];
  let above: ScopeLevel[] = [];
  if (options.folder !== null) {
    const found = findRunTarget(collections, options.folder);
    if (!found) throw new Error(`no collection or folder named "${options.folder}" in ${options.file}`);
    target = found.target;
    parents = found.parents;
    above = found.above;
  } else if (collections.length === 1) {
    target = collections[0];
  } else {
    // A workspace runs all its collections, each as a folder of one run.
    target = { id: "workspace", name: wholeName || options.file, children: collections.map(asFolder) };
  }

  let environment = activeEnvironment;
  if (options.env !== null) {
    const named = environments.find((e) => e.name === options.env || e.id === options.env);
    environment = named ?? readEnvironment(read(options.env), options.env);
  }
  // The workspace's own globals, unless a globals file is named.
  const globals =
    options.globals === null
      ? (workspaceGlobals ?? {})
      : variableMap(readEnvironment(read(options.globals), options.globals));
  const collection = above.find((level) => level.kind === "collection");
  const collectionVariables = collection
    ? rowValues(collection.fields.variables)
    : "kind" in target
      ? {}
      : rowValues((target as Collection).variables);

  let data: DataRow[] = [];
  if (options.data !== null) {
    const dataText = read(options.data);
    try {
      data = parseDataFile(dataText, dataFormatOf(options.data, dataText));
    } catch (error) {
      throw new Error(`${options.data}: ${error instanceof Error ? error.message : String(error)}`, { cause: error });
    }
  }

  return {
    target,
    parents,
    above,
    environment: variableMap(environment),
    environmentName: environment?.name ?? "",
    globals,
    collectionVariables,
    data,
    skipped,
  };
}
