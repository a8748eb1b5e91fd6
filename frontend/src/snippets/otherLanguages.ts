// Targets for Objective-C (NSURLSession), R (httr), Elixir (HTTPoison),
// Clojure (clj-http), OCaml (cohttp) and Kotlin (Ktor). Like the others, each
// is a pure function of one snippet request and the style.

import { MULTIPART_CONTENT_TYPE, bodyText, hasFormBody, multipartText, snippetHeaders } from "./format";
import { quoteDouble } from "./quote";
import type { HeaderPair, SnippetRequest } from "./request";
import { DEFAULT_STYLE, layout, seconds, type SnippetStyle } from "./style";

/** The headers and the body text of a library that takes a multipart body only as text it is given. */
function writtenOut(request: SnippetRequest): { headers: HeaderPair[]; body: string | null } {
  if (hasFormBody(request)) {
    return {
      headers: [...snippetHeaders(request), { key: "Content-Type", value: MULTIPART_CONTENT_TYPE }],
      body: multipartText(request.formFields),
    };
  }
  return { headers: snippetHeaders(request), body: request.body === null ? null : bodyText(request) };
}

export function objcSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  // C's rules inside @"…": hex escapes for control characters, UTF-8 as it is.
  const q = (text: string) => `@${quoteDouble(text, { hex: true })}`;
  const { headers, body } = writtenOut(request);
  const lines = ["#import <Foundation/Foundation.h>", ""];
  if (!style.followRedirects) {
    // A delegate that answers every redirect with no new request keeps the redirect response.
    lines.push(
      "@interface NoRedirects : NSObject <NSURLSessionTaskDelegate>",
      "@end",
      "",
      "@implementation NoRedirects",
      "- (void)URLSession:(NSURLSession *)session",
      "                          task:(NSURLSessionTask *)task",
      "    willPerformHTTPRedirection:(NSHTTPURLResponse *)response",
      "                    newRequest:(NSURLRequest *)request",
      "             completionHandler:(void (^)(NSURLRequest *))completionHandler {",
      "    completionHandler(nil);",
      "}",
      "@end",
      "",
    );
  }
  lines.push(
    "int main(int argc, const char *argv[]) {",
    "    @autoreleasepool {",
    `        NSURL *url = [NSURL URLWithString:${q(request.url)}];`,
    "        NSMutableURLRequest *request = [NSMutableURLRequest requestWithURL:url];",
    `        request.HTTPMethod = ${q(request.method)};`,
  );
  if (style.timeoutMs !== null) lines.push(`        request.timeoutInterval = ${seconds(style.timeoutMs)};`);
  for (const h of headers) lines.push(`        [request setValue:${q(h.value)} forHTTPHeaderField:${q(h.key)}];`);
  if (body !== null) lines.push(`        request.HTTPBody = [${q(body)} dataUsingEncoding:NSUTF8StringEncoding];`);
  lines.push("");
  if (style.followRedirects) lines.push("        NSURLSession *session = [NSURLSession sharedSession];");
  else {
    lines.push(
      "        NSURLSessionConfiguration *configuration = [NSURLSessionConfiguration defaultSessionConfiguration];",
      "        NSURLSession *session = [NSURLSession sessionWithConfiguration:configuration",
      "                                                              delegate:[NoRedirects new]",
      "                                                         delegateQueue:nil];",
    );
  }
  lines.push(
    "        dispatch_semaphore_t done = dispatch_semaphore_create(0);",
    "        NSURLSessionDataTask *task = [session dataTaskWithRequest:request",
    "                                                completionHandler:^(NSData *data, NSURLResponse *response, NSError *error) {",
    "            if (error) {",
    '                NSLog(@"%@", error);',
    "            } else {",
    '                NSLog(@"%ld", (long)((NSHTTPURLResponse *)response).statusCode);',
    '                NSLog(@"%@", [[NSString alloc] initWithData:data encoding:NSUTF8StringEncoding]);',
    "            }",
    "            dispatch_semaphore_signal(done);",
    "        }];",
    "        [task resume];",
    "        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);",
    "    }",
    "    return 0;",
    "}",
  );
  return layout(lines, style, "    ");
}

