// A collection written as an OpenAPI 3.1 description: paths and servers from
// the request URLs, parameters from query rows, headers and path segments,
// bodies and saved examples, folders as tags, authorisation as security
// schemes. Requests that share a method and path are kept once (the first).

import type { KeyValueRow, RequestAuth } from "../request/model";
import type { Environment } from "../store/types";
import type { Collection, RequestNode, TreeNode } from "../tree/tree";

type JsonObject = Record<string, unknown>;

export interface OpenApiExport {
  /** The description as JSON text, indented by two spaces. */
  text: string;
  /** Requests left out, with why. */
  skipped: string[];
}

interface Target {
  server: string;
  path: string;
  pathParams: string[];
}

const REFERENCE = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;

/** Splits a request URL into its server and its path template ("{{id}}" and ":id" segments become "{id}"). */
export function splitTarget(url: string): Target {
  const noQuery = url.replace(/[?#].*$/, "");
  let server = "";
  let rest = noQuery;
  const leadingVariable = /^\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/.exec(rest);
  const absolute = /^[A-Za-z][A-Za-z0-9+.-]*:\/\/[^/]*/.exec(rest);
  if (leadingVariable) {
    server = `{${leadingVariable[1]}}`;
    rest = rest.slice(leadingVariable[0].length);
  } else if (absolute) {
    server = absolute[0].replace(REFERENCE, "{$1}");
    rest = rest.slice(absolute[0].length);
  }
  const pathParams: string[] = [];
  const segments = rest.split("/").map((segment) => {
    const colon = /^:([A-Za-z_][A-Za-z0-9_-]*)$/.exec(segment);
    const replaced = colon ? `{${colon[1]}}` : segment.replace(REFERENCE, "{$1}");
    for (const match of replaced.matchAll(/\{([^{}]+)\}/g))
      if (!pathParams.includes(match[1])) pathParams.push(match[1]);
    return replaced;
  });
  let path = segments.join("/");
  if (!path.startsWith("/")) path = `/${path}`;
  return { server, path, pathParams };
}

function parameters(rows: readonly KeyValueRow[], location: "query" | "header"): JsonObject[] {
  return rows
    .filter((row) => row.key !== "")
    .filter((row) => location !== "header" || !/^(content-type|authorization|accept)$/i.test(row.key))
    .map((row) => {
      const out: JsonObject = { name: row.key, in: location, schema: { type: "string" } };
      if (row.value !== "") out.example = row.value;
      if (row.description !== "") out.description = row.description;
      if (row.enabled) out.required = false;
      return out;
    });
}

function schemeOf(auth: RequestAuth): [string, JsonObject] | null {
  switch (auth.type) {
    case "bearer":
      return ["bearerAuth", { type: "http", scheme: "bearer" }];
    case "basic":
      return ["basicAuth", { type: "http", scheme: "basic" }];
    case "apikey": {
      const name = auth.apiKeyName || "X-API-Key";
      return [
        `apiKey_${auth.apiKeyLocation}_${name.replace(/[^A-Za-z0-9_.-]/g, "_")}`,
        { type: "apiKey", name, in: auth.apiKeyLocation },
      ];
    }
    default:
      return null;
  }
}

function requestBody(node: RequestNode): JsonObject | undefined {
  const form = (rows: readonly KeyValueRow[]) => {
    const properties: JsonObject = {};
    for (const row of rows.filter((r) => r.key !== ""))
      properties[row.key] = { type: "string", ...(row.value !== "" ? { example: row.value } : {}) };
    return { schema: { type: "object", properties } };
  };
  const contentType = node.headers.find((h) => h.enabled && h.key.toLowerCase() === "content-type")?.value;
  switch (node.body.type) {
    case "json": {
      let example: unknown = node.body.json;
      try {
        example = JSON.parse(node.body.json);
      } catch {
        // kept as text
      }
      return { content: { [contentType ?? "application/json"]: { example } } };
    }
    case "raw":
      return { content: { [contentType ?? "text/plain"]: { example: node.body.raw } } };
    case "urlencoded":
      return { content: { "application/x-www-form-urlencoded": form(node.body.urlencoded) } };
    case "form-data":
      return { content: { "multipart/form-data": form(node.body.formData) } };
    default:
      return undefined;
  }
}

function responses(node: RequestNode): JsonObject {
  const out: JsonObject = {};
  for (const example of node.examples ?? []) {
    if (example.bodyEncoding !== "text") continue;
    const code = example.status > 0 ? String(example.status) : "default";
    const response = (out[code] ??= { description: example.statusText || example.name || "Response" }) as JsonObject;
    const type = example.contentType.split(";")[0].trim() || "text/plain";
    const content = (response.content ??= {}) as JsonObject;
    const media = (content[type] ??= { examples: {} }) as { examples: JsonObject };
    let value: unknown = example.body;
    if (type.includes("json")) {
      try {
        value = JSON.parse(example.body);
      } catch {
        // kept as text
      }
    }
    let key = example.name || code;
    for (let n = 2; key in media.examples; n++) key = `${example.name || code} ${n}`;
    media.examples[key] = { summary: example.name, value };
  }
  if (Object.keys(out).length === 0) out.default = { description: "Response" };
  return out;
}

/**
 * The description of a collection. `environment`, when given, supplies the
 * values of server variables ("{{baseUrl}}" becomes a server "{baseUrl}" whose
 * default is the environment's value).
 */
export function exportOpenApi(collection: Collection, environment: Environment | null = null): OpenApiExport {
  const skipped: string[] = [];
  const paths: Record<string, JsonObject> = {};
  const servers = new Map<string, number>();
  const schemes: JsonObject = {};
  const tags: string[] = [];
  const operationIds = new Set<string>();
  const requestsOf = (nodes: readonly TreeNode[], trail: string[]): [RequestNode, string[]][] =>
    nodes.flatMap((node) =>
      node.kind === "folder"
        ? requestsOf(node.children, [...trail, node.name])
        : [[node, trail] as [RequestNode, string[]]],
    );

  for (const [node, trail] of requestsOf(collection.children, [])) {
    const target = splitTarget(node.url.trim());
    const method = node.method.toLowerCase();
    const item = (paths[target.path] ??= {});
    if (item[method]) {
      skipped.push(`${node.name}: ${node.method} ${target.path} is already described`);
      continue;
    }
    if (target.server !== "") servers.set(target.server, (servers.get(target.server) ?? 0) + 1);
    const operation: JsonObject = { summary: node.name };
    let id = node.name.replace(/[^A-Za-z0-9]+/g, "_").replace(/^_|_$/g, "") || `${method}_${target.path}`;
    for (let n = 2; operationIds.has(id); n++) id = `${id}_${n}`;
    operationIds.add(id);
    operation.operationId = id;
    if (trail.length > 0) {
      const tag = trail.join("/");
      operation.tags = [tag];
      if (!tags.includes(tag)) tags.push(tag);
    }
    if (node.description) operation.description = node.description;
    const params = [
      ...target.pathParams.map((name) => ({ name, in: "path", required: true, schema: { type: "string" } })),
      ...parameters(node.params, "query"),
      ...parameters(node.headers, "header"),
    ];
    if (params.length > 0) operation.parameters = params;
    const body = requestBody(node);
    if (body) operation.requestBody = body;
    operation.responses = responses(node);
    const scheme = schemeOf(node.auth);
    if (scheme) {
      schemes[scheme[0]] = scheme[1];
      operation.security = [{ [scheme[0]]: [] }];
    }
    if (target.server !== "") operation["x-server"] = target.server;
    item[method] = operation;
  }

  // The most used server is the document's; operations elsewhere name their own.
  const ordered = [...servers].sort((a, b) => b[1] - a[1]).map(([url]) => url);
  const values = new Map((environment?.variables ?? []).map((v) => [v.key, v.value]));
  const serverObject = (url: string): JsonObject => {
    const variables: JsonObject = {};
    for (const match of url.matchAll(/\{([^{}]+)\}/g)) variables[match[1]] = { default: values.get(match[1]) ?? "" };
    return Object.keys(variables).length > 0 ? { url, variables } : { url };
  };
  for (const item of Object.values(paths)) {
    for (const operation of Object.values(item) as JsonObject[]) {
      const own = operation["x-server"];
      delete operation["x-server"];
      if (typeof own === "string" && own !== ordered[0]) operation.servers = [serverObject(own)];
    }
  }
  const document: JsonObject = {
    openapi: "3.1.0",
    info: {
      title: collection.name,
      version: "1.0.0",
      ...(collection.description ? { description: collection.description } : {}),
    },
  };
  if (ordered.length > 0) document.servers = [serverObject(ordered[0])];
  if (tags.length > 0) document.tags = tags.map((name) => ({ name }));
  document.paths = paths;
  if (Object.keys(schemes).length > 0) document.components = { securitySchemes: schemes };
  return { text: JSON.stringify(document, null, 2), skipped };
}
