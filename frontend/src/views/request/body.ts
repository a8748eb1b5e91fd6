// Rules of the body editor that are not layout.

import type { BodyType, HttpMethod, RawLanguage } from "../../request/model";
import { prettyJson } from "../../text/text";

export const INVALID_JSON_MESSAGE = "Body is not valid JSON";

/**
 * The JSON text re-indented by two blanks, or null when it does not parse.
 * The tokens are copied as typed, so ids beyond 2^53 and escapes survive.
 */
export function beautifyJson(text: string): string | null {
  return prettyJson(text) ?? null;
}

/** The warning shown beside the body types when the method sends no body, else null. */
export function bodyWarning(method: HttpMethod, type: BodyType): string | null {
  if (type === "none") return null;
  return method === "GET" || method === "HEAD" ? `Not sent with ${method} requests` : null;
}

export const BODY_TYPE_OPTIONS: readonly { type: BodyType; label: string }[] = [
  { type: "none", label: "none" },
  { type: "json", label: "JSON" },
  { type: "form-data", label: "form-data" },
  { type: "urlencoded", label: "x-www-form-urlencoded" },
  { type: "raw", label: "raw" },
  { type: "graphql", label: "GraphQL" },
  { type: "binary", label: "binary" },
];

export const RAW_LANGUAGE_OPTIONS: readonly { value: RawLanguage; label: string }[] = [
  { value: "text", label: "Text" },
  { value: "json", label: "JSON" },
  { value: "xml", label: "XML" },
  { value: "html", label: "HTML" },
  { value: "javascript", label: "JavaScript" },
];

/** The code editor's language for a raw body's language. */
export function rawEditorLanguage(language: RawLanguage | undefined): string {
  return language === undefined || language === "text" ? "plaintext" : language;
}

/** "report.pdf · 1.2 MB"-style caption of a chosen file. */
export const CHOOSE_FILE_TITLE = "Choose a file to send";
