// The one input of every snippet generator: the prepared request, as it would
// be sent, plus what several generators need to know about its body.

import type { RequestDraft } from "../request/model";
import { prepareRequest, type HeaderPair, type PreparedRequest, type VariableLike } from "../request/prepare";

export type { HeaderPair };

export interface SnippetRequest extends PreparedRequest {
  /** Value of the first Content-Type header (any case), or null. */
  contentType: string | null;
  /** The body parsed as JSON when it declares a JSON content type and parses; else undefined. */
  json: unknown;
  /** True only when the body declares a JSON content type and parses as JSON. */
  hasJson: boolean;
}

/** Extends a prepared request with its content type and parsed JSON body. */
export function toSnippetRequest(prepared: PreparedRequest): SnippetRequest {
  const header = prepared.headers.find((h) => h.key.trim().toLowerCase() === "content-type");
  const contentType = header ? header.value : null;
  let json: unknown = undefined;
  let hasJson = false;
  if (prepared.body !== null && contentType !== null && contentType.toLowerCase().includes("json")) {
    try {
      json = JSON.parse(prepared.body);
      hasJson = true;
    } catch {
      // Not JSON after all: every target then sends the body as text.
    }
  }
  return {
    method: prepared.method,
    url: prepared.url,
    headers: prepared.headers.map((h) => ({ key: h.key, value: h.value })),
    body: prepared.body,
    formFields: prepared.formFields === null ? null : prepared.formFields.map((f) => ({ key: f.key, value: f.value })),
    contentType,
    json,
    hasJson,
  };
}

/**
 * The snippet request of a draft. An empty variable list leaves every
 * {{name}} reference in the code as written.
 */
export function buildSnippetRequest(draft: RequestDraft, variables: readonly VariableLike[] = []): SnippetRequest {
  return toSnippetRequest(prepareRequest(draft, variables));
}
