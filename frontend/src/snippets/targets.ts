// The snippet targets in the order the dialog lists them, the entry that
// turns a draft into code for one of them, and "Copy as cURL".

import type { RequestDraft } from "../request/model";
import type { VariableLike } from "../request/prepare";
import {
  cLibcurlSnippet,
  csharpHttpClientSnippet,
  csharpRestSharpSnippet,
  dartDioSnippet,
  dartHttpSnippet,
  goSnippet,
  javaHttpClientSnippet,
  javaOkHttpSnippet,
  jsAxiosSnippet,
  jsFetchSnippet,
  jsXhrSnippet,
  jqueryAjaxSnippet,
  kotlinOkHttpSnippet,
  nodeHttpSnippet,
  perlLwpSnippet,
  phpCurlSnippet,
  phpGuzzleSnippet,
  pythonHttpSnippet,
  pythonRequestsSnippet,
  rubySnippet,
  rustSnippet,
  swiftSnippet,
} from "./languages";
import {
  clojureSnippet,
  elixirSnippet,
  kotlinKtorSnippet,
  objcSnippet,
  ocamlSnippet,
  rHttrSnippet,
} from "./otherLanguages";
import { buildSnippetRequest, type SnippetRequest } from "./request";
import { curlSnippet, httpSnippet, httpieSnippet, powershellSnippet, wgetSnippet } from "./shell";
import { DEFAULT_STYLE, indentUnit, timeLimit, type SnippetStyle } from "./style";

export interface SnippetTarget {
  id: string;
  label: string;
  group: string;
  /** The code editor's language for highlighting. */
  language: string;
  generate: (request: SnippetRequest, style?: SnippetStyle) => string;
}

function target(
  id: string,
  label: string,
  group: string,
  language: string,
  generate: (request: SnippetRequest, style?: SnippetStyle) => string,
): SnippetTarget {
  return { id, label, group, language, generate };
}

export const SNIPPET_TARGETS: readonly SnippetTarget[] = [
  target("curl", "cURL", "Shell", "shell", curlSnippet),
  target("http", "HTTP", "Shell", "plaintext", httpSnippet),
  target("wget", "wget", "Shell", "shell", wgetSnippet),
  target("httpie", "HTTPie", "Shell", "shell", httpieSnippet),
  target("powershell", "PowerShell", "Shell", "powershell", powershellSnippet),
  target("js-fetch", "JavaScript \u2013 fetch", "JavaScript", "javascript", jsFetchSnippet),
  target("js-axios", "JavaScript \u2013 axios", "JavaScript", "javascript", jsAxiosSnippet),
  target("node-http", "Node.js \u2013 http", "JavaScript", "javascript", nodeHttpSnippet),
  target("js-xhr", "JavaScript \u2013 XMLHttpRequest", "JavaScript", "javascript", jsXhrSnippet),
  target("js-jquery", "JavaScript \u2013 jQuery", "JavaScript", "javascript", jqueryAjaxSnippet),
  target("python-requests", "Python \u2013 requests", "Python", "python", pythonRequestsSnippet),
  target("python-http", "Python \u2013 http.client", "Python", "python", pythonHttpSnippet),
  target("go", "Go \u2013 net/http", "Go", "go", goSnippet),
  target("php-curl", "PHP \u2013 cURL", "PHP", "php", phpCurlSnippet),
  target("php-guzzle", "PHP \u2013 Guzzle", "PHP", "php", phpGuzzleSnippet),
  target("csharp-httpclient", "C# \u2013 HttpClient", "C#", "csharp", csharpHttpClientSnippet),
  target("csharp-restsharp", "C# \u2013 RestSharp", "C#", "csharp", csharpRestSharpSnippet),
  target("c-libcurl", "C \u2013 libcurl", "C", "cpp", cLibcurlSnippet),
  target("dart-http", "Dart \u2013 http", "Dart", "dart", dartHttpSnippet),
  target("dart-dio", "Dart \u2013 dio", "Dart", "dart", dartDioSnippet),
  target("java-httpclient", "Java \u2013 HttpClient", "Java", "java", javaHttpClientSnippet),
  target("java-okhttp", "Java \u2013 OkHttp", "Java", "java", javaOkHttpSnippet),
  target("kotlin-okhttp", "Kotlin \u2013 OkHttp", "Kotlin", "kotlin", kotlinOkHttpSnippet),
  target("kotlin-ktor", "Kotlin \u2013 Ktor", "Kotlin", "kotlin", kotlinKtorSnippet),
  target("swift", "Swift \u2013 URLSession", "Swift", "swift", swiftSnippet),
  target("ruby", "Ruby \u2013 Net::HTTP", "Ruby", "ruby", rubySnippet),
  target("rust", "Rust \u2013 reqwest", "Rust", "rust", rustSnippet),
  target("perl-lwp", "Perl \u2013 LWP", "Perl", "perl", perlLwpSnippet),
  target("objc-nsurlsession", "Objective-C \u2013 NSURLSession", "Objective-C", "objective-c", objcSnippet),
  target("r-httr", "R \u2013 httr", "R", "r", rHttrSnippet),
  target("elixir-httpoison", "Elixir \u2013 HTTPoison", "Elixir", "elixir", elixirSnippet),
  target("clojure-clj-http", "Clojure \u2013 clj-http", "Clojure", "clojure", clojureSnippet),
  target("ocaml-cohttp", "OCaml \u2013 cohttp", "OCaml", "ocaml", ocamlSnippet),
];

