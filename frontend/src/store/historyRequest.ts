// The request a history entry keeps: everything needed to send it again, less
// its secrets and less a body too big to keep. Pure.

import {
  copyRequestDraft,
  defaultAuth,
  type AuthType,
  type KeyValueRow,
  type RequestBody,
  type RequestDraft,
} from "../request/model";
import { normalizeDraft, urlWithParams } from "../request/url";

/** A sent request as history keeps it: the draft with only the auth type, bodies capped. */
export interface HistoryRequest extends Omit<RequestDraft, "auth"> {
  auth: { type: AuthType };
  /** True when body texts were left out for their size. */
  bodyOmitted?: boolean;
}

/** Longest body text (per field, in characters) an entry keeps. */
export const HISTORY_BODY_CAP = 32 * 1024;

/**
 * Names of headers, parameters and form fields that carry credentials. Their
 * values are not kept unless they are only references ({{token}}), which name
 * a variable and hold no secret themselves.
 */
const SECRET_NAME =
  /^(authorization|proxy-authorization|cookie|set-cookie|x-api-key|api[-_]?key|apikey|x-auth-token|x-access-token|access[-_]?token|refresh[-_]?token|id[-_]?token|token|client[-_]?secret|secret|password|passwd|pwd|x-amz-security-token|x-csrf-token|private[-_]?token|signature|sig)$/i;

const ONLY_REFERENCES = /^(\s*\{\{\s*[A-Za-z0-9_.-]+\s*\}\}\s*)+$/;

export function isSecretName(name: string): boolean {
  return SECRET_NAME.test(name.trim());
}

function withoutSecrets(rows: readonly KeyValueRow[]): KeyValueRow[] {
  let changed = false;
  const out = rows.map((row) => {
    if (!isSecretName(row.key) || row.value === "" || ONLY_REFERENCES.test(row.value)) return row;
    changed = true;
    return { ...row, value: "" };
  });
  return changed ? out : (rows as KeyValueRow[]);
}

function capText(text: string | undefined, omitted: { value: boolean }): string {
  if (text === undefined || text.length <= HISTORY_BODY_CAP) return text ?? "";
  omitted.value = true;
  return "";
}

/** The draft as sent, made fit for the history. */
export function historyRequest(draft: RequestDraft): HistoryRequest {
  const copy = copyRequestDraft(draft);
  const params = withoutSecrets(copy.params);
  const omitted = { value: false };
  const body: RequestBody = {
    ...copy.body,
    json: capText(copy.body.json, omitted),
    raw: capText(copy.body.raw, omitted),
    formData: withoutSecrets(copy.body.formData),
    urlencoded: withoutSecrets(copy.body.urlencoded),
  };
  if (copy.body.graphql) {
    body.graphql = {
      query: capText(copy.body.graphql.query, omitted),
      variables: capText(copy.body.graphql.variables, omitted),
    };
  }
  const request: HistoryRequest = {
    ...copy,
    url: params === copy.params ? copy.url : urlWithParams(copy.url, params),
    params,
    headers: withoutSecrets(copy.headers),
    auth: { type: copy.auth.type },
    body,
  };
  if (omitted.value) request.bodyOmitted = true;
  return request;
}

/**
 * The draft an entry reopens. Secrets were never kept: the auth fields come
 * from the saved request the entry was sent from when it still exists,
 * else they start empty with the entry's auth type.
 */
export function draftFromHistory(request: HistoryRequest, saved?: RequestDraft): RequestDraft {
  const { bodyOmitted: _omitted, ...rest } = request;
  const auth = saved ? { ...saved.auth, type: request.auth.type } : { ...defaultAuth(), type: request.auth.type };
  return normalizeDraft(copyRequestDraft({ ...rest, auth }));
}
