// Bruno collections: a folder of .bru files (one request each, folders as
// folders, environments under environments/). The backend reads the folder
// and hands over {name, files: [{path, text}]}; this parses the .bru text.

import {
  defaultAuth,
  defaultBody,
  isHttpMethod,
  makeKeyValue,
  makeRequestDraft,
  newId,
  type RequestAuth,
  type RequestBody,
} from "../request/model";
import type { Environment } from "../store/types";
import { uniqueName, type FolderNode, type RequestNode, type TreeNode } from "../tree/tree";
import { asList, asObject, counted, isObject, textOf, type CollectionImport } from "./common";
import { parseJsonText } from "./postman";

/** One block of a .bru file: `name {` … `}` (or `name [` … `]`), its lines without the two-space indent. */
export interface BruBlock {
  name: string;
  lines: string[];
}

/** The blocks of a .bru file, in order. */
export function parseBru(text: string): BruBlock[] {
  const blocks: BruBlock[] = [];
  let current: BruBlock | null = null;
  let closer = "}";
  for (const line of text.replace(/\r\n?/g, "\n").split("\n")) {
    if (current === null) {
      const open = /^([A-Za-z][\w:-]*)\s*([{[])\s*$/.exec(line);
      if (open) {
        current = { name: open[1], lines: [] };
        closer = open[2] === "{" ? "}" : "]";
      }
      continue;
    }
    if (line === closer) {
      blocks.push(current);
      current = null;
      continue;
    }
    current.lines.push(line.startsWith("  ") ? line.slice(2) : line);
  }
  return blocks;
}

interface Pair {
  key: string;
  value: string;
  enabled: boolean;
}

/** The `key: value` lines of a block; "~" before a key marks it disabled. */
function pairsOf(block: BruBlock | undefined): Pair[] {
  const pairs: Pair[] = [];
  for (const line of block?.lines ?? []) {
    const colon = line.indexOf(":");
    if (colon <= 0) continue;
    let key = line.slice(0, colon).trim();
    const enabled = !key.startsWith("~");
    if (!enabled) key = key.slice(1);
    pairs.push({ key, value: line.slice(colon + 1).trim(), enabled });
  }
  return pairs;
}

function valueOf(block: BruBlock | undefined, key: string): string {
  return pairsOf(block).find((pair) => pair.key === key)?.value ?? "";
}

function textBlock(block: BruBlock | undefined): string {
  return (block?.lines ?? []).join("\n").replace(/\n+$/, "");
}

const find = (blocks: BruBlock[], name: string) => blocks.find((block) => block.name === name);

interface Walk {
  requestCount: number;
  scripts: number;
  fileFields: number;
  droppedAuth: Map<string, number>;
  otherKinds: Map<string, number>;
}

function authOf(blocks: BruBlock[], mode: string, inherited: RequestAuth, walk: Walk): RequestAuth {
  switch (mode) {
    case "inherit":
      return { ...inherited };
    case "":
    case "none":
      return defaultAuth();
    case "bearer":
      return { ...defaultAuth(), type: "bearer", bearerToken: valueOf(find(blocks, "auth:bearer"), "token") };
    case "basic": {
      const block = find(blocks, "auth:basic");
      return {
        ...defaultAuth(),
        type: "basic",
        basicUsername: valueOf(block, "username"),
        basicPassword: valueOf(block, "password"),
      };
    }
    case "apikey": {
      const block = find(blocks, "auth:apikey");
      return {
        ...defaultAuth(),
        type: "apikey",
        apiKeyName: valueOf(block, "key") || "X-API-Key",
        apiKeyValue: valueOf(block, "value"),
        apiKeyLocation: valueOf(block, "placement") === "queryparams" ? "query" : "header",
      };
    }
    default:
      walk.droppedAuth.set(mode, (walk.droppedAuth.get(mode) ?? 0) + 1);
      return defaultAuth();
  }
}

function bodyOf(blocks: BruBlock[], mode: string, walk: Walk): RequestBody {
  const rows = (name: string) => {
    const pairs = pairsOf(find(blocks, name));
    const files = pairs.filter((pair) => pair.value.startsWith("@file("));
    walk.fileFields += files.length;
    return pairs
      .filter((pair) => !pair.value.startsWith("@file("))
      .map((p) => makeKeyValue(p.key, p.value, "", p.enabled));
  };
  switch (mode) {
    case "json":
      return { ...defaultBody(), type: "json", json: textBlock(find(blocks, "body:json")) };
    case "text":
    case "xml":
    case "sparql":
      return { ...defaultBody(), type: "raw", raw: textBlock(find(blocks, `body:${mode}`)) };
    case "formUrlEncoded":
    case "form-urlencoded":
      return { ...defaultBody(), type: "urlencoded", urlencoded: rows("body:form-urlencoded") };
    case "multipartForm":
    case "multipart-form":
      return { ...defaultBody(), type: "form-data", formData: rows("body:multipart-form") };
    case "graphql": {
      const variables = textBlock(find(blocks, "body:graphql:vars")).trim();
      let parsed: unknown;
      try {
        parsed = variables === "" ? {} : JSON.parse(variables);
      } catch {
        parsed = variables;
      }
      return {
        ...defaultBody(),
        type: "json",
        json: JSON.stringify({ query: textBlock(find(blocks, "body:graphql")), variables: parsed }, null, 2),
      };
    }
    default:
      return defaultBody();
  }
}

interface Entry {
  seq: number;
  node: TreeNode;
}

function requestOf(file: string, text: string, inherited: RequestAuth, walk: Walk): Entry | null {
  const blocks = parseBru(text);
  const meta = find(blocks, "meta");
  const name = valueOf(meta, "name") || file.replace(/^.*\//, "").replace(/\.bru$/, "");
  const methodBlock = blocks.find((block) => isHttpMethod(block.name.toUpperCase()));
  if (!methodBlock) {
    const type = valueOf(meta, "type") || "unknown";
    walk.otherKinds.set(`${type} request`, (walk.otherKinds.get(`${type} request`) ?? 0) + 1);
    return null;
  }
  const method = methodBlock.name.toUpperCase() as RequestNode["method"];
  let url = valueOf(methodBlock, "url");
  // Path parameters are written ":name" in the URL and given under params:path.
  for (const pair of pairsOf(find(blocks, "params:path"))) {
    url = url.replace(
      new RegExp(`:${pair.key.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?=/|$|\\?)`),
      pair.value || `{{${pair.key}}}`,
    );
  }
  const question = url.indexOf("?");
  if (question !== -1) url = url.slice(0, question);
  for (const script of ["script:pre-request", "script:post-response", "tests"]) {
    if (textBlock(find(blocks, script)).trim() !== "") walk.scripts += 1;
  }
  const node: RequestNode = {
    kind: "request",
    id: newId("req"),
    name,
    ...makeRequestDraft({
      method,
      url,
      params: pairsOf(find(blocks, "params:query")).map((p) => makeKeyValue(p.key, p.value, "", p.enabled)),
      headers: pairsOf(find(blocks, "headers")).map((p) => makeKeyValue(p.key, p.value, "", p.enabled)),
      auth: authOf(blocks, valueOf(methodBlock, "auth"), inherited, walk),
      body: bodyOf(blocks, valueOf(methodBlock, "body"), walk),
    }),
  };
  const docs = textBlock(find(blocks, "docs")).trim();
  if (docs !== "") node.description = docs;
  walk.requestCount += 1;
  const seq = Number.parseFloat(valueOf(meta, "seq"));
  return { seq: Number.isFinite(seq) ? seq : Number.MAX_SAFE_INTEGER, node };
}

/** Converts a Bruno collection as the backend reads it. Throws the parser's error on text that is not JSON. */
export function convertBruno(
  text: string,
  collectionNames: readonly string[],
  environmentNames: readonly string[],
): CollectionImport {
  const document = asObject(parseJsonText(text));
  const files = new Map<string, string>();
  for (const entry of asList(document.files).filter(isObject)) files.set(textOf(entry.path), textOf(entry.text));
  const walk: Walk = { requestCount: 0, scripts: 0, fileFields: 0, droppedAuth: new Map(), otherKinds: new Map() };

  // A folder's settings (folder.bru, collection.bru at the top) give its name and the authorisation it passes down.
  const folderAuth = (dir: string, inherited: RequestAuth): RequestAuth => {
    const settings = files.get(dir === "" ? "collection.bru" : `${dir}/folder.bru`);
    if (settings === undefined) return inherited;
    const blocks = parseBru(settings);
    const mode = valueOf(find(blocks, "auth"), "mode");
    return mode === "" ? inherited : authOf(blocks, mode, inherited, walk);
  };
  const build = (dir: string, inherited: RequestAuth): TreeNode[] => {
    const prefix = dir === "" ? "" : `${dir}/`;
    const entries: Entry[] = [];
    const folders = new Set<string>();
    for (const path of files.keys()) {
      if (!path.startsWith(prefix)) continue;
      const rest = path.slice(prefix.length);
      const slash = rest.indexOf("/");
      if (slash !== -1) {
        const sub = rest.slice(0, slash);
        if (!(dir === "" && sub === "environments")) folders.add(sub);
      } else if (rest !== "folder.bru" && rest !== "collection.bru") {
        const entry = requestOf(path, files.get(path) ?? "", inherited, walk);
        if (entry) entries.push(entry);
      }
    }
    for (const sub of folders) {
      const path = prefix + sub;
      const settings = files.get(`${path}/folder.bru`);
      const meta = settings === undefined ? undefined : find(parseBru(settings), "meta");
      const children = build(path, folderAuth(path, inherited));
      if (children.length === 0) continue;
      const folder: FolderNode = { kind: "folder", id: newId("fld"), name: valueOf(meta, "name") || sub, children };
      const seq = Number.parseFloat(valueOf(meta, "seq"));
      entries.push({ seq: Number.isFinite(seq) ? seq : Number.MAX_SAFE_INTEGER, node: folder });
    }
    // Folders first, as Bruno shows them, then requests by their sequence number.
    const rank = (entry: Entry) => (entry.node.kind === "folder" ? 0 : 1);
    entries.sort((a, b) => rank(a) - rank(b) || a.seq - b.seq || a.node.name.localeCompare(b.node.name));
    return entries.map((entry) => entry.node);
  };
  const children = build("", folderAuth("", defaultAuth()));
  const name = textOf(document.name).trim() || "Bruno import";

  const names = [...environmentNames];
  const environments: Environment[] = [];
  for (const [path, body] of files) {
    const match = /^environments\/([^/]+)\.bru$/.exec(path);
    if (!match) continue;
    const blocks = parseBru(body);
    const secrets = new Set((find(blocks, "vars:secret")?.lines ?? []).map((line) => line.replace(/,\s*$/, "").trim()));
    const variables = pairsOf(find(blocks, "vars"))
      .filter((pair) => pair.enabled)
      .map((pair) => ({ id: newId("var"), key: pair.key, value: pair.value, secret: secrets.has(pair.key) }));
    for (const key of secrets) {
      if (key !== "" && !variables.some((variable) => variable.key === key)) {
        variables.push({ id: newId("var"), key, value: "", secret: true });
      }
    }
    const unique = uniqueName(match[1], names);
    names.push(unique);
    environments.push({ id: newId("env"), name: unique, variables });
  }

  const skipped: string[] = [];
  for (const [mode, count] of walk.droppedAuth) skipped.push(`${mode} authorization on ${counted(count, "request")}`);
  for (const [kind, count] of walk.otherKinds) skipped.push(counted(count, kind));
  if (walk.fileFields > 0) skipped.push(counted(walk.fileFields, "file field"));
  if (walk.scripts > 0) skipped.push(`${counted(walk.scripts, "script")} (Bruno's script interface differs)`);
  return {
    collection: { id: newId("col"), name: uniqueName(name, collectionNames), children },
    environments,
    requestCount: walk.requestCount,
    skipped,
  };
}
