// Helpers shared by the importers of other tools' files (Insomnia, HAR,
// Bruno): defensive reading of parsed JSON and the result every collection
// import hands to the import command.

import { defaultBody, makeKeyValue, type KeyValueRow, type RequestBody } from "../request/model";
import type { Environment } from "../store/types";
import type { Collection } from "../tree/tree";

export type Json = unknown;
export type JsonObject = Record<string, Json>;

export function isObject(value: Json): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function asObject(value: Json): JsonObject {
  return isObject(value) ? value : {};
}

export function asList(value: Json): Json[] {
  return Array.isArray(value) ? value : [];
}

/** Absent or null → "", a text as it is, anything else as compact JSON. */
export function textOf(value: Json): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  return JSON.stringify(value) ?? "";
}

/** What a collection import adds, for the import command. */
export interface CollectionImport {
  collection: Collection;
  environments: Environment[];
  requestCount: number;
  /** What was left out, one text each. */
  skipped: string[];
}

/** "Imported \"Shop\" · 3 requests", with what was skipped; "info" when something was. */
export function collectionImportNotice(result: CollectionImport): { message: string; tone: "success" | "info" } {
  const skipped = result.skipped.length > 0 ? ` \u00b7 skipped: ${result.skipped.join("; ")}` : "";
  return {
    message: `Imported "${result.collection.name}" \u00b7 ${result.requestCount} requests${skipped}`,
    tone: result.skipped.length > 0 ? "info" : "success",
  };
}

/** "3 requests" style counts in skipped texts. */
export function counted(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

export interface NamedValue {
  name: string;
  value: string;
  enabled: boolean;
}

export function rowsOf(values: readonly NamedValue[]): KeyValueRow[] {
  return values.filter((v) => v.name !== "").map((v) => makeKeyValue(v.name, v.value, "", v.enabled));
}

/**
 * A body from a media type and its text or fields, as most tools store it:
 * JSON types (and text that is JSON) as JSON, forms as rows, the rest raw.
 */
export function bodyFrom(mimeType: string, text: string, fields: readonly NamedValue[] | null): RequestBody {
  const type = mimeType.toLowerCase();
  if (type.includes("x-www-form-urlencoded") && fields) {
    return { ...defaultBody(), type: "urlencoded", urlencoded: rowsOf(fields) };
  }
  if (type.includes("multipart/form-data") && fields) {
    return { ...defaultBody(), type: "form-data", formData: rowsOf(fields) };
  }
  if (text === "" && (fields === null || fields.length === 0)) return defaultBody();
  if (type.includes("json") || (type === "" && /^\s*[{[]/.test(text)))
    return { ...defaultBody(), type: "json", json: text };
  return { ...defaultBody(), type: "raw", raw: text };
}

/** The query of a URL as rows, and the URL without it; a fragment is kept on the URL. */
export function splitQuery(url: string): { url: string; params: NamedValue[] } {
  const hash = url.indexOf("#");
  const work = hash === -1 ? url : url.slice(0, hash);
  const question = work.indexOf("?");
  if (question === -1) return { url, params: [] };
  const params: NamedValue[] = [];
  for (const part of work.slice(question + 1).split("&")) {
    if (part === "") continue;
    const eq = part.indexOf("=");
    const decode = (s: string) => {
      try {
        return decodeURIComponent(s.replace(/\+/g, " "));
      } catch {
        return s;
      }
    };
    params.push({
      name: decode(eq === -1 ? part : part.slice(0, eq)),
      value: eq === -1 ? "" : decode(part.slice(eq + 1)),
      enabled: true,
    });
  }
  return { url: work.slice(0, question) + (hash === -1 ? "" : url.slice(hash)), params };
}
