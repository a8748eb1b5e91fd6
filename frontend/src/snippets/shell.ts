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

const CONTINUATION = " \\\n  ";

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

export function curlSnippet(request: SnippetRequest): string {
  const parts = [`curl --location --request ${request.method} ${urlArgument(request.url)}`];
  for (const h of snippetHeaders(request)) parts.push(`--header ${shellQuote(`${h.key}: ${h.value}`)}`);
  if (hasFormBody(request)) {
    for (const f of request.formFields) parts.push(`${formOption(f.value)} ${shellQuote(`${f.key}=${f.value}`)}`);
  }
  if (request.body !== null) parts.push(`--data-raw ${shellQuote(request.body)}`);
  return parts.join(CONTINUATION);
}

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

export function wgetSnippet(request: SnippetRequest): string {
  const parts = [`wget --quiet --method ${request.method}`];
  for (const h of snippetHeaders(request)) parts.push(`--header ${shellQuote(`${h.key}: ${h.value}`)}`);
  if (request.body !== null) parts.push(`--body-data ${shellQuote(request.body)}`);
  parts.push(`--output-document - ${urlArgument(request.url)}`);
  const command = parts.join(CONTINUATION);
  if (hasFormBody(request)) {
    return `# wget cannot send multipart/form-data; use cURL or HTTPie for this request\n${command}`;
  }
  return command;
}

// HTTPie reads "=@file", ":@file", "==" and ":=" as separators of their own: a
// value starting with "@" or "=" is escaped so it is sent as written, never a local file.
function httpieValue(value: string): string {
  return /^[@=]/.test(value) ? `\\${value}` : value;
}

export function httpieSnippet(request: SnippetRequest): string {
  let first = "http --follow";
  // --multipart: plain --form sends fields urlencoded unless a file is attached.
  if (hasFormBody(request)) first += " --multipart";
  if (request.body !== null) first += ` --raw ${shellQuote(request.body)}`;
  first += ` ${request.method} ${urlArgument(request.url)}`;
  const parts = [first];
  for (const h of snippetHeaders(request)) parts.push(shellQuote(`${h.key}:${httpieValue(h.value)}`));
  if (hasFormBody(request)) {
    for (const f of request.formFields) parts.push(shellQuote(`${f.key}=${httpieValue(f.value)}`));
  }
  return parts.join(CONTINUATION);
}

// A here-string ends at the first line that begins with '@ (or a typographic
// quote followed by @); a body holding one is written as a quoted string.
const HERE_STRING_END = /(^|\n)['\u2018\u2019\u201A\u201B]@/;

export function powershellSnippet(request: SnippetRequest): string {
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
    else lines.push("$body = @'", request.body, "'@");
  }
  let call = `$response = Invoke-RestMethod ${q(request.url)} -Method ${q(request.method)}`;
  if (headers.length > 0) call += " -Headers $headers";
  if (hasFormBody(request)) call += " -Form $form";
  else if (request.body !== null) {
    call += " -Body $body";
    if (request.contentType !== null) call += ` -ContentType ${q(request.contentType)}`;
  }
  lines.push("", call, "$response | ConvertTo-Json -Depth 10");
  while (lines[0] === "") lines.shift();
  return joinLines(lines);
}
