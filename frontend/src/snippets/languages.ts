// The targets for HTTP libraries of programming languages. Each generator is
// a pure function of one snippet request; lines are joined with line feeds.

import {
  MULTIPART_CONTENT_TYPE,
  bodyText,
  capitalizeMethod,
  dartMap,
  hasFormBody,
  isContentType,
  jsHeaderObject,
  multipartText,
  parseTarget,
  prettyBody,
  pythonDict,
  pythonLiteral,
  snippetHeaders,
} from "./format";
import { jsonString, quoteDouble, quoteSingle, type DoubleQuoteOptions } from "./quote";
import type { HeaderPair, SnippetRequest } from "./request";
import { DEFAULT_STYLE, layout, seconds, unitOf, type SnippetStyle } from "./style";

const json = jsonString;

/** A JavaScript template literal holding the text exactly. */
function templateLiteral(text: string): string {
  return `\`${text.replace(/\\/g, "\\\\").replace(/`/g, "\\`").replace(/\$\{/g, "\\${")}\``;
}

/** Media type of the body for libraries that take it apart from the parameters. */
function mediaType(request: SnippetRequest): string {
  const type = request.contentType === null ? "" : request.contentType.split(";")[0].trim();
  return type === "" ? "text/plain" : type;
}

/** Headers that .NET keeps on the content, not on the request message. */
const CONTENT_HEADERS = new Set([
  "allow",
  "content-disposition",
  "content-encoding",
  "content-language",
  "content-length",
  "content-location",
  "content-md5",
  "content-range",
  "content-type",
  "expires",
  "last-modified",
]);

function isContentHeader(header: HeaderPair): boolean {
  return CONTENT_HEADERS.has(header.key.toLowerCase());
}

// A page cannot stop the browser from following redirects; the code says so rather than pretend.
const BROWSER_REDIRECTS = "// Browsers always follow redirects: a page cannot turn that off.";

function formDataBlock(fields: readonly HeaderPair[]): string[] {
  return [
    "const formData = new FormData();",
    ...fields.map((f) => `formData.append(${json(f.key)}, ${json(f.value)});`),
    "",
  ];
}

export function jsFetchSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const lines: string[] = [];
  if (hasFormBody(request)) lines.push(...formDataBlock(request.formFields));
  const unit = unitOf(style, "  ");
  lines.push(`const response = await fetch(${json(request.url)}, {`, `  method: ${json(request.method)},`);
  const headers = snippetHeaders(request);
  if (headers.length > 0) lines.push(`  headers: ${jsHeaderObject(headers, 1, unit)},`);
  if (hasFormBody(request)) lines.push("  body: formData,");
  // The JSON text itself, not an object literal: numbers beyond 2^53 would be rounded.
  else if (request.hasJson) lines.push(`  body: ${templateLiteral(prettyBody(request, unit))},`);
  else if (request.body !== null) lines.push(`  body: ${json(request.body)},`);
  // "manual" hands the redirect response back as it is.
  if (!style.followRedirects) lines.push('  redirect: "manual",');
  if (style.timeoutMs !== null) lines.push(`  signal: AbortSignal.timeout(${style.timeoutMs}),`);
  lines.push("});", "", "console.log(response.status);", "console.log(await response.text());");
  return layout(lines, style, "  ");
}

export function jsXhrSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const lines: string[] = [];
  if (!style.followRedirects) lines.push(BROWSER_REDIRECTS);
  if (hasFormBody(request)) lines.push(...formDataBlock(request.formFields));
  lines.push("const xhr = new XMLHttpRequest();", `xhr.open(${json(request.method)}, ${json(request.url)});`);
  for (const header of snippetHeaders(request)) {
    lines.push(`xhr.setRequestHeader(${json(header.key)}, ${json(header.value)});`);
  }
  if (style.timeoutMs !== null) {
    lines.push(`xhr.timeout = ${style.timeoutMs};`, 'xhr.ontimeout = () => console.error("the request timed out");');
  }
  lines.push(
    "xhr.onload = () => {",
    "  console.log(xhr.status);",
    "  console.log(xhr.responseText);",
    "};",
    'xhr.onerror = () => console.error("the request failed");',
  );
  if (hasFormBody(request)) lines.push("xhr.send(formData);");
  // The JSON text itself, not an object literal: numbers beyond 2^53 would be rounded.
  else if (request.hasJson) lines.push(`xhr.send(${templateLiteral(prettyBody(request, unitOf(style, "  ")))});`);
  else if (request.body !== null) lines.push(`xhr.send(${json(request.body)});`);
  else lines.push("xhr.send();");
  return layout(lines, style, "  ");
}

