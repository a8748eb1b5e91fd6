// Insomnia exports turned into workspace records: format 4 (JSON or YAML, a
// flat list of resources linked by parent ids) and format 5 (YAML, a nested
// collection). The backend hands YAML over as JSON text.

import { defaultAuth, isHttpMethod, makeRequestDraft, newId, type RequestAuth } from "../request/model";
import type { Environment, EnvironmentVariable } from "../store/types";
import { uniqueName, type Collection, type FolderNode, type RequestNode, type TreeNode } from "../tree/tree";
import { parseJsonText } from "./postman";
import {
  asList,
  asObject,
  bodyFrom,
  counted,
  isObject,
  rowsOf,
  splitQuery,
  textOf,
  type CollectionImport,
  type JsonObject,
  type NamedValue,
} from "./common";

/** Insomnia writes "{{ _.name }}" (and "{{ name }}"); the workspace reads "{{name}}". */
export function insomniaTemplate(text: string): string {
  return text.replace(/\{\{\s*(?:_\.)?([A-Za-z0-9_\-.$]+)\s*\}\}/g, "{{$1}}");
}

function namedValues(list: unknown): NamedValue[] {
  return asList(list)
    .filter(isObject)
    .filter((entry) => entry.type !== "file")
    .map((entry) => ({
      name: insomniaTemplate(textOf(entry.name)),
      value: insomniaTemplate(textOf(entry.value)),
      enabled: entry.disabled !== true,
    }));
}

interface Walk {
  requestCount: number;
  droppedAuth: Map<string, number>;
  scripts: number;
  fileFields: number;
  otherKinds: Map<string, number>;
}

function authOf(raw: unknown, walk: Walk): RequestAuth {
  const auth = asObject(raw);
  const type = textOf(auth.type);
  if (auth.disabled === true || type === "" || type === "none") return defaultAuth();
  const t = (key: string) => insomniaTemplate(textOf(auth[key]));
  switch (type) {
    case "bearer":
      return { ...defaultAuth(), type: "bearer", bearerToken: t("token") };
    case "basic":
      return { ...defaultAuth(), type: "basic", basicUsername: t("username"), basicPassword: t("password") };
    case "apikey":
      return {
        ...defaultAuth(),
        type: "apikey",
        apiKeyName: t("key") || "X-API-Key",
        apiKeyValue: t("value"),
        apiKeyLocation: textOf(auth.addTo) === "queryParams" ? "query" : "header",
      };
    case "oauth2":
      if (t("accessToken") !== "") return { ...defaultAuth(), type: "bearer", bearerToken: t("accessToken") };
      break;
  }
  walk.droppedAuth.set(type, (walk.droppedAuth.get(type) ?? 0) + 1);
  return defaultAuth();
}

function requestNode(request: JsonObject, walk: Walk): RequestNode | null {
  const name = textOf(request.name).trim() || "Untitled";
  const method = textOf(request.method).toUpperCase() || "GET";
  if (!isHttpMethod(method)) {
    walk.otherKinds.set(`${method} request`, (walk.otherKinds.get(`${method} request`) ?? 0) + 1);
    return null;
  }
  const { url, params } = splitQuery(insomniaTemplate(textOf(request.url)));
  const body = asObject(request.body);
  const fields = Array.isArray(body.params) ? namedValues(body.params) : null;
  walk.fileFields += asList(body.params).filter((p) => isObject(p) && p.type === "file").length;
  const scripts = asObject(request.scripts);
  if (textOf(request.preRequestScript ?? scripts.preRequest).trim() !== "") walk.scripts += 1;
  if (textOf(request.afterResponseScript ?? scripts.afterResponse).trim() !== "") walk.scripts += 1;
  const node: RequestNode = {
    kind: "request",
    id: newId("req"),
    name,
    ...makeRequestDraft({
      method,
      url,
      params: [...rowsOf(params), ...rowsOf(namedValues(request.parameters))],
      headers: rowsOf(namedValues(request.headers)),
      auth: authOf(request.authentication, walk),
      body: bodyFrom(textOf(body.mimeType), insomniaTemplate(textOf(body.text)), fields),
    }),
  };
  const description = textOf(request.description).trim();
  if (description !== "") node.description = description;
  walk.requestCount += 1;
  return node;
}

function variablesOf(data: unknown): EnvironmentVariable[] {
  return Object.entries(asObject(data)).map(([key, value]) => ({
    id: newId("var"),
    key,
    value: insomniaTemplate(textOf(value)),
    secret: false,
  }));
}

/** The base environment with each sub-environment laid over it; the base alone when it has none. */
function environmentsOf(
  base: { name: string; data: unknown } | null,
  subs: { name: string; data: unknown }[],
  environmentNames: string[],
): Environment[] {
  const out: Environment[] = [];
  const make = (name: string, variables: EnvironmentVariable[]) => {
    const unique = uniqueName(name, environmentNames);
    environmentNames.push(unique);
    out.push({ id: newId("env"), name: unique, variables });
  };
  const baseVariables = base ? variablesOf(base.data) : [];
  if (subs.length === 0) {
    if (base && baseVariables.length > 0) make(base.name || "Base Environment", baseVariables);
    return out;
  }
  for (const sub of subs) {
    const own = variablesOf(sub.data);
    const keys = new Set(own.map((v) => v.key));
    make(sub.name || "Environment", [
      ...baseVariables.filter((v) => !keys.has(v.key)).map((v) => ({ ...v, id: newId("var") })),
      ...own,
    ]);
  }
  return out;
}

