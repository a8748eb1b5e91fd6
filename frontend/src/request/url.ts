// The URL and the Params rows are one thing: the query of the URL is the list of
// enabled rows, and path variables (`/users/:id`) have a table of their own.
// Rows hold the text exactly as it stands in the URL (no decoding), so a URL
// and its rows always read back into each other; only the characters that
// would change the query's structure are escaped when rows are written into
// the URL. What goes on the wire is encoded once, when sending (`wireUrl`).
// Pure: no store, no React.

import { newId, type KeyValueRow, type RequestDraft } from "./model";

export interface UrlParts {
  /** Everything before the query: scheme, authority and path. */
  base: string;
  /** The text between "?" and the fragment, or null when there is no "?". */
  query: string | null;
  /** "#" and everything after it, or "". */
  fragment: string;
}

export interface QueryPair {
  key: string;
  value: string;
}

/** The URL cut into base, query and fragment; the fragment starts at the first "#". */
export function splitUrl(url: string): UrlParts {
  const hash = url.indexOf("#");
  const beforeFragment = hash === -1 ? url : url.slice(0, hash);
  const fragment = hash === -1 ? "" : url.slice(hash);
  const mark = beforeFragment.indexOf("?");
  if (mark === -1) return { base: beforeFragment, query: null, fragment };
  return { base: beforeFragment.slice(0, mark), query: beforeFragment.slice(mark + 1), fragment };
}

/** The pairs of a query text in order; empty pieces ("a&&b") are no pairs. Nothing is decoded. */
export function parseQuery(query: string | null): QueryPair[] {
  if (query === null || query === "") return [];
  const pairs: QueryPair[] = [];
  for (const piece of query.split("&")) {
    if (piece === "") continue;
    const equals = piece.indexOf("=");
    pairs.push(
      equals === -1 ? { key: piece, value: "" } : { key: piece.slice(0, equals), value: piece.slice(equals + 1) },
    );
  }
  return pairs;
}

/** Whether a row stands in the URL's query: enabled and not wholly empty. */
export function isQueryRow(row: Pick<KeyValueRow, "key" | "value" | "enabled">): boolean {
  return row.enabled && (row.key !== "" || row.value !== "");
}