export function jqueryAjaxSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const lines: string[] = [];
  const unit = unitOf(style, "  ");
  const form = hasFormBody(request);
  if (!style.followRedirects) lines.push(BROWSER_REDIRECTS);
  if (form) lines.push(...formDataBlock(request.formFields));
  lines.push("$.ajax({", `  url: ${json(request.url)},`, `  method: ${json(request.method)},`);
  const headers = snippetHeaders(request);
  if (headers.length > 0) lines.push(`  headers: ${jsHeaderObject(headers, 1, unit)},`);
  if (style.timeoutMs !== null) lines.push(`  timeout: ${style.timeoutMs},`);
  if (form || request.body !== null) {
    if (form) lines.push("  data: formData,");
    // The JSON text itself, not an object literal: numbers beyond 2^53 would be rounded.
    else if (request.hasJson) lines.push(`  data: ${templateLiteral(prettyBody(request, unit))},`);
    else lines.push(`  data: ${json(request.body ?? "")},`);
    // Sent as given: jQuery would otherwise encode the data and write its own
    // form Content-Type over the request's.
    lines.push("  processData: false,", "  contentType: false,");
  }
  lines.push(
    "})",
    "  .done((data, status, xhr) => {",
    "    console.log(xhr.status);",
    "    console.log(xhr.responseText);",
    "  })",
    '  .fail((xhr) => console.error("the request failed:", xhr.status));',
  );
  return layout(lines, style, "  ");
}

export function jsAxiosSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const lines = ['import axios from "axios";', ""];
  if (hasFormBody(request)) lines.push(...formDataBlock(request.formFields));
  lines.push(
    "const response = await axios.request({",
    `  method: ${json(request.method.toLowerCase())},`,
    `  url: ${json(request.url)},`,
  );
  const unit = unitOf(style, "  ");
  const headers = snippetHeaders(request);
  if (headers.length > 0) lines.push(`  headers: ${jsHeaderObject(headers, 1, unit)},`);
  if (hasFormBody(request)) lines.push("  data: formData,");
  // axios sends a string that is JSON as it is; an object literal would round big numbers.
  else if (request.hasJson) lines.push(`  data: ${templateLiteral(prettyBody(request, unit))},`);
  else if (request.body !== null) lines.push(`  data: ${json(request.body)},`);
  if (!style.followRedirects) lines.push("  maxRedirects: 0,");
  if (style.timeoutMs !== null) lines.push(`  timeout: ${style.timeoutMs},`);
  lines.push("});", "", "console.log(response.status);", "console.log(response.data);");
  return layout(lines, style, "  ");
}

export function pythonRequestsSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text);
  const lines = ["import requests", "", `url = ${q(request.url)}`];
  const args = [q(request.method), "url"];
  // requests writes "application/json" for json= unless a Content-Type is
  // given, so only that plain type is left to it; a vendor type is kept.
  const plainJson = (h: HeaderPair) => h.value.split(";")[0].trim().toLowerCase() === "application/json";
  const headers = snippetHeaders(request).filter((h) => !(request.hasJson && isContentType(h) && plainJson(h)));
  const unit = unitOf(style, "    ");
  if (headers.length > 0) {
    lines.push(`headers = ${pythonDict(headers, unit)}`);
    args.push("headers=headers");
  }
  if (hasFormBody(request)) {
    const fields = request.formFields.map((f) => `${unit}${q(f.key)}: (None, ${q(f.value)})`);
    lines.push(fields.length > 0 ? `files = {\n${fields.join(",\n")}\n}` : "files = {}");
    args.push("files=files");
  } else if (request.hasJson && request.body !== null) {
    lines.push(`payload = ${pythonLiteral(request.body, unit)}`);
    args.push("json=payload");
  } else if (request.body !== null) {
    lines.push(`payload = ${q(request.body)}`);
    args.push("data=payload");
  }
  if (!style.followRedirects) args.push("allow_redirects=False");
  if (style.timeoutMs !== null) args.push(`timeout=${seconds(style.timeoutMs)}`);
  lines.push(
    "",
    `response = requests.request(${args.join(", ")})`,
    "",
    "print(response.status_code)",
    "print(response.text)",
  );
  return layout(lines, style, "    ");
}

// http.client encodes a str body as ISO-8859-1 and fails on anything beyond
// it, so a payload with non-ASCII text is handed over as UTF-8 bytes.
function pythonPayload(text: string): string {
  const literal = quoteDouble(text);
  // eslint-disable-next-line no-control-regex -- any byte beyond ASCII
  return /[^\x00-\x7f]/.test(text) ? `${literal}.encode("utf-8")` : literal;
}

export function pythonHttpSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text);
  const target = parseTarget(request.url);
  const headers = [...snippetHeaders(request)];
  // None, not '': http.client sends "Content-Length: 0" for an empty string on any method.
  let payload = "None";
  if (hasFormBody(request)) {
    payload = pythonPayload(multipartText(request.formFields));
    headers.push({ key: "Content-Type", value: MULTIPART_CONTENT_TYPE });
  } else if (request.body !== null) {
    payload = pythonPayload(bodyText(request));
  }
  const unit = unitOf(style, "    ");
  const timeout = style.timeoutMs === null ? "" : `, timeout=${seconds(style.timeoutMs)}`;
  const output = ["", "print(response.status)", 'print(response.read().decode("utf-8"))'];
  if (!style.followRedirects) {
    const connection = target.secure ? "HTTPSConnection" : "HTTPConnection";
    return layout(
      [
        "import http.client",
        "",
        `conn = http.client.${connection}(${q(target.host)}${timeout})`,
        `payload = ${payload}`,
        `headers = ${pythonDict(headers, unit)}`,
        `conn.request(${q(request.method)}, ${q(target.path)}, payload, headers)`,
        "response = conn.getresponse()",
        ...output,
      ],
      style,
      "    ",
    );
  }
  // http.client never follows a redirect: the loop sends the request again
  // to each new location, as cURL does with --location.
  const url = `${target.secure ? "https" : "http"}://${target.host}${target.path}`;
  return layout(
    [
      "import http.client",
      "from urllib.parse import urljoin, urlsplit",
      "",
      `url = ${q(url)}`,
      `payload = ${payload}`,
      `headers = ${pythonDict(headers, unit)}`,
      "",
      "for _ in range(11):  # the request and at most ten redirects",
      "    parts = urlsplit(url)",
      '    secure = parts.scheme == "https"',
      "    connection = http.client.HTTPSConnection if secure else http.client.HTTPConnection",
      `    conn = connection(parts.netloc${timeout})`,
      '    path = parts._replace(scheme="", netloc="").geturl() or "/"',
      `    conn.request(${q(request.method)}, path, payload, headers)`,
      "    response = conn.getresponse()",
      '    location = response.getheader("Location")',
      "    if response.status not in (301, 302, 303, 307, 308) or not location:",
      "        break",
      "    response.read()",
      "    url = urljoin(url, location)",
      ...output,
    ],
    style,
    "    ",
  );
}

