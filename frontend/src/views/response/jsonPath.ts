// The JSONPath filter of a JSON response body. Pure; jsonpath-plus evaluates
// filter expressions with its own safe evaluator (never `eval`), so a path
// typed here runs no code.

import { JSONPath } from "jsonpath-plus";

export type JsonPathResult = { ok: true; text: string; count: number } | { ok: false; error: string };

export const NOT_JSON_MESSAGE = "The body is not valid JSON.";

const NOT_JSON = Symbol("not JSON");
// The last body parsed: a path is typed a character at a time over one body,
// which is parsed once rather than at every keystroke.
let lastParsed: { body: string; json: unknown } | null = null;

function parsedBody(body: string): unknown {
  if (lastParsed?.body === body) return lastParsed.json;
  let json: unknown;
  try {
    json = JSON.parse(body);
  } catch {
    json = NOT_JSON;
  }
  lastParsed = { body, json };
  return json;
}

/** The values the path selects in the body, as pretty JSON of a list, with their count. */
export function applyJsonPath(body: string, path: string): JsonPathResult {
  const query = path.trim();
  const json = parsedBody(body);
  if (json === NOT_JSON) return { ok: false, error: NOT_JSON_MESSAGE };
  try {
    const found: unknown = JSONPath({ path: query, json: json as object, wrap: true, eval: "safe" });
    const values = Array.isArray(found) ? found : [];
    return { ok: true, text: JSON.stringify(values, null, 2), count: values.length };
  } catch (error) {
    return { ok: false, error: `Invalid JSONPath: ${error instanceof Error ? error.message : String(error)}` };
  }
}