// "&" and "#" would end the pair or the query; "=" in a key would move the
// split. "%" is left alone: a row holds URL text, escapes included.
const escapeValue = (text: string) => text.replace(/&/g, "%26").replace(/#/g, "%23");
const escapeKey = (text: string) => escapeValue(text).replace(/=/g, "%3D");

/** The query text of the rows that stand in the URL. */
export function buildQuery(rows: readonly Pick<KeyValueRow, "key" | "value" | "enabled">[]): string {
  return rows
    .filter(isQueryRow)
    .map((row) => `${escapeKey(row.key)}=${escapeValue(row.value)}`)
    .join("&");
}

/** The URL with its query replaced by the rows; no "?" when no row stands in it. */
export function urlWithParams(url: string, rows: readonly KeyValueRow[]): string {
  const { base, fragment } = splitUrl(url);
  const query = buildQuery(rows);
  return query === "" ? base + fragment : `${base}?${query}${fragment}`;
}

/**
 * The rows after the URL was edited. Enabled rows take the URL's pairs in
 * order, keeping their ids and descriptions (by position when the count is
 * unchanged, else by key); disabled and empty rows stay where they were;
 * pairs beyond the enabled rows become new rows at the end.
 */
export function paramsFromUrl(
  url: string,
  rows: readonly KeyValueRow[],
  ids: (prefix: string) => string = newId,
): KeyValueRow[] {
  const pairs = parseQuery(splitUrl(url).query);
  const slots = rows.filter(isQueryRow);
  const lenders: (KeyValueRow | undefined)[] = [];
  if (pairs.length === slots.length) {
    for (let i = 0; i < pairs.length; i += 1) lenders.push(slots[i]);
  } else {
    const taken = new Set<KeyValueRow>();
    for (const pair of pairs) {
      const lender = slots.find((row) => !taken.has(row) && row.key === pair.key);
      if (lender) taken.add(lender);
      lenders.push(lender);
    }
  }
  const made = pairs.map((pair, index): KeyValueRow => {
    const lender = lenders[index];
    if (lender && lender.key === pair.key && lender.value === pair.value) return lender;
    return {
      id: lender?.id ?? ids("kv"),
      key: pair.key,
      value: pair.value,
      description: lender?.description ?? "",
      enabled: true,
    };
  });
  const result: KeyValueRow[] = [];
  let next = 0;
  for (const row of rows) {
    if (!isQueryRow(row)) result.push(row);
    else if (next < made.length) result.push(made[next++]);
  }
  while (next < made.length) result.push(made[next++]);
  return result;
}

/** Whether the rows that stand in the URL are exactly its query's pairs, in order. */
export function paramsInSync(url: string, rows: readonly KeyValueRow[]): boolean {
  const pairs = parseQuery(splitUrl(url).query).filter((pair) => pair.key !== "" || pair.value !== "");
  const standing = rows.filter(isQueryRow);
  if (pairs.length !== standing.length) return false;
  return pairs.every((pair, index) => pair.key === standing[index].key && pair.value === standing[index].value);
}

/** Where the path starts: after "scheme://authority", or after the host of a URL typed without a scheme. */
function pathStart(base: string): number {
  const scheme = base.indexOf("://");
  const from = scheme === -1 ? 0 : scheme + 3;
  if (scheme === -1 && base.startsWith("/")) return 0;
  const slash = base.indexOf("/", from);
  return slash === -1 ? base.length : slash;
}

const PATH_VARIABLE = /\/:([A-Za-z_][A-Za-z0-9_-]*)/g;

/** The names of the path variables (`/:name`) of the URL, first occurrence each, in order. */
export function pathVariableNames(url: string): string[] {
  const { base } = splitUrl(url);
  const path = base.slice(pathStart(base));
  const names: string[] = [];
  for (const match of path.matchAll(PATH_VARIABLE)) if (!names.includes(match[1])) names.push(match[1]);
  return names;
}

/**
 * The Path Variables rows for the URL: one per name in order, keeping the
 * value and description of the row of the same name, else of the row that
 * stood at the same place (a renamed variable keeps its value).
 */
export function pathVariablesFromUrl(
  url: string,
  rows: readonly KeyValueRow[],
  ids: (prefix: string) => string = newId,
): KeyValueRow[] {
  const names = pathVariableNames(url);
  const byName = new Map(rows.map((row) => [row.key, row]));
  const result = names.map((name, index): KeyValueRow => {
    const same = byName.get(name);
    if (same) return same;
    const placed = rows[index];
    const reusable = placed && !names.includes(placed.key) ? placed : undefined;
    return {
      id: reusable?.id ?? ids("kv"),
      key: name,
      value: reusable?.value ?? "",
      description: reusable?.description ?? "",
      enabled: true,
    };
  });
  const unchanged = result.length === rows.length && result.every((row, index) => row === rows[index]);
  return unchanged ? (rows as KeyValueRow[]) : result;
}

/** The URL with every `/:name` that has a non-empty value replaced by it; others stay as written. */
export function applyPathVariables(url: string, rows: readonly Pick<KeyValueRow, "key" | "value">[]): string {
  if (rows.length === 0 || !url.includes("/:")) return url;
  const values = new Map<string, string>();
  for (const row of rows) if (row.value !== "") values.set(row.key, row.value);
  if (values.size === 0) return url;
  const { base, query, fragment } = splitUrl(url);
  const start = pathStart(base);
  const path = base.slice(start).replace(PATH_VARIABLE, (whole, name: string) => {
    const value = values.get(name);
    return value === undefined ? whole : `/${value}`;
  });
  return base.slice(0, start) + path + (query === null ? "" : `?${query}`) + fragment;
}

/** The draft fields after the URL was typed: the URL, and the rows it implies. */
export function withUrl(draft: RequestDraft, url: string): Partial<RequestDraft> {
  const params = paramsFromUrl(url, draft.params);
  const fields: Partial<RequestDraft> = { url, params };
  const current = draft.pathVariables ?? [];
  const pathVariables = pathVariablesFromUrl(url, current);
  if (pathVariables !== current || draft.pathVariables !== undefined) fields.pathVariables = pathVariables;
  return fields;
}

/** The draft fields after the Params rows changed: the rows, and the URL rewritten from them. */
export function withParams(draft: RequestDraft, params: KeyValueRow[]): Partial<RequestDraft> {
  return { params, url: urlWithParams(draft.url, params) };
}

// Legacy drafts had their rows appended when sent; this is how they were encoded.
const legacyEscape = (text: string) =>
  text.replace(/[%&#+=]/g, (char) => `%${char.charCodeAt(0).toString(16).toUpperCase()}`);

/**
 * A draft whose rows and URL tell the same story. A draft from an older file
 * (rows that were appended to the URL at send time) gets those rows written
 * into its URL once, after the query it already had, as they were sent; a
 * draft in step comes back as it is (same object).
 */
export function normalizeDraft<T extends RequestDraft>(draft: T): T {
  let next = draft;
  if (!paramsInSync(draft.url, draft.params)) {
    const { base, query, fragment } = splitUrl(draft.url);
    const appended = draft.params
      .filter((row) => row.enabled && row.key.trim() !== "")
      .map((row) => `${legacyEscape(row.key)}=${legacyEscape(row.value)}`);
    const pieces = [...(query === null || query === "" ? [] : [query.replace(/&+$/, "")]), ...appended].filter(
      (piece) => piece !== "",
    );
    const url =
      pieces.length === 0 ? base + (query === null ? "" : "?") + fragment : `${base}?${pieces.join("&")}${fragment}`;
    next = { ...next, url, params: paramsFromUrl(url, draft.params) };
  }
  const current = next.pathVariables ?? [];
  const pathVariables = pathVariablesFromUrl(next.url, current);
  if (pathVariables !== current) next = { ...next, pathVariables };
  return next;
}

function isHex(char: string | undefined): boolean {
  return char !== undefined && /^[0-9A-Fa-f]$/.test(char);
}

// Characters that cannot stand in a URL as they are: controls, blank, the
// quote, angle brackets, braces, backslash, caret, backquote and bar.
const UNSAFE_PUNCTUATION = new Set([...' "<>\\^`{|}']);
const isUnsafe = (code: number, char: string) => code < 0x20 || code === 0x7f || UNSAFE_PUNCTUATION.has(char);

function encodeChar(char: string): string {
  const bytes = new TextEncoder().encode(char);
  let out = "";
  for (const byte of bytes) out += `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  return out;
}

/**
 * The URL as it goes on the wire: path, query and fragment with the
 * characters that cannot stand in a URL percent-encoded (blanks, braces of a
 * reference left unresolved, non-ASCII as UTF-8, a "%" that starts no
 * escape). Everything else, and existing escapes, stay as written; the
 * scheme and host are left to the sender.
 */
export function wireUrl(url: string): string {
  const { base } = splitUrl(url);
  const start = pathStart(base);
  let out = url.slice(0, start);
  const rest = url.slice(start);
  for (let i = 0; i < rest.length; i += 1) {
    const char = rest[i];
    const code = char.charCodeAt(0);
    if (char === "%") {
      out += isHex(rest[i + 1]) && isHex(rest[i + 2]) ? "%" : "%25";
    } else if (code >= 0xd800 && code <= 0xdbff && i + 1 < rest.length) {
      const low = rest.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        out += encodeChar(rest.slice(i, i + 2));
        i += 1;
      } else {
        out += "%EF%BF%BD";
      }
    } else if (code >= 0xd800 && code <= 0xdfff) {
      out += "%EF%BF%BD";
    } else if (code > 0x7f || isUnsafe(code, char)) {
      out += encodeChar(char);
    } else {
      out += char;
    }
  }
  return out;
}