/**
 * A Go string for a body: a raw string in back-quotes where possible. Raw
 * strings cannot hold a back-quote and silently drop carriage returns, so
 * such bodies are written as interpreted strings.
 */
function goBody(text: string): string {
  return text.includes("`") || text.includes("\r") ? quoteDouble(text) : `\`${text}\``;
}

export function goSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text);
  const form = hasFormBody(request);
  const hasBody = !form && request.body !== null;
  const packages = ["fmt", "io", "net/http"];
  if (form) packages.push("bytes", "mime/multipart");
  if (hasBody) packages.push("strings");
  if (style.timeoutMs !== null) packages.push("time");
  packages.sort();
  const errorCheck = ["\tif err != nil {", "\t\tfmt.Println(err)", "\t\treturn", "\t}"];
  const lines = ["package main", "", "import ("];
  for (const pkg of packages) lines.push(`\t"${pkg}"`);
  lines.push(")", "", "func main() {", `\turl := ${q(request.url)}`);
  let payload = "nil";
  if (hasFormBody(request)) {
    lines.push("\tpayload := &bytes.Buffer{}", "\twriter := multipart.NewWriter(payload)");
    for (const f of request.formFields) lines.push(`\t_ = writer.WriteField(${q(f.key)}, ${q(f.value)})`);
    lines.push("\tif err := writer.Close(); err != nil {", "\t\tfmt.Println(err)", "\t\treturn", "\t}");
    payload = "payload";
  } else if (request.body !== null) {
    const text = request.hasJson ? prettyBody(request, style.indent ?? "  ") : request.body;
    lines.push(`\tpayload := strings.NewReader(${goBody(text)})`);
    payload = "payload";
  }
  lines.push(`\treq, err := http.NewRequest(${q(request.method)}, url, ${payload})`, ...errorCheck);
  for (const h of snippetHeaders(request)) lines.push(`\treq.Header.Add(${q(h.key)}, ${q(h.value)})`);
  if (form) lines.push('\treq.Header.Set("Content-Type", writer.FormDataContentType())');
  let client = "http.DefaultClient";
  if (!style.followRedirects || style.timeoutMs !== null) {
    lines.push("\tclient := &http.Client{");
    if (style.timeoutMs !== null) lines.push(`\t\tTimeout: ${style.timeoutMs} * time.Millisecond,`);
    if (!style.followRedirects) {
      lines.push(
        "\t\t// The redirect response itself is the answer.",
        "\t\tCheckRedirect: func(req *http.Request, via []*http.Request) error {",
        "\t\t\treturn http.ErrUseLastResponse",
        "\t\t},",
      );
    }
    lines.push("\t}");
    client = "client";
  }
  lines.push(`\tres, err := ${client}.Do(req)`, ...errorCheck, "\tdefer res.Body.Close()");
  lines.push("\tbody, err := io.ReadAll(res.Body)", ...errorCheck);
  lines.push("\tfmt.Println(res.Status)", "\tfmt.Println(string(body))", "}");
  return layout(lines, style, "\t");
}

export function phpCurlSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteSingle(text);
  const lines = [
    "<?php",
    "",
    "$curl = curl_init();",
    "",
    "curl_setopt_array($curl, [",
    `  CURLOPT_URL => ${q(request.url)},`,
    "  CURLOPT_RETURNTRANSFER => true,",
    `  CURLOPT_FOLLOWLOCATION => ${style.followRedirects ? "true" : "false"},`,
    `  CURLOPT_CUSTOMREQUEST => ${q(request.method)},`,
  ];
  if (style.timeoutMs !== null) lines.push(`  CURLOPT_TIMEOUT_MS => ${style.timeoutMs},`);
  if (request.method === "HEAD") lines.push("  CURLOPT_NOBODY => true,");
  if (hasFormBody(request)) {
    lines.push("  CURLOPT_POSTFIELDS => [");
    for (const f of request.formFields) lines.push(`    ${q(f.key)} => ${q(f.value)},`);
    lines.push("  ],");
  } else if (request.body !== null) {
    lines.push(`  CURLOPT_POSTFIELDS => ${q(bodyText(request))},`);
  }
  const headers = snippetHeaders(request);
  if (headers.length > 0) {
    lines.push("  CURLOPT_HTTPHEADER => [");
    for (const h of headers) lines.push(`    ${q(`${h.key}: ${h.value}`)},`);
    lines.push("  ],");
  }
  lines.push("]);", "", "$response = curl_exec($curl);", "curl_close($curl);", "", "echo $response;");
  return layout(lines, style, "  ");
}

