// What "Export…" writes: the formats offered for a collection or folder, an
// environment and the history, and for each the file's text, the name the
// save dialog suggests and the message shown once it is written. Pure: the
// store action asks for the file and writes it.

import type { VariableLike } from "../request/prepare";
import type { Environment, HistoryEntry } from "../store/types";
import { nodeKind, type Collection, type FolderNode } from "../tree/tree";
import { exportCurlScript } from "./curlScript";
import { exportHarExchanges, exportHarHistory, type Exchange } from "./har";
import { exportOpenApi } from "./openapi";
import { exportPostmanCollection, exportPostmanEnvironment } from "./postman";

export type NodeExportFormat = "postman" | "openapi" | "curl";

export interface ExportFormatChoice {
  format: NodeExportFormat;
  label: string;
  detail: string;
}

/** The formats a collection or folder can be written in, in the order the dialog lists them. */
export const NODE_EXPORT_FORMATS: readonly ExportFormatChoice[] = [
  {
    format: "postman",
    label: "Postman Collection v2.1",
    detail: "Requests, folders, descriptions and saved examples; Postman and most API clients read it.",
  },
  {
    format: "openapi",
    label: "OpenAPI 3.1",
    detail: "Paths and servers from the URLs, parameters, bodies and examples, folders as tags.",
  },
  {
    format: "curl",
    label: "Shell script (cURL)",
    detail: "One curl command per request, with the active environment's values filled in.",
  },
];

/** A file ready for the save dialog. */
export interface ExportedFile {
  fileName: string;
  /** The save dialog's title: "Export collection", "Export environment" … */
  title: string;
  text: string;
  /** Requests left out of the file, with why (OpenAPI keeps one request per method and path). */
  skipped: string[];
}

/** A name safe to suggest for a file: no path separators or control characters, never empty. */
export function fileNameFor(name: string, extension: string): string {
  const base = [...name]
    .map((ch) => (ch.charCodeAt(0) < 0x20 || ch === "\u007f" || '\\/:*?"<>|'.includes(ch) ? " " : ch))
    .join("")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/^\.+/, "");
  return `${base || "export"}${extension}`;
}

/**
 * A collection or folder in the chosen format. A folder is written as a
 * collection of its own (Postman, OpenAPI) named after it. The environment
 * gives OpenAPI its server values and the script its variable values.
 */
export function exportContainer(
  container: Collection | FolderNode,
  format: NodeExportFormat,
  environment: Environment | null,
): ExportedFile {
  const collection: Collection = {
    id: container.id,
    name: container.name,
    children: container.children,
    ...(container.description ? { description: container.description } : {}),
  };
  const title = nodeKind(container) === "folder" ? "Export folder" : "Export collection";
  switch (format) {
    case "postman":
      return {
        fileName: fileNameFor(container.name, ".postman_collection.json"),
        title,
        text: exportPostmanCollection(collection),
        skipped: [],
      };
    case "openapi": {
      const { text, skipped } = exportOpenApi(collection, environment);
      return { fileName: fileNameFor(container.name, ".openapi.json"), title, text, skipped };
    }
    case "curl": {
      const variables: readonly VariableLike[] = environment?.variables ?? [];
      return {
        fileName: fileNameFor(container.name, ".sh"),
        title,
        text: exportCurlScript(container, variables),
        skipped: [],
      };
    }
  }
}

export function exportEnvironmentFile(environment: Environment): ExportedFile {
  return {
    fileName: fileNameFor(environment.name, ".postman_environment.json"),
    title: "Export environment",
    text: exportPostmanEnvironment(environment),
    skipped: [],
  };
}

export function exportHistoryFile(history: readonly HistoryEntry[]): ExportedFile {
  return { fileName: "history.har", title: "Export history", text: exportHarHistory(history), skipped: [] };
}

/** One entry of the history as a HAR file, named after its request. */
export function exportHistoryEntryFile(entry: HistoryEntry): ExportedFile {
  return {
    fileName: fileNameFor(entry.name, ".har"),
    title: "Export exchange as HAR",
    text: exportHarHistory([entry]),
    skipped: [],
  };
}

// Headers that carry credentials or a session; a HAR file is often shared, so
// they are left out, as the browsers' sanitised HAR export does.
const CREDENTIAL_HEADERS = new Set(["authorization", "proxy-authorization", "cookie", "set-cookie"]);

/** One exchange (the request as sent and its response) as a HAR file, credentials left out. */
export function exportExchangeFile(name: string, exchange: Exchange): ExportedFile {
  const keep = (header: { key: string }) => !CREDENTIAL_HEADERS.has(header.key.trim().toLowerCase());
  const sanitised: Exchange = {
    ...exchange,
    request: { ...exchange.request, headers: exchange.request.headers.filter(keep) },
    response:
      exchange.response === null
        ? null
        : { ...exchange.response, headers: exchange.response.headers.filter(keep), cookies: [] },
  };
  return {
    fileName: fileNameFor(name, ".har"),
    title: "Export exchange as HAR",
    text: exportHarExchanges([sanitised]),
    skipped: [],
  };
}

/** The toast after a file was written: where, and what was left out. */
export function exportedMessage(path: string, skipped: readonly string[]): string {
  const where = `Exported to ${path}`;
  if (skipped.length === 0) return where;
  const first = skipped[0];
  return skipped.length === 1
    ? `${where}; 1 request left out (${first})`
    : `${where}; ${skipped.length} requests left out (${first}, …)`;
}
