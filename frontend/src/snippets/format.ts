// Shared pieces of the generators: which headers a snippet writes, the body
// in its several forms, the parts of the URL, and literal writers for
// Python, JavaScript and Dart.

import { prettyJson } from "../text/text";
import { compactJson, readJson, type JsonNode } from "./json";
import { jsonString, quoteDouble, quoteSingle } from "./quote";
import type { HeaderPair, SnippetRequest } from "./request";

/** The boundary every snippet uses where it writes a multipart body or Content-Type itself. */
export const MULTIPART_BOUNDARY = "----VantoryFormBoundary7MA4YWxkTrZu0gW";

export const MULTIPART_CONTENT_TYPE = `multipart/form-data; boundary=${MULTIPART_BOUNDARY}`;

/** A present field list is a form body, even an empty one. */
export function hasFormBody(request: SnippetRequest): request is SnippetRequest & { formFields: HeaderPair[] } {
  return request.formFields !== null;
}

export function isContentType(header: HeaderPair): boolean {
  return header.key.trim().toLowerCase() === "content-type";
}

/** The request's headers, without Content-Type for a form body (the library writes its own with the boundary). */
export function snippetHeaders(request: SnippetRequest): HeaderPair[] {
  return hasFormBody(request) ? request.headers.filter((h) => !isContentType(h)) : request.headers;
}

/** The JSON body re-encoded compactly when it is JSON, else the body text, else "". */
export function bodyText(request: SnippetRequest): string {
  if (request.hasJson && request.body !== null) return compactJson(request.body);
  return request.body ?? "";
}

/** The JSON body indented one unit (two spaces unless given) per level; only meaningful when `hasJson`. */
export function prettyBody(request: SnippetRequest, unit = "  "): string {
  const pretty = prettyJson(request.body ?? "");
  if (pretty === undefined) return request.body ?? "";
  // Pretty JSON has no line breaks inside strings: every leading space is indentation.
  return unit === "  " ? pretty : pretty.replace(/^((?: {2})+)/gm, (run) => unit.repeat(run.length / 2));
}

/** A multipart/form-data body with the fixed boundary; names and values are written as they are. */
export function multipartText(fields: readonly HeaderPair[]): string {
  let out = "";
  for (const field of fields) {
    out += `--${MULTIPART_BOUNDARY}\r\nContent-Disposition: form-data; name="${field.key}"\r\n\r\n${field.value}\r\n`;
  }
  return `${out}--${MULTIPART_BOUNDARY}--\r\n`;
}

export interface UrlTarget {
  /** Host name with a port when the URL gives one. */
  host: string;
  /** Path and query, "/" when empty. */
  path: string;
  secure: boolean;
  port: number;
}

const SCHEME = /^([a-z][a-z0-9+.-]*):\/\//i;

// Characters that cannot stand in a request line as they are; braces stay so
// that {{name}} references read as written.
// eslint-disable-next-line no-control-regex -- control characters are what this matches
const UNSAFE_IN_PATH = /[\s"<>\\^`|\x00-\x1f\x7f]|[^\x00-\x7f]+/g;

function encodeUnsafe(text: string): string {
  return text.replace(UNSAFE_IN_PATH, (chars) => {
    try {
      return encodeURIComponent(chars);
    } catch {
      return chars;
    }
  });
}

/**
 * The parts of the URL a raw message or a connection needs. The URL parser
 * only decides whether the URL can be read: it lower-cases host names and
 * encodes braces, which would change {{name}} references, so the parts are
 * taken from the text as written. Unreadable URLs give the whole text as host.
 */
export function parseTarget(url: string): UrlTarget {
  const text = SCHEME.test(url) ? url : `http://${url}`;
  try {
    new URL(text);
  } catch {
    return { host: url, path: "/", secure: false, port: 80 };
  }
  const scheme = SCHEME.exec(text);
  const rest = text.slice(scheme ? scheme[0].length : 0);
  const end = rest.search(/[/?#]/);
  const authority = end === -1 ? rest : rest.slice(0, end);
  let path = end === -1 ? "" : rest.slice(end);
  const hash = path.indexOf("#");
  if (hash !== -1) path = path.slice(0, hash);
  if (!path.startsWith("/")) path = `/${path}`;
  const host = authority.slice(authority.lastIndexOf("@") + 1);
  const secure = scheme !== null && scheme[1].toLowerCase() === "https";
  const port = /:(\d+)$/.exec(host);
  return { host, path: encodeUnsafe(path), secure, port: port ? Number(port[1]) : secure ? 443 : 80 };
}

/** "GET" → "Get", as RestSharp, Net::HTTP and friends spell methods. */
export function capitalizeMethod(method: string): string {
  return method.charAt(0).toUpperCase() + method.slice(1).toLowerCase();
}

function pythonNode(node: JsonNode, depth: number, unit: string): string {
  switch (node.kind) {
    case "null":
      return "None";
    case "boolean":
      return node.value ? "True" : "False";
    case "number":
      return node.raw;
    case "string":
      return quoteDouble(node.value);
    case "array": {
      if (node.items.length === 0) return "[]";
      const inner = unit.repeat(depth + 1);
      const lines = node.items.map((item) => inner + pythonNode(item, depth + 1, unit));
      return `[\n${lines.join(",\n")}\n${unit.repeat(depth)}]`;
    }
    case "object": {
      if (node.entries.length === 0) return "{}";
      const inner = unit.repeat(depth + 1);
      const lines = node.entries.map(
        ([key, value]) => `${inner}${quoteDouble(key)}: ${pythonNode(value, depth + 1, unit)}`,
      );
      return `{\n${lines.join(",\n")}\n${unit.repeat(depth)}}`;
    }
  }
}

/** A JSON text as a Python literal, nested items one indentation unit (four spaces unless given) per level. */
export function pythonLiteral(jsonText: string, unit = "    "): string {
  return pythonNode(readJson(jsonText), 0, unit);
}

/** Headers as a Python dict literal, one entry per line. */
export function pythonDict(headers: readonly HeaderPair[], unit = "    "): string {
  if (headers.length === 0) return "{}";
  const lines = headers.map((h) => `${unit}${quoteDouble(h.key)}: ${quoteDouble(h.value)}`);
  return `{\n${lines.join(",\n")}\n}`;
}

function mapLiteral(pairs: readonly HeaderPair[], level: number, unit: string, quote: (text: string) => string) {
  if (pairs.length === 0) return "{}";
  const inner = unit.repeat(level + 1);
  const lines = pairs.map((p) => `${inner}${quote(p.key)}: ${quote(p.value)},\n`);
  return `{\n${lines.join("")}${unit.repeat(level)}}`;
}

/** Headers as a JavaScript object literal at a nesting level (one unit, two spaces unless given, each). */
export function jsHeaderObject(headers: readonly HeaderPair[], level: number, unit = "  "): string {
  return mapLiteral(headers, level, unit, jsonString);
}

/** Pairs as a Dart map literal at a nesting level (one unit, two spaces unless given, each). */
export function dartMap(pairs: readonly HeaderPair[], level: number, unit = "  "): string {
  return mapLiteral(pairs, level, unit, (text) => quoteSingle(text, { dollar: true }));
}

/** The generator's lines joined into the code text. */
export function joinLines(lines: readonly string[]): string {
  return lines.join("\n");
}