export function phpGuzzleSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteSingle(text);
  const options: string[] = [];
  const headers = snippetHeaders(request);
  if (headers.length > 0) {
    options.push("  'headers' => [");
    for (const h of headers) options.push(`    ${q(h.key)} => ${q(h.value)},`);
    options.push("  ],");
  }
  if (hasFormBody(request)) {
    options.push("  'multipart' => [");
    for (const f of request.formFields) options.push(`    ['name' => ${q(f.key)}, 'contents' => ${q(f.value)}],`);
    options.push("  ],");
  } else if (request.body !== null) {
    options.push(`  'body' => ${q(bodyText(request))},`);
  }
  if (!style.followRedirects) options.push("  'allow_redirects' => false,");
  if (style.timeoutMs !== null) options.push(`  'timeout' => ${seconds(style.timeoutMs)},`);
  const call = `$response = $client->request(${q(request.method)}, ${q(request.url)}`;
  const lines = [
    "<?php",
    "",
    "require 'vendor/autoload.php';",
    "",
    "use GuzzleHttp\\Client;",
    "",
    "$client = new Client();",
  ];
  if (options.length === 0) lines.push(`${call});`);
  else lines.push(`${call}, [`, ...options, "]);");
  lines.push("", "echo $response->getStatusCode() . PHP_EOL;", "echo $response->getBody();");
  return layout(lines, style, "  ");
}

export function csharpHttpClientSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text);
  const lines = ["using System.Net.Http;", ""];
  if (style.followRedirects) lines.push("using var client = new HttpClient();");
  else {
    lines.push(
      "using var handler = new HttpClientHandler { AllowAutoRedirect = false };",
      "using var client = new HttpClient(handler);",
    );
  }
  if (style.timeoutMs !== null) lines.push(`client.Timeout = TimeSpan.FromMilliseconds(${style.timeoutMs});`);
  lines.push(`using var request = new HttpRequestMessage(new HttpMethod(${q(request.method)}), ${q(request.url)});`);
  // .NET rejects content headers on the request message: they belong to the content.
  const headers = snippetHeaders(request);
  for (const h of headers) {
    if (!isContentHeader(h)) lines.push(`request.Headers.TryAddWithoutValidation(${q(h.key)}, ${q(h.value)});`);
  }
  const contentHeaders = headers.filter(isContentHeader);
  if (hasFormBody(request)) {
    lines.push("var content = new MultipartFormDataContent();");
    for (const f of request.formFields) lines.push(`content.Add(new StringContent(${q(f.value)}), ${q(f.key)});`);
    for (const h of contentHeaders) {
      if (!isContentType(h)) lines.push(`content.Headers.TryAddWithoutValidation(${q(h.key)}, ${q(h.value)});`);
    }
    lines.push("request.Content = content;");
  } else if (request.body !== null) {
    // StringContent would add "; charset=utf-8" to the type; the type goes out as given.
    lines.push(`request.Content = new StringContent(${q(bodyText(request))});`);
    lines.push('request.Content.Headers.Remove("Content-Type");');
    const types = contentHeaders.some(isContentType) ? [] : [{ key: "Content-Type", value: mediaType(request) }];
    for (const h of [...contentHeaders, ...types]) {
      lines.push(`request.Content.Headers.TryAddWithoutValidation(${q(h.key)}, ${q(h.value)});`);
    }
  }
  lines.push(
    "",
    "using var response = await client.SendAsync(request);",
    "Console.WriteLine((int)response.StatusCode);",
    "Console.WriteLine(await response.Content.ReadAsStringAsync());",
  );
  return layout(lines, style, "    ");
}

export function csharpRestSharpSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text);
  const settings: string[] = [];
  if (!style.followRedirects) settings.push("FollowRedirects = false");
  if (style.timeoutMs !== null) settings.push(`Timeout = TimeSpan.FromMilliseconds(${style.timeoutMs})`);
  const options = settings.length === 0 ? "" : `new RestClientOptions { ${settings.join(", ")} }`;
  const lines = [
    "using RestSharp;",
    "",
    `var client = new RestClient(${options});`,
    `var request = new RestRequest(${q(request.url)}, Method.${capitalizeMethod(request.method)});`,
  ];
  for (const h of snippetHeaders(request)) {
    if (!isContentType(h)) lines.push(`request.AddHeader(${q(h.key)}, ${q(h.value)});`);
  }
  if (hasFormBody(request)) {
    lines.push("request.AlwaysMultipartFormData = true;");
    for (const f of request.formFields) lines.push(`request.AddParameter(${q(f.key)}, ${q(f.value)});`);
  } else if (request.body !== null) {
    lines.push(`request.AddStringBody(${q(bodyText(request))}, ${q(mediaType(request))});`);
  }
  lines.push(
    "",
    "RestResponse response = await client.ExecuteAsync(request);",
    "Console.WriteLine((int)response.StatusCode);",
    "Console.WriteLine(response.Content);",
  );
  return layout(lines, style, "    ");
}