/** The target with that id; an id that names none (say, from older settings) gives cURL. */
export function snippetTarget(id: string): SnippetTarget {
  return SNIPPET_TARGETS.find((t) => t.id === id) ?? SNIPPET_TARGETS[0];
}

export interface SnippetGroup {
  name: string;
  targets: SnippetTarget[];
}

/** The groups in the order they first occur in the target list, each with its targets. */
export function snippetGroups(): SnippetGroup[] {
  const groups: SnippetGroup[] = [];
  for (const t of SNIPPET_TARGETS) {
    const group = groups.find((g) => g.name === t.group);
    if (group) group.targets.push(t);
    else groups.push({ name: t.group, targets: [t] });
  }
  return groups;
}

export interface SnippetOptions {
  /** Variables substituted into the request; empty keeps every {{name}} as written. */
  variables?: readonly VariableLike[];
  /** "2", "4" or "tab"; absent keeps each language's customary indentation. */
  indent?: string;
  /** Follow redirects (the default) or hand back the redirect response. */
  followRedirects?: boolean;
  /** Time limit in milliseconds; absent, null or not positive sets none. */
  timeoutMs?: number | null;
}

/** The style the options ask for. */
export function snippetStyle(options: SnippetOptions): SnippetStyle {
  return {
    indent: options.indent === undefined ? DEFAULT_STYLE.indent : indentUnit(options.indent),
    followRedirects: options.followRedirects ?? DEFAULT_STYLE.followRedirects,
    timeoutMs: timeLimit(options.timeoutMs),
  };
}

export interface GeneratedSnippet {
  target: SnippetTarget;
  /** The code, or the failure text shown in its place. */
  code: string;
  /** The failure message when generation failed, else null. */
  error: string | null;
}

export function generationFailureText(message: string): string {
  return `// Could not generate code: ${message}`;
}

/** Code for a draft in one target (an unknown id falls back to cURL); never throws. */
export function generateSnippet(targetId: string, draft: RequestDraft, options: SnippetOptions = {}): GeneratedSnippet {
  const chosen = snippetTarget(targetId);
  try {
    const request = buildSnippetRequest(draft, options.variables ?? []);
    return { target: chosen, code: chosen.generate(request, snippetStyle(options)), error: null };
  } catch (err) {
    const message = err instanceof Error ? err.message : String(err);
    return { target: chosen, code: generationFailureText(message), error: message };
  }
}

export const COPY_AS_CURL_SUCCESS = "Copied request as cURL";
export const CLIPBOARD_FAILURE = "Could not access the clipboard";

/** The text "Copy as cURL" puts on the clipboard: always with the active environment's values. */
export function copyAsCurlText(draft: RequestDraft, activeVariables: readonly VariableLike[]): string {
  return curlSnippet(buildSnippetRequest(draft, activeVariables));
}
