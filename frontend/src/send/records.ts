// Pure conversions of the send pipeline: the backend's answer into the record a
// tab keeps, the request as scripts see it and back, and the display format a
// content type suggests. No store, no bridge, no React.

import type { HttpResponse } from "../bridge/backend";
import { activeRows, graphqlBodyText } from "../request/prepare";
import { isHttpMethod, makeKeyValue, type RequestDraft } from "../request/model";
import type { ScriptRequest, ScriptResponse } from "../script/types";
import type { ReceivedResponse, ResponseFormat } from "../store/types";

/** Every field of the backend's answer under the same key, lists never null. */
export function toReceivedResponse(response: HttpResponse, receivedAt: number = Date.now()): ReceivedResponse {
  const received: ReceivedResponse = {
    status: response.status,
    statusText: response.statusText ?? "",
    headers: (response.headers ?? []).map((header) => ({ key: header.key, value: header.value })),
    cookies: (response.cookies ?? []).map((cookie) => ({ ...cookie })),
    body: response.body ?? "",
    bodyEncoding: response.bodyEncoding === "base64" ? "base64" : "text",
    truncated: response.truncated === true,
    contentType: response.contentType ?? "",
    timeMs: response.timeMs,
    sizeBytes: response.sizeBytes,
    receivedAt,
  };
  if (response.timings) received.timings = { ...response.timings };
  if (response.httpVersion) received.httpVersion = response.httpVersion;
  return received;
}

/**
 * The display format a content type suggests. Case-sensitive on purpose and
 * first match wins, so "text/html+xml" is HTML and "APPLICATION/JSON" is text.
 */
export function responseFormatFor(contentType: string): ResponseFormat {
  if (contentType.includes("json")) return "json";
  if (contentType.includes("html")) return "html";
  if (contentType.includes("xml")) return "xml";
  return "text";
}

/** The body text a script sees for a draft: the JSON or raw text, else nothing. */
function scriptBodyText(draft: RequestDraft): string {
  if (draft.body.type === "json") return draft.body.json;
  if (draft.body.type === "raw") return draft.body.raw;
  if (draft.body.type === "graphql") {
    return graphqlBodyText(draft.body.graphql?.query ?? "", draft.body.graphql?.variables ?? "");
  }
  return "";
}

/** The request as a script sees it: unsubstituted URL and active headers. */
export function scriptRequestView(draft: RequestDraft): ScriptRequest {
  return {
    method: draft.method,
    url: draft.url,
    headers: activeRows(draft.headers).map((row) => ({ key: row.key, value: row.value })),
    body: scriptBodyText(draft),
  };
}

/** The response as a test script sees it; a Base64 body is not text, so it reads as empty. */
export function scriptResponseView(response: ReceivedResponse): ScriptResponse {
  return {
    code: response.status,
    status: response.statusText,
    headers: response.headers.map((header) => ({ key: header.key, value: header.value })),
    body: response.bodyEncoding === "text" ? response.body : "",
    responseTime: response.timeMs,
    responseSize: response.sizeBytes,
  };
}

/**
 * The draft for this send after a pre-request script changed its request. The
 * tab's own draft is never touched: the result lives for one send only.
 */
export function mergeScriptRequest(draft: RequestDraft, request: ScriptRequest): RequestDraft {
  const method = isHttpMethod(request.method) ? request.method : draft.method;
  const headers = (Array.isArray(request.headers) ? request.headers : []).map((header) =>
    makeKeyValue(String(header.key), String(header.value)),
  );
  const text = typeof request.body === "string" ? request.body : String(request.body ?? "");
  let body = draft.body;
  if (text !== scriptBodyText(draft)) {
    body = draft.body.type === "raw" ? { ...draft.body, raw: text } : { ...draft.body, type: "json", json: text };
  }
  return { ...draft, method, url: typeof request.url === "string" ? request.url : draft.url, headers, body };
}