export function cLibcurlSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, { hex: true });
  const lines = [
    "#include <stdio.h>",
    "#include <curl/curl.h>",
    "",
    "int main(void) {",
    "  CURL *curl = curl_easy_init();",
    "  if (!curl) return 1;",
    "",
    `  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, ${q(request.method)});`,
    `  curl_easy_setopt(curl, CURLOPT_URL, ${q(request.url)});`,
    `  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, ${style.followRedirects ? "1L" : "0L"});`,
  ];
  if (style.timeoutMs !== null) lines.push(`  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ${style.timeoutMs}L);`);
  const headers = snippetHeaders(request);
  if (headers.length > 0) {
    lines.push("  struct curl_slist *headers = NULL;");
    for (const h of headers) lines.push(`  headers = curl_slist_append(headers, ${q(`${h.key}: ${h.value}`)});`);
    lines.push("  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);");
  }
  if (hasFormBody(request)) {
    lines.push("  curl_mime *mime = curl_mime_init(curl);", "  curl_mimepart *part;");
    for (const f of request.formFields) {
      lines.push(
        "  part = curl_mime_addpart(mime);",
        `  curl_mime_name(part, ${q(f.key)});`,
        `  curl_mime_data(part, ${q(f.value)}, CURL_ZERO_TERMINATED);`,
      );
    }
    lines.push("  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);");
  } else if (request.body !== null) {
    lines.push(`  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, ${q(bodyText(request))});`);
  }
  if (request.method === "HEAD") lines.push("  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);");
  lines.push(
    "",
    "  CURLcode res = curl_easy_perform(curl);",
    '  if (res != CURLE_OK) fprintf(stderr, "Request failed: %s\\n", curl_easy_strerror(res));',
    "",
  );
  if (hasFormBody(request)) lines.push("  curl_mime_free(mime);");
  if (headers.length > 0) lines.push("  curl_slist_free_all(headers);");
  lines.push("  curl_easy_cleanup(curl);", "  return 0;", "}");
  return layout(lines, style, "  ");
}

export function dartHttpSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteSingle(text, { dollar: true });
  const unit = unitOf(style, "  ");
  const lines = ["import 'package:http/http.dart' as http;", "", "Future<void> main() async {"];
  const target = `${q(request.method)}, Uri.parse(${q(request.url)})`;
  if (hasFormBody(request)) {
    lines.push(`  final request = http.MultipartRequest(${target});`);
    lines.push(`  request.fields.addAll(${dartMap(request.formFields, 1, unit)});`);
  } else {
    lines.push(`  final request = http.Request(${target});`);
    if (request.body !== null) lines.push(`  request.body = ${q(bodyText(request))};`);
  }
  const headers = snippetHeaders(request);
  if (headers.length > 0) lines.push(`  request.headers.addAll(${dartMap(headers, 1, unit)});`);
  if (!style.followRedirects) lines.push("  request.followRedirects = false;");
  const sent =
    style.timeoutMs === null
      ? "await request.send()"
      : `await request.send().timeout(const Duration(milliseconds: ${style.timeoutMs}))`;
  lines.push(
    "",
    `  final response = await http.Response.fromStream(${sent});`,
    "  print(response.statusCode);",
    "  print(response.body);",
    "}",
  );
  return layout(lines, style, "  ");
}

export function dartDioSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteSingle(text, { dollar: true });
  const unit = unitOf(style, "  ");
  const limit = `const Duration(milliseconds: ${style.timeoutMs})`;
  const lines = [
    "import 'package:dio/dio.dart';",
    "",
    "Future<void> main() async {",
    style.timeoutMs === null
      ? "  final dio = Dio();"
      : `  final dio = Dio(BaseOptions(connectTimeout: ${limit}, receiveTimeout: ${limit}));`,
    "  final response = await dio.request(",
    `    ${q(request.url)},`,
  ];
  if (hasFormBody(request)) lines.push(`    data: FormData.fromMap(${dartMap(request.formFields, 2, unit)}),`);
  else if (request.body !== null) lines.push(`    data: ${q(bodyText(request))},`);
  const headers = snippetHeaders(request);
  let options = `    options: Options(method: ${q(request.method)}`;
  if (headers.length > 0) options += `, headers: ${dartMap(headers, 2, unit)}`;
  if (!style.followRedirects) options += ", followRedirects: false";
  lines.push(`${options}),`, "  );", "  print(response.statusCode);", "  print(response.data);", "}");
  return layout(lines, style, "  ");
}

// Headers java.net.http refuses to set ("restricted header name").
const JAVA_RESTRICTED = new Set(["connection", "content-length", "expect", "host", "upgrade"]);