function skippedOf(walk: Walk): string[] {
  const skipped: string[] = [];
  for (const [type, count] of walk.droppedAuth) skipped.push(`${type} authorization on ${counted(count, "request")}`);
  for (const [kind, count] of walk.otherKinds) skipped.push(counted(count, kind));
  if (walk.fileFields > 0) skipped.push(counted(walk.fileFields, "file field"));
  if (walk.scripts > 0) skipped.push(`${counted(walk.scripts, "script")} (Insomnia's script interface differs)`);
  return skipped;
}

const newWalk = (): Walk => ({
  requestCount: 0,
  droppedAuth: new Map(),
  scripts: 0,
  fileFields: 0,
  otherKinds: new Map(),
});

// ---- format 4: resources linked by parentId --------------------------------

function convertV4(
  document: JsonObject,
  collectionNames: readonly string[],
  environmentNames: readonly string[],
): CollectionImport {
  const resources = asList(document.resources).filter(isObject);
  const childrenOf = new Map<string, JsonObject[]>();
  for (const resource of resources) {
    const parent = textOf(resource.parentId);
    childrenOf.set(parent, [...(childrenOf.get(parent) ?? []), resource]);
  }
  const byOrder = (a: JsonObject, b: JsonObject) =>
    (typeof a.metaSortKey === "number" ? a.metaSortKey : 0) - (typeof b.metaSortKey === "number" ? b.metaSortKey : 0);
  const walk = newWalk();
  const build = (parentId: string): TreeNode[] => {
    const nodes: TreeNode[] = [];
    for (const resource of [...(childrenOf.get(parentId) ?? [])].sort(byOrder)) {
      const type = textOf(resource._type);
      if (type === "request_group") {
        const folder: FolderNode = {
          kind: "folder",
          id: newId("fld"),
          name: textOf(resource.name).trim() || "Untitled",
          children: build(textOf(resource._id)),
        };
        nodes.push(folder);
      } else if (type === "request") {
        const node = requestNode(resource, walk);
        if (node) nodes.push(node);
      } else if (type === "grpc_request" || type === "websocket_request") {
        const kind = type === "grpc_request" ? "gRPC request" : "WebSocket request";
        walk.otherKinds.set(kind, (walk.otherKinds.get(kind) ?? 0) + 1);
      }
    }
    return nodes;
  };
  const workspaces = resources.filter((r) => r._type === "workspace");
  const workspace = workspaces[0];
  const workspaceId = workspace ? textOf(workspace._id) : "";
  // Requests of every workspace of the export, the first workspace's name on the collection.
  const children = workspaces.length > 0 ? workspaces.flatMap((w) => build(textOf(w._id))) : build("__WORKSPACE_ID__");
  const name = (workspace ? textOf(workspace.name).trim() : "") || "Insomnia import";
  const collection: Collection = { id: newId("col"), name: uniqueName(name, collectionNames), children };

  const environments = resources.filter((r) => r._type === "environment");
  const base = environments.find((e) => textOf(e.parentId) === workspaceId || textOf(e.parentId).startsWith("wrk_"));
  const subs = base ? environments.filter((e) => textOf(e.parentId) === textOf(base._id)) : [];
  return {
    collection,
    environments: environmentsOf(
      base ? { name: textOf(base.name), data: base.data } : null,
      subs.map((e) => ({ name: textOf(e.name), data: e.data })),
      [...environmentNames],
    ),
    requestCount: walk.requestCount,
    skipped: skippedOf(walk),
  };
}

// ---- format 5: a nested collection ----------------------------------------

function convertV5(
  document: JsonObject,
  collectionNames: readonly string[],
  environmentNames: readonly string[],
): CollectionImport {
  const walk = newWalk();
  const build = (items: unknown): TreeNode[] => {
    const nodes: TreeNode[] = [];
    for (const item of asList(items).filter(isObject)) {
      if (Array.isArray(item.children)) {
        nodes.push({
          kind: "folder",
          id: newId("fld"),
          name: textOf(item.name).trim() || "Untitled",
          children: build(item.children),
        });
      } else if ("url" in item || "method" in item) {
        const node = requestNode(item, walk);
        if (node) nodes.push(node);
      }
    }
    return nodes;
  };
  const name = textOf(document.name).trim() || "Insomnia import";
  const collection: Collection = {
    id: newId("col"),
    name: uniqueName(name, collectionNames),
    children: build(document.collection),
  };
  const env = asObject(document.environments);
  return {
    collection,
    environments: environmentsOf(
      isObject(document.environments) ? { name: textOf(env.name), data: env.data } : null,
      asList(env.subEnvironments)
        .filter(isObject)
        .map((e) => ({ name: textOf(e.name), data: e.data })),
      [...environmentNames],
    ),
    requestCount: walk.requestCount,
    skipped: skippedOf(walk),
  };
}

/** Converts an Insomnia export (format 4 or 5). Throws the parser's error on text that is not JSON. */
export function convertInsomnia(
  text: string,
  collectionNames: readonly string[],
  environmentNames: readonly string[],
): CollectionImport {
  const document = asObject(parseJsonText(text));
  if (textOf(document.type).startsWith("collection.insomnia.rest/")) {
    return convertV5(document, collectionNames, environmentNames);
  }
  return convertV4(document, collectionNames, environmentNames);
}