export function rHttrSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, { brace: true });
  const lines = ["library(httr)", ""];
  const args = [q(request.method), "url"];
  lines.push(`url <- ${q(request.url)}`);
  // httr writes the form's own Content-Type with its boundary.
  const headers = snippetHeaders(request);
  if (headers.length > 0) {
    lines.push("headers <- c(", ...headers.map((h, i) => `  ${q(h.key)} = ${q(h.value)}${comma(i, headers)}`), ")");
    args.push("add_headers(.headers = headers)");
  }
  if (hasFormBody(request)) {
    const fields = request.formFields;
    lines.push("body <- list(", ...fields.map((f, i) => `  ${q(f.key)} = ${q(f.value)}${comma(i, fields)}`), ")");
    args.push("body = body", 'encode = "multipart"');
  } else if (request.body !== null) {
    lines.push(`body <- ${q(bodyText(request))}`);
    args.push("body = body", 'encode = "raw"');
  }
  // The body of a HEAD answer never comes: libcurl must not wait for one.
  const settings: string[] = [];
  if (request.method === "HEAD") settings.push("nobody = TRUE");
  if (!style.followRedirects) settings.push("followlocation = FALSE");
  if (settings.length > 0) args.push(`config(${settings.join(", ")})`);
  if (style.timeoutMs !== null) args.push(`timeout(${seconds(style.timeoutMs)})`);
  lines.push(
    "",
    `response <- VERB(${args.join(", ")})`,
    "",
    'cat(status_code(response), sep = "\\n")',
    'cat(content(response, as = "text", encoding = "UTF-8"), sep = "\\n")',
  );
  return layout(lines, style, "  ");
}

function comma(index: number, list: readonly unknown[]): string {
  return index < list.length - 1 ? "," : "";
}

const ELIXIR_METHODS = new Set(["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"]);

export function elixirSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, { hash: true, brace: true });
  const method = ELIXIR_METHODS.has(request.method) ? `:${request.method.toLowerCase()}` : `:${q(request.method)}`;
  const lines = ['# mix.exs: {:httpoison, "~> 2.2"}', "", `url = ${q(request.url)}`];
  const headers = snippetHeaders(request);
  lines.push(
    headers.length === 0 ? "headers = []" : "headers = [",
    ...headers.map((h, i) => `  {${q(h.key)}, ${q(h.value)}}${comma(i, headers)}`),
  );
  if (headers.length > 0) lines.push("]");
  let body = '""';
  if (hasFormBody(request)) {
    // HTTPoison writes the form's Content-Type with its boundary.
    const fields = request.formFields;
    lines.push(
      "body = {:multipart, [",
      ...fields.map((f, i) => `  {${q(f.key)}, ${q(f.value)}}${comma(i, fields)}`),
      "]}",
    );
    body = "body";
  } else if (request.body !== null) {
    lines.push(`body = ${q(bodyText(request))}`);
    body = "body";
  }
  const options: string[] = [];
  if (style.followRedirects) options.push("follow_redirect: true");
  if (style.timeoutMs !== null) options.push(`timeout: ${style.timeoutMs}`, `recv_timeout: ${style.timeoutMs}`);
  lines.push(
    "",
    `case HTTPoison.request(${method}, url, ${body}, headers, [${options.join(", ")}]) do`,
    "  {:ok, %HTTPoison.Response{status_code: status, body: text}} ->",
    "    IO.puts(status)",
    "    IO.puts(text)",
    "",
    "  {:error, %HTTPoison.Error{reason: reason}} ->",
    "    IO.inspect(reason)",
    "end",
  );
  return layout(lines, style, "  ");
}