export function javaHttpClientSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text);
  const headers = snippetHeaders(request).filter((h) => !JAVA_RESTRICTED.has(h.key.trim().toLowerCase()));
  let publisher = "HttpRequest.BodyPublishers.noBody()";
  if (hasFormBody(request)) {
    headers.push({ key: "Content-Type", value: MULTIPART_CONTENT_TYPE });
    publisher = `HttpRequest.BodyPublishers.ofString(${q(multipartText(request.formFields))})`;
  } else if (request.body !== null) {
    publisher = `HttpRequest.BodyPublishers.ofString(${q(bodyText(request))})`;
  }
  const lines = [
    "import java.net.URI;",
    "import java.net.http.HttpClient;",
    "import java.net.http.HttpRequest;",
    "import java.net.http.HttpResponse;",
    ...(style.timeoutMs === null ? [] : ["import java.time.Duration;"]),
    "",
    "public class Main {",
    "    public static void main(String[] args) throws Exception {",
    "        HttpClient client = HttpClient.newBuilder()",
    `                .followRedirects(HttpClient.Redirect.${style.followRedirects ? "NORMAL" : "NEVER"})`,
    "                .build();",
    "        HttpRequest request = HttpRequest.newBuilder()",
    `                .uri(URI.create(${q(request.url)}))`,
    ...headers.map((h) => `                .header(${q(h.key)}, ${q(h.value)})`),
    `                .method(${q(request.method)}, ${publisher})`,
    ...(style.timeoutMs === null ? [] : [`                .timeout(Duration.ofMillis(${style.timeoutMs}))`]),
    "                .build();",
    "        HttpResponse<String> response = client.send(request, HttpResponse.BodyHandlers.ofString());",
    "        System.out.println(response.statusCode());",
    "        System.out.println(response.body());",
    "    }",
    "}",
  ];
  return layout(lines, style, "    ");
}

// OkHttp insists on a body for these methods and refuses one for the others.
const OKHTTP_NEEDS_BODY = new Set(["POST", "PUT", "PATCH"]);

/** The client builder's calls for the style (OkHttp follows redirects unless told not to). */
function okHttpSettings(style: SnippetStyle, pad: string): string[] {
  const calls: string[] = [];
  if (!style.followRedirects) calls.push(`${pad}.followRedirects(false)`);
  if (style.timeoutMs !== null) calls.push(`${pad}.callTimeout(${style.timeoutMs}, TimeUnit.MILLISECONDS)`);
  return calls;
}

/** Headers for OkHttp: the body's media type carries Content-Type when there is a body. */
function okHttpHeaders(request: SnippetRequest): HeaderPair[] {
  const hasBody = hasFormBody(request) || request.body !== null;
  return snippetHeaders(request).filter((h) => !(hasBody && isContentType(h)));
}

export function javaOkHttpSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text);
  const custom = !style.followRedirects || style.timeoutMs !== null;
  const lines = [
    "import okhttp3.*;",
    ...(style.timeoutMs === null ? [] : ["import java.util.concurrent.TimeUnit;"]),
    "",
    "public class Main {",
    "    public static void main(String[] args) throws Exception {",
  ];
  if (custom) {
    lines.push(
      "        OkHttpClient client = new OkHttpClient.Builder()",
      ...okHttpSettings(style, "                "),
    );
    lines.push("                .build();");
  } else lines.push("        OkHttpClient client = new OkHttpClient();");
  const pad = "        ";
  let body = "body";
  if (hasFormBody(request)) {
    lines.push(`${pad}RequestBody body = new MultipartBody.Builder()`, `${pad}    .setType(MultipartBody.FORM)`);
    for (const f of request.formFields) lines.push(`${pad}    .addFormDataPart(${q(f.key)}, ${q(f.value)})`);
    lines.push(`${pad}    .build();`);
  } else if (request.body !== null) {
    const type = request.contentType === null ? "null" : `MediaType.parse(${q(request.contentType)})`;
    lines.push(`${pad}MediaType mediaType = ${type};`);
    lines.push(`${pad}RequestBody body = RequestBody.create(${q(bodyText(request))}, mediaType);`);
  } else if (OKHTTP_NEEDS_BODY.has(request.method)) {
    lines.push(`${pad}RequestBody body = RequestBody.create(new byte[0], null);`);
  } else {
    body = "null";
  }
  lines.push(
    "        Request request = new Request.Builder()",
    `                .url(${q(request.url)})`,
    `                .method(${q(request.method)}, ${body})`,
    ...okHttpHeaders(request).map((h) => `                .addHeader(${q(h.key)}, ${q(h.value)})`),
    "                .build();",
    "        try (Response response = client.newCall(request).execute()) {",
    "            System.out.println(response.code());",
    "            System.out.println(response.body().string());",
    "        }",
    "    }",
    "}",
  );
  return layout(lines, style, "    ");
}

export function kotlinOkHttpSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, { dollar: true });
  const imports = ["import okhttp3.*"];
  if (style.timeoutMs !== null) imports.push("import java.util.concurrent.TimeUnit");
  const bodyLines: string[] = [];
  let body = "body";
  if (hasFormBody(request)) {
    bodyLines.push("    val body = MultipartBody.Builder()", "        .setType(MultipartBody.FORM)");
    for (const f of request.formFields) bodyLines.push(`        .addFormDataPart(${q(f.key)}, ${q(f.value)})`);
    bodyLines.push("        .build()");
  } else if (request.body !== null) {
    if (request.contentType !== null) imports.push("import okhttp3.MediaType.Companion.toMediaType");
    imports.push("import okhttp3.RequestBody.Companion.toRequestBody");
    const type = request.contentType === null ? "null" : `${q(request.contentType)}.toMediaType()`;
    bodyLines.push(`    val body = ${q(bodyText(request))}.toRequestBody(${type})`);
  } else if (OKHTTP_NEEDS_BODY.has(request.method)) {
    imports.push("import okhttp3.RequestBody.Companion.toRequestBody");
    bodyLines.push("    val body = ByteArray(0).toRequestBody(null)");
  } else {
    body = "null";
  }
  const lines = [
    ...imports,
    "",
    "fun main() {",
    ...(!style.followRedirects || style.timeoutMs !== null
      ? ["    val client = OkHttpClient.Builder()", ...okHttpSettings(style, "        "), "        .build()"]
      : ["    val client = OkHttpClient()"]),
    ...bodyLines,
    "    val request = Request.Builder()",
    `        .url(${q(request.url)})`,
    `        .method(${q(request.method)}, ${body})`,
    ...okHttpHeaders(request).map((h) => `        .addHeader(${q(h.key)}, ${q(h.value)})`),
    "        .build()",
    "    client.newCall(request).execute().use { response ->",
    "        println(response.code)",
    "        println(response.body?.string())",
    "    }",
    "}",
  ];
  return layout(lines, style, "    ");
}

