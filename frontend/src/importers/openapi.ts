// OpenAPI and Swagger definitions in the workspace: the backend's neutral
// `Spec` record becomes a collection (folders by tag), one environment per
// server and an API definition entry; a re-sync lays a fresh conversion over
// the existing collection while keeping the user's edits. Pure: ids come from
// `newId`, time is passed in, the store applies the results.

import {
  defaultAuth,
  defaultBody,
  makeKeyValue,
  makeRequestDraft,
  newId,
  type HttpMethod,
  type KeyValueRow,
  type RequestAuth,
  type RequestBody,
} from "../request/model";
import type { ApiDefinition, Environment, EnvironmentVariable, Tab } from "../store/types";
import { makeSavedExample } from "../examples/examples";
import { uniqueName, type Collection, type FolderNode, type RequestNode, type TreeNode } from "../tree/tree";

// ---------------------------------------------------------------------------
// The backend's record. Lists may arrive as null; readers treat that as empty.

export interface Param {
  name: string;
  value: string;
  description: string;
  required: boolean;
}

export interface Body {
  mode: "json" | "urlencoded" | "form-data" | "raw";
  text: string;
  fields: Param[] | null;
}

export interface Auth {
  type: "bearer" | "basic" | "apikey";
  name: string;
  in: string;
}

/** A server URL variable with a choice of values; the URL holds it as "{{name}}". */
export interface ServerVariable {
  name: string;
  default: string;
  enum: string[] | null;
  description: string;
}

export interface Server {
  url: string;
  description: string;
  variables?: ServerVariable[] | null;
}

/** A response example of an operation. */
export interface ResponseExample {
  name: string;
  status: number;
  contentType: string;
  body: string;
}

export interface Operation {
  key: string;
  method: string;
  path: string;
  name: string;
  tag: string;
  description: string;
  deprecated: boolean;
  query: Param[] | null;
  headers: Param[] | null;
  pathParams: Param[] | null;
  body: Body | null;
  auth: Auth | null;
  /** A webhook: a request the API sends to the subscriber; `path` is its name. */
  webhook?: boolean;
  examples?: ResponseExample[] | null;
}

export interface Spec {
  title: string;
  version: string;
  specVersion: string;
  sourcePath: string;
  servers: Server[] | null;
  tags: string[] | null;
  operations: Operation[] | null;
}

/** The backend's answer to an import, as far as a re-sync reads it. */
export interface ImportResult {
  kind: string;
  path?: string;
  content?: string;
  openapi?: Spec | null;
}

/** What one conversion adds to the workspace. */
export interface OpenApiImport {
  collection: Collection;
  environments: Environment[];
  api: ApiDefinition;
}

const IMPORTED_METHODS: readonly HttpMethod[] = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"];
const MAX_ENVIRONMENTS = 5;
/** Environments for servers with a choice of values: one per value, this many at most in all. */
const MAX_CHOICE_ENVIRONMENTS = 10;
/** The folder webhooks go into; their requests are sent to the subscriber's address. */
export const WEBHOOKS_FOLDER = "Webhooks";
const WEBHOOK_URL = "{{webhookUrl}}";
const SECRET_VARIABLES = new Set(["bearerToken", "password", "apiKey"]);

