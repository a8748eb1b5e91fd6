// HAR 1.2 files (as browsers' developer tools save them) turned into a
// collection: one request per entry, its response kept as a saved example.

import { makeSavedExample, type SavedExample } from "../examples/examples";
import { defaultAuth, isHttpMethod, makeRequestDraft, newId } from "../request/model";
import { uniqueName, type RequestNode } from "../tree/tree";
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
  type NamedValue,
} from "./common";

/** Headers a client works out for itself, and HTTP/2 pseudo-headers, are left out. */
const DERIVED_HEADERS = new Set(["content-length", "host", "connection"]);

function namedValues(list: unknown): NamedValue[] {
  return asList(list)
    .filter(isObject)
    .map((entry) => ({ name: textOf(entry.name), value: textOf(entry.value), enabled: true }));
}

function requestName(method: string, url: string): string {
  try {
    const parsed = new URL(url);
    return `${method} ${parsed.pathname}`;
  } catch {
    return `${method} ${url}`;
  }
}

function exampleOf(response: Record<string, unknown>): SavedExample | null {
  const status = typeof response.status === "number" ? response.status : 0;
  // Status 0 is a request that never got an answer (blocked, cancelled).
  if (status <= 0) return null;
  const content = asObject(response.content);
  const headers = namedValues(response.headers).map((h) => ({ key: h.name, value: h.value }));
  const example = makeSavedExample({
    name: "",
    status,
    statusText: textOf(response.statusText),
    headers,
    body: textOf(content.text),
    contentType: textOf(content.mimeType),
  });
  return content.encoding === "base64" ? { ...example, bodyEncoding: "base64" } : example;
}

/** Converts a HAR file; `fileName` names the collection. Throws the parser's error on text that is not JSON. */
export function convertHar(text: string, fileName: string, collectionNames: readonly string[]): CollectionImport {
  const log = asObject(asObject(parseJsonText(text)).log);
  const children: RequestNode[] = [];
  const skipped: string[] = [];
  let unsupported = 0;
  for (const raw of asList(log.entries)) {
    if (!isObject(raw)) continue;
    const request = asObject(raw.request);
    const method = textOf(request.method).toUpperCase() || "GET";
    if (!isHttpMethod(method)) {
      unsupported += 1;
      continue;
    }
    const { url, params } = splitQuery(textOf(request.url));
    const headers = namedValues(request.headers).filter(
      (h) => !h.name.startsWith(":") && !DERIVED_HEADERS.has(h.name.toLowerCase()),
    );
    const postData = asObject(request.postData);
    const fields = Array.isArray(postData.params)
      ? postData.params
          .filter(isObject)
          .map((p) => ({ name: textOf(p.name), value: textOf(p.value), enabled: p.fileName === undefined }))
      : null;
    const files = (fields ?? []).filter((f) => !f.enabled).length;
    if (files > 0) skipped.push(`${requestName(method, url)}: ${counted(files, "file field")}`);
    const node: RequestNode = {
      kind: "request",
      id: newId("req"),
      name: requestName(method, url),
      ...makeRequestDraft({
        method,
        url,
        params: rowsOf(params),
        headers: rowsOf(headers),
        auth: defaultAuth(),
        body: bodyFrom(textOf(postData.mimeType), textOf(postData.text), fields && fields.filter((f) => f.enabled)),
      }),
    };
    const example = exampleOf(asObject(raw.response));
    if (example) node.examples = [example];
    children.push(node);
  }
  if (unsupported > 0)
    skipped.push(`${unsupported} ${unsupported === 1 ? "entry" : "entries"} with an unsupported method`);
  const base = fileName.replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, "") || "HAR import";
  return {
    collection: { id: newId("col"), name: uniqueName(base, collectionNames), children },
    environments: [],
    requestCount: children.length,
    skipped,
  };
}