const BRACE: DoubleQuoteOptions = { brace: true };

export function swiftSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, BRACE);
  const lines = [
    "import Foundation",
    "",
    `var request = URLRequest(url: URL(string: ${q(request.url)})!)`,
    `request.httpMethod = ${q(request.method)}`,
  ];
  for (const h of snippetHeaders(request))
    lines.push(`request.addValue(${q(h.value)}, forHTTPHeaderField: ${q(h.key)})`);
  if (style.timeoutMs !== null) lines.push(`request.timeoutInterval = ${seconds(style.timeoutMs)}`);
  if (hasFormBody(request)) {
    lines.push(`request.addValue(${q(MULTIPART_CONTENT_TYPE)}, forHTTPHeaderField: "Content-Type")`);
    lines.push(`request.httpBody = Data(${q(multipartText(request.formFields))}.utf8)`);
  } else if (request.body !== null) {
    lines.push(`request.httpBody = Data(${q(bodyText(request))}.utf8)`);
  }
  if (style.followRedirects) lines.push("", "let (data, response) = try await URLSession.shared.data(for: request)");
  else {
    // A task delegate that answers every redirect with no new request keeps the redirect response.
    lines.push(
      "",
      "final class NoRedirects: NSObject, URLSessionTaskDelegate {",
      "    func urlSession(",
      "        _ session: URLSession, task: URLSessionTask, willPerformHTTPRedirection response: HTTPURLResponse,",
      "        newRequest request: URLRequest",
      "    ) async -> URLRequest? {",
      "        nil",
      "    }",
      "}",
      "",
      "let (data, response) = try await URLSession.shared.data(for: request, delegate: NoRedirects())",
    );
  }
  lines.push("print((response as? HTTPURLResponse)?.statusCode ?? 0)", "print(String(decoding: data, as: UTF8.self))");
  return layout(lines, style, "    ");
}

export function rubySnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, { hash: true });
  const exchange = ["http = Net::HTTP.new(url.host, url.port)", 'http.use_ssl = url.scheme == "https"'];
  if (style.timeoutMs !== null) {
    // No quiet second try after a time-out: the limit holds for the whole exchange.
    const limit = seconds(style.timeoutMs);
    exchange.push(`http.open_timeout = ${limit}`, `http.read_timeout = ${limit}`, "http.max_retries = 0");
  }
  exchange.push("", `request = Net::HTTP::${capitalizeMethod(request.method)}.new(url)`);
  for (const h of snippetHeaders(request)) exchange.push(`request[${q(h.key)}] = ${q(h.value)}`);
  if (hasFormBody(request)) {
    const pairs = request.formFields.map((f) => `[${q(f.key)}, ${q(f.value)}]`).join(", ");
    exchange.push(`request.set_form([${pairs}], "multipart/form-data")`);
  } else if (request.body !== null) {
    exchange.push(`request.body = ${q(bodyText(request))}`);
  }
  exchange.push("", "response = http.request(request)");
  const lines = ['require "uri"', 'require "net/http"', "", `url = URI(${q(request.url)})`];
  if (style.followRedirects) {
    // Net::HTTP never follows a redirect: each new location gets the request again, as cURL does with --location.
    lines.push("response = nil", "11.times do # the request and at most ten redirects");
    lines.push(...exchange.map((line) => (line === "" ? "" : `  ${line}`)));
    lines.push(
      '  break unless response.is_a?(Net::HTTPRedirection) && response["location"]',
      "",
      '  url = URI.join(url, response["location"])',
      "end",
      "",
    );
  } else lines.push(...exchange);
  lines.push("puts response.code", "puts response.read_body");
  return layout(lines, style, "  ");
}

