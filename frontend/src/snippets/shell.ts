// The five shell-level targets: cURL, a raw HTTP message, wget, HTTPie and
// PowerShell.

import { utf8Length } from "../text/text";
import {
  MULTIPART_BOUNDARY,
  hasFormBody,
  isContentType,
  joinLines,
  multipartText,
  parseTarget,
  snippetHeaders,
} from "./format";
import { powershellQuote, shellQuote } from "./quote";
import type { SnippetRequest } from "./request";
import { DEFAULT_STYLE, layout, seconds, unitOf, wholeSeconds, type SnippetStyle } from "./style";

/** The options of a command, one per line after the first, joined with the shell's line continuation. */
function command(parts: readonly string[], style: SnippetStyle): string {
  return parts.join(` \\\n${unitOf(style, "  ")}`);
}

/**
 * The URL as a command-line argument. A URL beginning with "-" would be read
 * as an option, so it gets the "http://" the backend would add to it anyway.
 */
function urlArgument(url: string): string {
  return shellQuote(url.startsWith("-") ? `http://${url}` : url);
}

// cURL reads a -F value beginning with "@" or "<" from a local file;
// --form-string sends such a value as the text it is.
function formOption(value: string): string {
  return value.startsWith("@") || value.startsWith("<") ? "--form-string" : "--form";
}

export function curlSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  // "--request HEAD" would leave curl waiting for a body that never comes; "--head" asks for none.
  const method = request.method === "HEAD" ? "--head" : `--request ${request.method}`;
  const location = style.followRedirects ? "--location " : "";
  const parts = [`curl ${location}${method} ${urlArgument(request.url)}`];
  if (style.timeoutMs !== null) parts.push(`--max-time ${seconds(style.timeoutMs)}`);
  // "Name:" with nothing after it tells curl to drop the header; "Name;" sends it empty.
  for (const h of snippetHeaders(request)) {
    parts.push(`--header ${shellQuote(h.value.trim() === "" ? `${h.key};` : `${h.key}: ${h.value}`)}`);
  }
  if (hasFormBody(request)) {
    for (const f of request.formFields) parts.push(`${formOption(f.value)} ${shellQuote(`${f.key}=${f.value}`)}`);
  }
  if (request.body !== null) parts.push(`--data-raw ${shellQuote(request.body)}`);
  return command(parts, style);
}

/** The message as it goes over the wire: a message has no indentation, redirects or time limit to write. */
export function httpSnippet(request: SnippetRequest): string {
  const target = parseTarget(request.url);
  const lines = [`${request.method} ${target.path} HTTP/1.1`, `Host: ${target.host}`];
  for (const h of snippetHeaders(request)) lines.push(`${h.key}: ${h.value}`);
  let body = request.body ?? "";
  if (hasFormBody(request)) {
    lines.push(`Content-Type: multipart/form-data; boundary=${MULTIPART_BOUNDARY}`);
    body = multipartText(request.formFields).replace(/\r\n/g, "\n");
  }
  // The message ends without trailing white space, so the length counts the body as printed.
  body = body.replace(/\s+$/, "");
  if (body !== "") lines.push(`Content-Length: ${utf8Length(body)}`);
  lines.push("", body);
  return joinLines(lines).replace(/\s+$/, "");
}

export function wgetSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const parts = [`wget --quiet --method ${request.method}`];
  // wget follows up to 20 redirects unless told otherwise; its time limit holds for each wait and one try.
  if (!style.followRedirects) parts.push("--max-redirect 0");
  if (style.timeoutMs !== null) parts.push(`--timeout ${seconds(style.timeoutMs)} --tries 1`);
  for (const h of snippetHeaders(request)) parts.push(`--header ${shellQuote(`${h.key}: ${h.value}`)}`);
  if (request.body !== null) parts.push(`--body-data ${shellQuote(request.body)}`);
  parts.push(`--output-document - ${urlArgument(request.url)}`);
  const text = command(parts, style);
  if (hasFormBody(request)) {
    return `# wget cannot send multipart/form-data; use cURL or HTTPie for this request\n${text}`;
  }
  return text;
}

// HTTPie reads "=@file", ":@file", "==" and ":=" as separators of their own: a
// value starting with "@" or "=" is escaped so it is sent as written, never a local file.
function httpieValue(value: string): string {
  return /^[@=]/.test(value) ? `\\${value}` : value;
}

export function httpieSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  let first = "http";
  if (style.followRedirects) first += " --follow";
  if (style.timeoutMs !== null) first += ` --timeout ${seconds(style.timeoutMs)}`;
  // --multipart: plain --form sends fields urlencoded unless a file is attached.
  if (hasFormBody(request)) first += " --multipart";
  if (request.body !== null) first += ` --raw ${shellQuote(request.body)}`;
  first += ` ${request.method} ${urlArgument(request.url)}`;
  const parts = [first];
  for (const h of snippetHeaders(request)) parts.push(shellQuote(`${h.key}:${httpieValue(h.value)}`));
  if (hasFormBody(request)) {
    for (const f of request.formFields) parts.push(shellQuote(`${f.key}=${httpieValue(f.value)}`));
  }
  return command(parts, style);
}

// A here-string ends at the first line that begins with '@ (or a typographic
// quote followed by @); a body holding one is written as a quoted string.
const HERE_STRING_END = /(^|\n)['\u2018\u2019\u201A\u201B]@/;

export function powershellSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = powershellQuote;
  const lines: string[] = [];
  const headers = snippetHeaders(request).filter((h) => !isContentType(h));
  if (headers.length > 0) {
    lines.push('$headers = New-Object "System.Collections.Generic.Dictionary[[String],[String]]"');
    for (const h of headers) lines.push(`$headers.Add(${q(h.key)}, ${q(h.value)})`);
    lines.push("");
  }
  if (hasFormBody(request)) {
    lines.push("$form = @{");
    for (const f of request.formFields) lines.push(`  ${q(f.key)} = ${q(f.value)}`);
    lines.push("}");
  } else if (request.body !== null) {
    if (HERE_STRING_END.test(request.body)) lines.push(`$body = ${q(request.body)}`);
    // One item: the body's own lines are data, never re-indented.
    else lines.push(`$body = @'\n${request.body}\n'@`);
  }
  let call = `$response = Invoke-RestMethod ${q(request.url)} -Method ${q(request.method)}`;
  if (headers.length > 0) call += " -Headers $headers";
  if (hasFormBody(request)) call += " -Form $form";
  else if (request.body !== null) {
    call += " -Body $body";
    if (request.contentType !== null) call += ` -ContentType ${q(request.contentType)}`;
  }
  if (!style.followRedirects) call += " -MaximumRedirection 0";
  if (style.timeoutMs !== null) call += ` -TimeoutSec ${wholeSeconds(style.timeoutMs)}`;
  lines.push("", call, "$response | ConvertTo-Json -Depth 10");
  while (lines[0] === "") lines.shift();
  return layout(lines, style, "  ");
}