export function clojureSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text);
  const lines = ["(require '[clj-http.client :as client])", ""];
  const headers = snippetHeaders(request);
  if (headers.length > 0) {
    lines.push("(def headers", "  (hash-map");
    lines.push(...headers.map((h, i) => `    ${q(h.key)} ${q(h.value)}${i === headers.length - 1 ? "))" : ""}`), "");
  }
  const form = hasFormBody(request);
  if (form && request.formFields.length > 0) {
    const fields = request.formFields;
    lines.push("(def form", "  (vector");
    lines.push(...fields.map((f, i) => `    {${cljPart(f)}}${i === fields.length - 1 ? "))" : ""}`), "");
  }
  const entries = [`:method :${request.method.toLowerCase()}`, `:url ${q(request.url)}`];
  if (headers.length > 0) entries.push(":headers headers");
  if (form) entries.push(request.formFields.length > 0 ? ":multipart form" : ":multipart []");
  else if (request.body !== null) entries.push(`:body ${q(bodyText(request))}`);
  // clj-http follows redirects of GET and HEAD only unless told otherwise.
  if (!style.followRedirects) entries.push(":redirect-strategy :none");
  else if (request.method !== "GET" && request.method !== "HEAD") entries.push(":redirect-strategy :lax");
  if (style.timeoutMs !== null) {
    entries.push(`:connection-timeout ${style.timeoutMs}`, `:socket-timeout ${style.timeoutMs}`);
  }
  // Answers of 4xx and 5xx are printed like any other rather than thrown.
  entries.push(":throw-exceptions false");
  lines.push("(def response", "  (client/request", "    (hash-map");
  lines.push(...entries.map((entry, i) => `      ${entry}${i === entries.length - 1 ? ")))" : ""}`));
  lines.push("", "(println (:status response))", "(println (:body response))");
  return layout(lines, style, "  ");
}

/** A clj-http form part; text beyond ASCII names its encoding, which would otherwise be US-ASCII. */
function cljPart(field: HeaderPair): string {
  const part = `:name ${quoteDouble(field.key)} :content ${quoteDouble(field.value)}`;
  // eslint-disable-next-line no-control-regex -- any character beyond ASCII
  return /[^\x00-\x7f]/.test(field.value) ? `${part} :mime-type "text/plain" :encoding "UTF-8"` : part;
}

const OCAML_METHODS = new Set(["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "TRACE", "CONNECT"]);

export function ocamlSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, { brace: true });
  const { headers, body } = writtenOut(request);
  const method = OCAML_METHODS.has(request.method) ? `\`${request.method}` : `(\`Other ${q(request.method)})`;
  const lines = [
    "(* dune: (libraries cohttp-lwt-unix) *)",
    "open Lwt.Syntax",
    "",
    "let headers =",
    headers.length === 0 ? "  Cohttp.Header.init ()" : "  Cohttp.Header.of_list",
  ];
  if (headers.length > 0) {
    lines.push("    [", ...headers.map((h) => `      (${q(h.key)}, ${q(h.value)});`), "    ]");
  }
  lines.push("");
  const bodyArgument = body === null ? "" : " ~body";
  if (body !== null) lines.push(`let body = Cohttp_lwt.Body.of_string ${q(body)}`, "");
  const call = `Cohttp_lwt_unix.Client.call ~headers${bodyArgument} ${method}`;
  if (style.followRedirects) {
    // cohttp never follows a redirect: each new location gets the request again, as cURL does with --location.
    lines.push(
      "let rec send uri redirects =",
      `  let* response, body = ${call} uri in`,
      "  let status = Cohttp.Code.code_of_status (Cohttp.Response.status response) in",
      "  match Cohttp.Header.get_location (Cohttp.Response.headers response) with",
      "  | Some location when redirects > 0 && List.mem status [ 301; 302; 303; 307; 308 ] ->",
      "      let* () = Cohttp_lwt.Body.drain_body body in",
      '      send (Uri.resolve "" uri location) (redirects - 1)',
      "  | _ -> Lwt.return (response, body)",
      "",
    );
  }
  const exchange = style.followRedirects
    ? `send (Uri.of_string ${q(request.url)}) 10`
    : `${call} (Uri.of_string ${q(request.url)})`;
  lines.push(
    "let main =",
    `  let* response, body = ${exchange} in`,
    "  let* text = Cohttp_lwt.Body.to_string body in",
    "  print_endline (string_of_int (Cohttp.Code.code_of_status (Cohttp.Response.status response)));",
    "  print_endline text;",
    "  Lwt.return_unit",
    "",
  );
  if (style.timeoutMs === null) lines.push("let () = Lwt_main.run main");
  else {
    lines.push(
      "let () =",
      `  let limit = Lwt.bind (Lwt_unix.sleep ${ocamlFloat(style.timeoutMs)}) (fun () -> Lwt.fail_with "timed out") in`,
      "  Lwt_main.run (Lwt.pick [ main; limit ])",
    );
  }
  return layout(lines, style, "  ");
}