export function rustSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, BRACE);
  const pad = "        ";
  const lines = [
    '// Cargo.toml: reqwest = { version = "0.12", features = ["multipart"] }, tokio = { version = "1", features = ["full"] }',
    "#[tokio::main]",
    "async fn main() -> Result<(), Box<dyn std::error::Error>> {",
    ...(style.followRedirects && style.timeoutMs === null
      ? ["    let client = reqwest::Client::new();"]
      : [
          "    let client = reqwest::Client::builder()",
          ...(style.followRedirects ? [] : [`${pad}.redirect(reqwest::redirect::Policy::none())`]),
          ...(style.timeoutMs === null ? [] : [`${pad}.timeout(std::time::Duration::from_millis(${style.timeoutMs}))`]),
          `${pad}.build()?;`,
        ]),
    "    let response = client",
    `${pad}.request(reqwest::Method::${request.method}, ${q(request.url)})`,
  ];
  for (const h of snippetHeaders(request)) lines.push(`${pad}.header(${q(h.key)}, ${q(h.value)})`);
  if (hasFormBody(request)) {
    const texts = request.formFields.map((f) => `.text(${q(f.key)}, ${q(f.value)})`).join("");
    lines.push(`${pad}.multipart(reqwest::multipart::Form::new()${texts})`);
  } else if (request.body !== null) {
    lines.push(`${pad}.body(${q(bodyText(request))})`);
  }
  lines.push(
    `${pad}.send()`,
    `${pad}.await?;`,
    '    println!("{}", response.status());',
    '    println!("{}", response.text().await?);',
    "    Ok(())",
    "}",
  );
  return layout(lines, style, "    ");
}

export function nodeHttpSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const target = parseTarget(request.url);
  const module = target.secure ? "https" : "http";
  const headers = [...snippetHeaders(request)];
  let body: string | null = null;
  if (hasFormBody(request)) {
    // Node's http module has no form encoder: the multipart body is written out.
    body = multipartText(request.formFields);
    headers.push({ key: "Content-Type", value: MULTIPART_CONTENT_TYPE });
  } else if (request.body !== null) {
    body = bodyText(request);
  }
  // A length, so the body goes out in one piece rather than chunked.
  const headerLines = headers.map((h) => `    ${json(h.key)}: ${json(h.value)},`);
  if (body !== null) headerLines.push('    "Content-Length": Buffer.byteLength(body),');
  const options = [`  method: ${json(request.method)},`];
  if (headerLines.length > 0) options.push("  headers: {", ...headerLines, "  },");
  if (style.timeoutMs !== null) options.push(`  signal: AbortSignal.timeout(${style.timeoutMs}),`);
  const reader = [
    '  let data = "";',
    '  response.setEncoding("utf8");',
    '  response.on("data", (chunk) => {',
    "    data += chunk;",
    "  });",
    '  response.on("end", () => {',
    "    console.log(response.statusCode);",
    "    console.log(data);",
    "  });",
  ];
  const ending = ['request.on("error", (error) => console.error(error));'];
  if (body !== null) ending.push("request.write(body);");
  ending.push("request.end();");

  if (!style.followRedirects) {
    const lines = [`import ${module} from "node:${module}";`, ""];
    if (body !== null) lines.push(`const body = ${json(body)};`);
    lines.push(`const request = ${module}.request(${json(request.url)}, {`, ...options);
    lines.push("}, (response) => {", ...reader, "});", "", ...ending);
    return layout(lines, style, "  ");
  }
  // The http module never follows a redirect: each new location gets the
  // request again, as cURL does with --location.
  const lines = ['import http from "node:http";', 'import https from "node:https";', ""];
  if (body !== null) lines.push(`const body = ${json(body)};`);
  lines.push(
    "const options = {",
    ...options,
    "};",
    "",
    "function send(url, redirects) {",
    '  const client = new URL(url).protocol === "https:" ? https : http;',
    "  const request = client.request(url, options, (response) => {",
    "    const location = response.headers.location;",
    "    if (redirects > 0 && location && [301, 302, 303, 307, 308].includes(response.statusCode)) {",
    "      response.resume();",
    "      send(new URL(location, url).href, redirects - 1);",
    "      return;",
    "    }",
    ...reader.map((line) => `  ${line}`),
    "  });",
    ...ending.map((line) => `  ${line}`),
    "}",
    "",
    `send(${json(request.url)}, 10);`,
  );
  return layout(lines, style, "  ");
}

export function perlLwpSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  // Single-quoted Perl strings keep everything but \\ and \' as written, line
  // breaks included; without "use utf8" the text goes out as its UTF-8 bytes.
  const q = (text: string) => quoteSingle(text);
  const lines = [
    "use strict;",
    "use warnings;",
    "use LWP::UserAgent;",
    "use HTTP::Request;",
    "",
    "my $ua = LWP::UserAgent->new;",
  ];
  // LWP follows redirects of GET and HEAD only unless told otherwise.
  if (!style.followRedirects) lines.push("$ua->max_redirect(0);");
  else if (request.method !== "GET" && request.method !== "HEAD") {
    lines.push(`push @{ $ua->requests_redirectable }, ${q(request.method)};`);
  }
  if (style.timeoutMs !== null) lines.push(`$ua->timeout(${seconds(style.timeoutMs)});`);
  lines.push(`my $request = HTTP::Request->new(${q(request.method)}, ${q(request.url)});`);
  for (const h of snippetHeaders(request)) lines.push(`$request->header(${q(h.key)} => ${q(h.value)});`);
  if (hasFormBody(request)) {
    lines.push(`$request->header('Content-Type' => ${q(MULTIPART_CONTENT_TYPE)});`);
    lines.push(`$request->content(${q(multipartText(request.formFields))});`);
  } else if (request.body !== null) {
    lines.push(`$request->content(${q(bodyText(request))});`);
  }
  lines.push(
    "",
    "my $response = $ua->request($request);",
    'print $response->code, "\\n";',
    'print $response->decoded_content, "\\n";',
  );
  return layout(lines, style, "    ");
}
