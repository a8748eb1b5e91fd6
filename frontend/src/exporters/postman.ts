// Collections and environments written as Postman files (collection format
// v2.1, environment export), so that Postman and the tools that read its
// format take them in. Pure: records in, JSON text out.

import type { SavedExample } from "../examples/examples";
import { newId, type KeyValueRow, type RequestAuth, type RequestBody } from "../request/model";
import type { Environment } from "../store/types";
import type { Collection, RequestNode, TreeNode } from "../tree/tree";

export const POSTMAN_SCHEMA = "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

type JsonObject = Record<string, unknown>;

function rows(list: readonly KeyValueRow[]): JsonObject[] {
  return list
    .filter((row) => row.key !== "")
    .map((row) => {
      const out: JsonObject = { key: row.key, value: row.value };
      if (!row.enabled) out.disabled = true;
      if (row.description !== "") out.description = row.description;
      return out;
    });
}

/**
 * A URL text as Postman's URL object: the parts its library reads (it does not
 * read `raw` back from an object), with `{{name}}` references left as they are.
 */
export function postmanUrl(url: string, params: readonly KeyValueRow[]): JsonObject {
  const query = rows(params);
  const enabled = params.filter((row) => row.enabled && row.key !== "");
  // "key=" even for an empty value: that is what a send of the request writes.
  const queryText = enabled.map((row) => `${row.key}=${row.value}`).join("&");
  const hashAt = url.indexOf("#");
  const beforeHash = hashAt === -1 ? url : url.slice(0, hashAt);
  // The rows are the URL's query (the editor keeps them in step): the query is written from them, once.
  const queryAt = beforeHash.indexOf("?");
  const base = queryAt === -1 ? beforeHash : beforeHash.slice(0, queryAt);
  const out: JsonObject = {
    raw: base + (queryText === "" ? "" : `?${queryText}`) + (hashAt === -1 ? "" : url.slice(hashAt)),
  };
  let rest = base;
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(rest);
  if (scheme) {
    out.protocol = scheme[1];
    rest = rest.slice(scheme[0].length);
  }
  const slash = rest.indexOf("/");
  let authority = slash === -1 ? rest : rest.slice(0, slash);
  const path = slash === -1 ? null : rest.slice(slash + 1);
  const port = /:(\d+)$/.exec(authority);
  if (port) {
    out.port = port[1];
    authority = authority.slice(0, -port[0].length);
  }
  // A host that is one reference ("{{baseUrl}}") stays whole, as Postman writes it.
  out.host = /^\{\{[^}]+\}\}$/.test(authority) ? [authority] : authority.split(".");
  if (path !== null) out.path = path.split("/");
  if (query.length > 0) out.query = query;
  if (hashAt !== -1) out.hash = url.slice(hashAt + 1);
  return out;
}

function auth(value: RequestAuth): JsonObject | undefined {
  const attrs = (entries: [string, string][]) => entries.map(([key, v]) => ({ key, value: v, type: "string" }));
  switch (value.type) {
    case "bearer":
      return { type: "bearer", bearer: attrs([["token", value.bearerToken]]) };
    case "basic":
      return {
        type: "basic",
        basic: attrs([
          ["username", value.basicUsername],
          ["password", value.basicPassword],
        ]),
      };
    case "apikey":
      return {
        type: "apikey",
        apikey: attrs([
          ["key", value.apiKeyName],
          ["value", value.apiKeyValue],
          ["in", value.apiKeyLocation],
        ]),
      };
    case "inherit":
      // No auth of its own: Postman then takes the parent's, as "Inherit from parent" does.
      return undefined;
    default:
      return { type: "noauth" };
  }
}

function body(value: RequestBody): JsonObject | undefined {
  switch (value.type) {
    case "json":
      return { mode: "raw", raw: value.json, options: { raw: { language: "json" } } };
    case "raw":
      return { mode: "raw", raw: value.raw };
    case "urlencoded":
      return { mode: "urlencoded", urlencoded: rows(value.urlencoded) };
    case "form-data":
      return { mode: "formdata", formdata: rows(value.formData).map((row) => ({ ...row, type: "text" })) };
    default:
      return undefined;
  }
}

function events(request: RequestNode): JsonObject[] | undefined {
  const out: JsonObject[] = [];
  const add = (listen: string, script: string) => {
    if (script.trim() !== "") out.push({ listen, script: { type: "text/javascript", exec: script.split("\n") } });
  };
  add("prerequest", request.preRequestScript);
  add("test", request.tests);
  return out.length > 0 ? out : undefined;
}

function utf8FromBase64(text: string): string | null {
  try {
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

function responses(examples: readonly SavedExample[] | undefined): JsonObject[] | undefined {
  const out: JsonObject[] = [];
  for (const example of examples ?? []) {
    // Postman keeps bodies as text; a binary example has no place there.
    const text = example.bodyEncoding === "base64" ? utf8FromBase64(example.body) : example.body;
    if (text === null) continue;
    out.push({
      name: example.name,
      status: example.statusText,
      code: example.status,
      header: example.headers.map((header) => ({ key: header.key, value: header.value })),
      body: text,
    });
  }
  return out.length > 0 ? out : undefined;
}

function item(node: TreeNode): JsonObject {
  if (node.kind === "folder") {
    const out: JsonObject = { name: node.name, item: node.children.map(item) };
    if (node.description) out.description = node.description;
    return out;
  }
  const request: JsonObject = {
    method: node.method,
    header: rows(node.headers),
    url: postmanUrl(node.url, node.params),
  };
  const a = auth(node.auth);
  if (a) request.auth = a;
  const b = body(node.body);
  if (b) request.body = b;
  if (node.description) request.description = node.description;
  const out: JsonObject = { name: node.name, request };
  const e = events(node);
  if (e) out.event = e;
  const r = responses(node.examples);
  if (r) out.response = r;
  return out;
}

/** A collection as a Postman collection v2.1 file, indented by two spaces. */
export function exportPostmanCollection(collection: Collection): string {
  const info: JsonObject = { _postman_id: crypto.randomUUID(), name: collection.name, schema: POSTMAN_SCHEMA };
  if (collection.description) info.description = collection.description;
  return JSON.stringify({ info, item: collection.children.map(item) }, null, 2);
}

/** An environment as Postman's environment export. */
export function exportPostmanEnvironment(environment: Environment): string {
  return JSON.stringify(
    {
      id: crypto.randomUUID?.() ?? newId("env"),
      name: environment.name,
      values: environment.variables.map((variable) => ({
        key: variable.key,
        value: variable.value,
        type: variable.secret ? "secret" : "default",
        enabled: true,
      })),
      _postman_variable_scope: "environment",
    },
    null,
    2,
  );
}
