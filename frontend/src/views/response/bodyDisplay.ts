// Pure helpers of the response viewer: what each view shows for a body. Kept
// free of React and the DOM so the formatting worker can run them too.

import { prettyJson } from "../../text/text";

/** The media type of a content type: up to the first ";", trimmed; octet-stream when empty. */
export function mediaTypeOf(contentType: string): string {
  const media = contentType.split(";", 1)[0].trim();
  return media === "" ? "application/octet-stream" : media;
}

export function isImageMediaType(mediaType: string): boolean {
  return mediaType.toLowerCase().startsWith("image/");
}

/** The body as Pretty mode shows it: re-indented JSON when the format is JSON and it parses. */
export function prettyBody(body: string, format: string): string {
  if (format !== "json") return body;
  return prettyJson(body) ?? body;
}

export const MAX_TABLE_COLUMNS = 8;
export const MISSING_CELL = "—";

export interface TableModel {
  columns: string[];
  /** One list of cell texts per row, in column order. */
  rows: string[][];
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function cellText(row: Record<string, unknown>, key: string): string {
  if (!Object.prototype.hasOwnProperty.call(row, key)) return MISSING_CELL;
  const value = row[key];
  if (value === null || value === undefined) return MISSING_CELL;
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

/**
 * The table Visualize draws: the objects of a JSON array (or the one object),
 * with the first eight keys seen as columns. Null when there is nothing to draw.
 */
export function tableModel(body: string): TableModel | null {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return null;
  }
  const candidates = Array.isArray(value) ? value : [value];
  const objects = candidates.filter(isPlainObject);
  if (objects.length === 0) return null;
  const columns: string[] = [];
  const seen = new Set<string>();
  for (const row of objects) {
    for (const key of Object.keys(row)) {
      if (seen.has(key)) continue;
      seen.add(key);
      columns.push(key);
    }
    if (columns.length >= MAX_TABLE_COLUMNS) break;
  }
  columns.length = Math.min(columns.length, MAX_TABLE_COLUMNS);
  return { columns, rows: objects.map((row) => columns.map((key) => cellText(row, key))) };
}

/** Apple systems show "⌘" where others show "Ctrl". */
export function isApplePlatform(platform: string): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

/** The policy a response preview carries: nothing loads, except remote images when the user allows them. */
export function previewPolicy(loadRemoteImages: boolean): string {
  const images = loadRemoteImages ? "data: http: https:" : "data:";
  return `default-src 'none'; style-src 'unsafe-inline'; img-src ${images}; form-action 'none'; base-uri 'none'`;
}

const LEADING_DOCTYPE = /^\uFEFF?\s*<!doctype[^>]*>/i;

/**
 * The response's HTML as the preview frame gets it: its policy goes first, so
 * it governs the document before any of the response's own markup is read
 * (after a leading doctype, which must stay first). A policy the response
 * brings itself can only narrow it; the app page's policy, which a srcdoc
 * frame inherits, applies on top.
 */
export function previewDocument(html: string, loadRemoteImages: boolean): string {
  const meta = `<meta http-equiv="Content-Security-Policy" content="${previewPolicy(loadRemoteImages)}">`;
  const doctype = LEADING_DOCTYPE.exec(html);
  if (!doctype) return meta + html;
  return doctype[0] + meta + html.slice(doctype[0].length);
}