/** Seconds as an OCaml float literal: 1.5, 30. */
function ocamlFloat(ms: number): string {
  const text = seconds(ms);
  return text.includes(".") ? text : `${text}.`;
}

// Ktor refuses these among the request's headers: they come from the content.
const KTOR_CONTENT_HEADERS = new Set(["content-type", "content-length"]);

export function kotlinKtorSnippet(request: SnippetRequest, style: SnippetStyle = DEFAULT_STYLE): string {
  const q = (text: string) => quoteDouble(text, { dollar: true });
  const form = hasFormBody(request);
  const headers = snippetHeaders(request).filter((h) => !KTOR_CONTENT_HEADERS.has(h.key.trim().toLowerCase()));
  const imports = [
    "import io.ktor.client.*",
    "import io.ktor.client.engine.cio.*",
    "import io.ktor.client.plugins.*",
    "import io.ktor.client.request.*",
  ];
  if (form) imports.push("import io.ktor.client.request.forms.*");
  imports.push("import io.ktor.client.statement.*", "import io.ktor.http.*");
  if (!form && request.body !== null) imports.push("import io.ktor.http.content.*");
  imports.push("import kotlinx.coroutines.runBlocking");

  const setup: string[] = [];
  // Ktor follows redirects of GET and HEAD only unless told otherwise.
  if (!style.followRedirects) setup.push("        followRedirects = false");
  else if (request.method !== "GET" && request.method !== "HEAD") {
    setup.push("        install(HttpRedirect) {", "            checkHttpMethod = false", "        }");
  }
  if (style.timeoutMs !== null) {
    setup.push("        install(HttpTimeout) {", `            requestTimeoutMillis = ${style.timeoutMs}`, "        }");
  }
  const lines = [
    ...imports,
    "",
    "fun main() = runBlocking {",
    ...(setup.length === 0
      ? ["    val client = HttpClient(CIO)"]
      : ["    val client = HttpClient(CIO) {", ...setup, "    }"]),
    `    val response = client.request(${q(request.url)}) {`,
    `        method = HttpMethod.parse(${q(request.method)})`,
  ];
  if (headers.length > 0) {
    lines.push(
      "        headers {",
      ...headers.map((h) => `            append(${q(h.key)}, ${q(h.value)})`),
      "        }",
    );
  }
  if (form) {
    lines.push(
      "        setBody(",
      "            MultiPartFormDataContent(",
      "                formData {",
      ...request.formFields.map((f) => `                    append(${q(f.key)}, ${q(f.value)})`),
      "                },",
      "            ),",
      "        )",
    );
  } else if (request.body !== null) {
    const type = request.contentType === null || request.contentType.trim() === "" ? null : request.contentType;
    const contentType = type === null ? "ContentType.Text.Plain" : `ContentType.parse(${q(type)})`;
    lines.push(`        setBody(TextContent(${q(bodyText(request))}, ${contentType}))`);
  }
  lines.push(
    "    }",
    "    println(response.status.value)",
    "    println(response.bodyAsText())",
    "    client.close()",
    "}",
  );
  return layout(lines, style, "    ");
}