function list<T>(value: readonly T[] | null | undefined): readonly T[] {
  return Array.isArray(value) ? value : [];
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// ---------------------------------------------------------------------------
// Collection

function importedMethod(method: unknown): HttpMethod | undefined {
  const upper = text(method).toUpperCase();
  return (IMPORTED_METHODS as readonly string[]).includes(upper) ? (upper as HttpMethod) : undefined;
}

/** The segments of a tag: "pets / cats" nests a folder "cats" in a folder "pets". */
function tagSegments(tag: unknown): string[] {
  return text(tag)
    .split("/")
    .map((segment) => segment.trim())
    .filter((segment) => segment !== "");
}

function row(param: Param): KeyValueRow {
  const value = text(param?.value);
  return makeKeyValue(text(param?.name), value, text(param?.description), param?.required === true || value !== "");
}

function requestAuth(auth: Auth | null): RequestAuth {
  const base = defaultAuth();
  switch (auth?.type) {
    case "bearer":
      return { ...base, type: "bearer", bearerToken: "{{bearerToken}}" };
    case "basic":
      return { ...base, type: "basic", basicUsername: "{{username}}", basicPassword: "{{password}}" };
    case "apikey":
      return {
        ...base,
        type: "apikey",
        apiKeyName: text(auth.name),
        apiKeyValue: "{{apiKey}}",
        apiKeyLocation: auth.in === "query" ? "query" : "header",
      };
    default:
      return base;
  }
}

function requestBody(body: Body | null): RequestBody {
  const base = defaultBody();
  switch (body?.mode) {
    case "json":
      return { ...base, type: "json", json: text(body.text) };
    case "urlencoded":
      return { ...base, type: "urlencoded", urlencoded: list(body.fields).map(row) };
    case "form-data":
      return { ...base, type: "form-data", formData: list(body.fields).map(row) };
    case "raw":
      return { ...base, type: "raw", raw: text(body.text) };
    default:
      return base;
  }
}

/** "/pets/{petId}" → "{{baseUrl}}/pets/{{petId}}": path parameters become variables. */
export function operationUrl(path: string): string {
  return `{{baseUrl}}${path.replace(/\{([^{}]+)\}/g, "{{$1}}")}`;
}

function operationRequest(op: Operation, method: HttpMethod): RequestNode {
  const name = text(op.name) + (op.deprecated === true ? " (deprecated)" : "");
  const node: RequestNode = {
    kind: "request",
    id: newId("req"),
    name,
    ...makeRequestDraft({
      method,
      url: op.webhook === true ? WEBHOOK_URL : operationUrl(text(op.path)),
      params: list(op.query).map(row),
      headers: list(op.headers).map(row),
      auth: requestAuth(op.auth ?? null),
      body: requestBody(op.body ?? null),
    }),
    operationKey: text(op.key),
  };
  const description = text(op.description).trim();
  if (description !== "") node.description = description;
  const examples = list(op.examples)
    .filter((example) => example !== null && typeof example === "object")
    .map((example) =>
      makeSavedExample({
        name: text(example.name),
        status: typeof example.status === "number" ? example.status : 0,
        headers: text(example.contentType) !== "" ? [{ key: "Content-Type", value: text(example.contentType) }] : [],
        body: text(example.body),
      }),
    );
  if (examples.length > 0) node.examples = examples;
  return node;
}

/** A folder while the tree is being built: children are filled in place, then frozen. */
interface DraftFolder {
  id: string;
  name: string;
  folders: DraftFolder[];
  requests: RequestNode[];
}

/** Whether a folder holds a request, directly or further down. */
function holdsRequest(folder: DraftFolder): boolean {
  return folder.requests.length > 0 || folder.folders.some(holdsRequest);
}

function freeze(folders: DraftFolder[], requests: RequestNode[]): TreeNode[] {
  const kept: TreeNode[] = folders.filter(holdsRequest).map((folder): FolderNode => ({
    kind: "folder",
    id: folder.id,
    name: folder.name,
    children: freeze(folder.folders, folder.requests),
  }));
  return kept.concat(requests);
}

/**
 * The collection for a definition: folders from tags (declared tags first, in
 * their order), each operation a request in the folder of its tag, folders
 * without requests left out. `endpoints` counts the requests made.
 */
export function buildCollection(
  spec: Spec,
  existingNames: readonly string[],
): { collection: Collection; endpoints: number } {
  const top: DraftFolder = { id: "", name: "", folders: [], requests: [] };
  const byPath = new Map<string, DraftFolder>();

  const folderFor = (tag: unknown): DraftFolder | undefined => {
    let parent: DraftFolder | undefined;
    let path = "";
    for (const segment of tagSegments(tag)) {
      path += `/${segment}`;
      let folder = byPath.get(path);
      if (!folder) {
        folder = { id: newId("fld"), name: segment, folders: [], requests: [] };
        byPath.set(path, folder);
        (parent ?? top).folders.push(folder);
      }
      parent = folder;
    }
    return parent;
  };

  const operations = list(spec.operations);
  const paths = operations.filter((op) => op?.webhook !== true);
  for (const tag of list(spec.tags)) folderFor(tag);
  for (const op of paths) folderFor(op?.tag);

  let endpoints = 0;
  for (const op of paths) {
    const method = importedMethod(op?.method);
    if (!method) continue;
    (folderFor(op.tag) ?? top).requests.push(operationRequest(op, method));
    endpoints++;
  }
  // Webhooks in a folder of their own, after the folders of tags.
  const webhooks: DraftFolder = { id: newId("fld"), name: WEBHOOKS_FOLDER, folders: [], requests: [] };
  for (const op of operations) {
    const method = op?.webhook === true ? importedMethod(op.method) : undefined;
    if (!method) continue;
    webhooks.requests.push(operationRequest(op, method));
    endpoints++;
  }
  if (webhooks.requests.length > 0) top.folders.push(webhooks);

  const title = specTitle(spec);
  return {
    collection: {
      id: newId("col"),
      name: uniqueName(title, existingNames),
      children: freeze(top.folders, top.requests),
    },
    endpoints,
  };
}

function specTitle(spec: Spec): string {
  return text(spec.title) || "Imported API";
}

// ---------------------------------------------------------------------------
// Environments

/** The label of a server: its description, else the URL's host, else the URL, else "Server". */
function serverLabel(server: Server): string {
  const description = text(server.description);
  if (description !== "") return description;
  const url = text(server.url);
  try {
    const host = new URL(url).host;
    if (host !== "") return host;
  } catch {
    // Not an absolute URL: the text itself names the server.
  }
  return url !== "" ? url : "Server";
}

/** The variables the requests refer to, each key once (first value wins), `baseUrl` first. */
function environmentVariables(spec: Spec, baseUrl: string): EnvironmentVariable[] {
  const values = new Map<string, string>([["baseUrl", baseUrl]]);
  const add = (key: string, value = "") => {
    if (key !== "" && !values.has(key)) values.set(key, value);
  };
  if (list(spec.operations).some((op) => op?.webhook === true)) add("webhookUrl");
  for (const op of list(spec.operations)) {
    for (const param of list(op?.pathParams)) add(text(param?.name), text(param?.value));
    switch (op?.auth?.type) {
      case "bearer":
        add("bearerToken");
        break;
      case "basic":
        add("username");
        add("password");
        break;
      case "apikey":
        add("apiKey");
        break;
    }
  }
  return [...values].map(([key, value]) => ({ id: newId("var"), key, value, secret: SECRET_VARIABLES.has(key) }));
}

/** One environment per server (at most five); without servers, one named after the title. */
export function buildEnvironments(spec: Spec): Environment[] {
  const title = specTitle(spec);
  let servers: Server[] = list(spec.servers)
    .filter((server) => server !== null && typeof server === "object")
    .slice(0, MAX_ENVIRONMENTS);
  if (servers.length === 0) servers = [{ url: "", description: "" }];
  const environments: Environment[] = [];
  for (const server of servers) {
    const url = text(server.url);
    const name = servers.length > 1 || url !== "" ? `${title} · ${serverLabel(server)}` : title;
    const choices = serverChoices(server);
    if (choices.length === 0) {
      environments.push({ id: newId("env"), name, variables: environmentVariables(spec, url) });
      continue;
    }
    // A server whose URL offers a choice (a region, a version) gives one
    // environment per value of its first such variable; the others take their
    // defaults. Every choice is also a variable of the environment.
    const [first, ...rest] = choices;
    for (const value of first.values) {
      if (environments.length >= MAX_CHOICE_ENVIRONMENTS) break;
      const picked = [
        { name: first.name, value },
        ...rest.map((choice) => ({ name: choice.name, value: choice.fallback })),
      ];
      let baseUrl = url;
      for (const { name: key, value: chosen } of picked) baseUrl = baseUrl.split(`{{${key}}}`).join(chosen);
      const variables = environmentVariables(spec, baseUrl);
      for (const { name: key, value: chosen } of picked) {
        if (!variables.some((variable) => variable.key === key)) {
          variables.splice(1, 0, { id: newId("var"), key, value: chosen, secret: false });
        }
      }
      // Named after the address it reaches; the value is added when that does not show it.
      const label = serverLabel({ ...server, url: baseUrl });
      environments.push({
        id: newId("env"),
        name: `${title} · ${label}${label.includes(value) ? "" : ` · ${value}`}`,
        variables,
      });
    }
  }
  return environments;
}

interface ServerChoice {
  name: string;
  values: string[];
  fallback: string;
}

function serverChoices(server: Server): ServerChoice[] {
  const choices: ServerChoice[] = [];
  for (const variable of list(server.variables)) {
    const values = list(variable?.enum).filter((value): value is string => typeof value === "string");
    const name = text(variable?.name);
    if (name === "" || values.length === 0 || !text(server.url).includes(`{{${name}}}`)) continue;
    const fallback = values.includes(text(variable.default)) ? text(variable.default) : values[0];
    // The default first: the first environment made becomes the active one.
    choices.push({ name, values: [fallback, ...values.filter((value) => value !== fallback)], fallback });
  }
  return choices;
}

// ---------------------------------------------------------------------------
// The whole import

/** The API definition entry for a conversion made at `now`. */
export function buildApiDefinition(spec: Spec, collectionId: string, endpoints: number, now: number): ApiDefinition {
  return {
    id: newId("api"),
    name: specTitle(spec),
    version: text(spec.version) || "—",
    spec: text(spec.specVersion),
    endpoints,
    collectionId,
    sourcePath: text(spec.sourcePath),
    importedAt: now,
  };
}

/** Converts a definition: the new collection (named uniquely), its environments and its entry. */
export function convertOpenApi(spec: Spec, existingCollectionNames: readonly string[], now: number): OpenApiImport {
  const { collection, endpoints } = buildCollection(spec, existingCollectionNames);
  return {
    collection,
    environments: buildEnvironments(spec),
    api: buildApiDefinition(spec, collection.id, endpoints, now),
  };
}

/**
 * The entry an import of `sourcePath` should re-sync instead of adding a
 * second copy: one with that path whose collection still exists.
 */
export function findResyncTarget(
  apis: readonly ApiDefinition[],
  collections: readonly Collection[],
  sourcePath: string,
): ApiDefinition | undefined {
  return apis.find(
    (api) => api.sourcePath === sourcePath && collections.some((collection) => collection.id === api.collectionId),
  );
}

/** The definition of a re-sync's import result; anything else means the file changed kind. */
export function specForResync(result: ImportResult | null | undefined, sourcePath: string): Spec {
  if (!result || result.kind !== "openapi" || !result.openapi) {
    throw new Error(`${sourcePath} is no longer an OpenAPI definition`);
  }
  return result.openapi;
}

// ---------------------------------------------------------------------------
// Re-sync

function keyOf(node: TreeNode): string | undefined {
  return node.kind === "request" && typeof node.operationKey === "string" && node.operationKey !== ""
    ? node.operationKey
    : undefined;
}

/** Generated requests by operation key, depth first; where a key repeats, the last one counts. */
function indexByKey(nodes: readonly TreeNode[], index = new Map<string, RequestNode>()): Map<string, RequestNode> {
  for (const node of nodes) {
    if (node.kind === "folder") indexByKey(list(node.children), index);
    else {
      const key = keyOf(node);
      if (key !== undefined) index.set(key, node);
    }
  }
  return index;
}

function everyKeyed(nodes: readonly TreeNode[], out: RequestNode[] = []): RequestNode[] {
  for (const node of nodes) {
    if (node.kind === "folder") everyKeyed(list(node.children), out);
    else if (keyOf(node) !== undefined) out.push(node);
  }
  return out;
}

function containsKeyed(node: FolderNode): boolean {
  return list(node.children).some((child) =>
    child.kind === "folder" ? containsKeyed(child) : keyOf(child) !== undefined,
  );
}

/**
 * A folder of the user's without generated requests. It survives if anything
 * is left in it, or if it never held a generated request (an empty folder the
 * user made stays).
 */
function pruned(folder: FolderNode): FolderNode | undefined {
  const children: TreeNode[] = [];
  for (const child of list(folder.children)) {
    if (child.kind === "folder") {
      const kept = pruned(child);
      if (kept) children.push(kept);
    } else if (keyOf(child) === undefined) children.push(child);
  }
  if (children.length === 0 && containsKeyed(folder)) return undefined;
  return { ...folder, children };
}

function mergeLevel(
  fresh: readonly TreeNode[],
  existing: readonly TreeNode[],
  kept: Map<string, RequestNode>,
  placed: Set<string>,
): TreeNode[] {
  const result: TreeNode[] = [];
  const matched = new Set<TreeNode>();
  for (const node of fresh) {
    if (node.kind === "request") {
      const key = keyOf(node);
      const old = key !== undefined && !placed.has(key) ? kept.get(key) : undefined;
      // An existing request stands in once, even if the definition repeated the key.
      if (old) placed.add(key!);
      result.push(old ?? node);
      continue;
    }
    const twin = existing.find(
      (old): old is FolderNode => old.kind === "folder" && old.name === node.name && !matched.has(old),
    );
    if (twin) matched.add(twin);
    result.push({
      ...node,
      id: twin ? twin.id : node.id,
      children: mergeLevel(node.children, twin ? list(twin.children) : [], kept, placed),
    });
  }
  for (const old of existing) {
    if (old.kind === "request") {
      if (keyOf(old) === undefined) result.push(old);
    } else if (!matched.has(old)) {
      const kept = pruned(old);
      if (kept) result.push(kept);
    }
  }
  return result;
}

export interface ResyncMerge {
  collection: Collection;
  added: number;
  removed: number;
  /** Ids of the generated requests that left the tree; their tabs become unsaved requests. */
  removedIds: string[];
}

/**
 * Lays a fresh conversion over the existing collection. The tree follows the
 * definition; generated requests keep the user's edits (matched by operation
 * key) but return to the place the definition gives them; the user's own
 * requests and folders stay at their level after the generated nodes; folders
 * that only held vanished operations disappear.
 */
export function mergeResync(existing: Collection, fresh: Collection): ResyncMerge {
  const oldChildren = list(existing.children);
  const kept = indexByKey(oldChildren);
  const freshKeys = indexByKey(list(fresh.children));
  let added = 0;
  for (const key of freshKeys.keys()) if (!kept.has(key)) added++;
  // Every generated request not carried into the new tree counts as removed,
  // including a second request that carried an already indexed key.
  const removedIds = everyKeyed(oldChildren)
    .filter((node) => {
      const key = keyOf(node)!;
      return !freshKeys.has(key) || kept.get(key) !== node;
    })
    .map((node) => node.id);
  return {
    collection: { ...existing, children: mergeLevel(list(fresh.children), oldChildren, kept, new Set()) },
    added,
    removed: removedIds.length,
    removedIds,
  };
}

/** "2 added, 1 removed", or "no changes" when both are 0. */
export function resyncSummary(added: number, removed: number): string {
  return added === 0 && removed === 0 ? "no changes" : `${added} added, ${removed} removed`;
}

/** The slices of the store a re-sync reads and replaces. */
export interface ResyncState {
  collections: Collection[];
  apis: ApiDefinition[];
  tabs: Tab[];
  expanded: Record<string, boolean>;
}

export interface ResyncOutcome extends ResyncState {
  /** The success notice: "Re-synced \"${title}\" · ${summary}". */
  message: string;
}

/**
 * The store's next slices after re-syncing the entry `entryId` from `spec`, or
 * undefined when the entry is gone. The fresh build takes the bare title; a
 * collection deleted meanwhile comes back under the entry's collection id.
 */
export function applyResync(state: ResyncState, entryId: string, spec: Spec, now: number): ResyncOutcome | undefined {
  const entry = state.apis.find((api) => api.id === entryId);
  if (!entry) return undefined;
  const { collection: fresh, endpoints } = buildCollection(spec, []);
  const index = state.collections.findIndex((collection) => collection.id === entry.collectionId);

  let collections: Collection[];
  let added: number;
  let removedIds: string[] = [];
  if (index >= 0) {
    const merge = mergeResync(state.collections[index], fresh);
    collections = state.collections.slice();
    collections[index] = merge.collection;
    added = merge.added;
    removedIds = merge.removedIds;
  } else {
    collections = [...state.collections, { ...fresh, id: entry.collectionId }];
    added = endpoints;
  }

  const removed = new Set(removedIds);
  const tabs =
    removed.size === 0
      ? state.tabs
      : state.tabs.map((tab) =>
          tab.requestId !== null && removed.has(tab.requestId) ? { ...tab, requestId: null, dirty: true } : tab,
        );
  const title = specTitle(spec);
  const apis = state.apis.map((api) =>
    api.id === entryId
      ? {
          ...api,
          name: title,
          version: text(spec.version) || "—",
          spec: text(spec.specVersion),
          endpoints,
          importedAt: now,
        }
      : api,
  );
  return {
    collections,
    apis,
    tabs,
    expanded: { ...state.expanded, [entry.collectionId]: true },
    message: `Re-synced "${title}" · ${resyncSummary(added, removedIds.length)}`,
  };
}
