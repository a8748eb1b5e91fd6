import { describe, expect, test } from "vitest";
import { makeKeyValue, makeRequestDraft, type RequestDraft } from "../request/model";
import {
  SNIPPET_TARGETS,
  copyAsCurlText,
  generateSnippet,
  generationFailureText,
  snippetGroups,
  snippetTarget,
} from "./targets";

describe("target list", () => {
  test("ids, labels, groups and languages in order", () => {
    expect(SNIPPET_TARGETS.map((t) => [t.id, t.label, t.group, t.language])).toEqual([
      ["curl", "cURL", "Shell", "shell"],
      ["http", "HTTP", "Shell", "plaintext"],
      ["wget", "wget", "Shell", "shell"],
      ["httpie", "HTTPie", "Shell", "shell"],
      ["powershell", "PowerShell", "Shell", "powershell"],
      ["js-fetch", "JavaScript – fetch", "JavaScript", "javascript"],
      ["js-axios", "JavaScript – axios", "JavaScript", "javascript"],
      ["node-http", "Node.js – http", "JavaScript", "javascript"],
      ["js-xhr", "JavaScript – XMLHttpRequest", "JavaScript", "javascript"],
      ["js-jquery", "JavaScript – jQuery", "JavaScript", "javascript"],
      ["python-requests", "Python – requests", "Python", "python"],
      ["python-http", "Python – http.client", "Python", "python"],
      ["go", "Go – net/http", "Go", "go"],
      ["php-curl", "PHP – cURL", "PHP", "php"],
      ["php-guzzle", "PHP – Guzzle", "PHP", "php"],
      ["csharp-httpclient", "C# – HttpClient", "C#", "csharp"],
      ["csharp-restsharp", "C# – RestSharp", "C#", "csharp"],
      ["c-libcurl", "C – libcurl", "C", "cpp"],
      ["dart-http", "Dart – http", "Dart", "dart"],
      ["dart-dio", "Dart – dio", "Dart", "dart"],
      ["java-httpclient", "Java – HttpClient", "Java", "java"],
      ["java-okhttp", "Java – OkHttp", "Java", "java"],
      ["kotlin-okhttp", "Kotlin – OkHttp", "Kotlin", "kotlin"],
      ["kotlin-ktor", "Kotlin – Ktor", "Kotlin", "kotlin"],
      ["swift", "Swift – URLSession", "Swift", "swift"],
      ["ruby", "Ruby – Net::HTTP", "Ruby", "ruby"],
      ["rust", "Rust – reqwest", "Rust", "rust"],
      ["perl-lwp", "Perl – LWP", "Perl", "perl"],
      ["objc-nsurlsession", "Objective-C – NSURLSession", "Objective-C", "objective-c"],
      ["r-httr", "R – httr", "R", "r"],
      ["elixir-httpoison", "Elixir – HTTPoison", "Elixir", "elixir"],
      ["clojure-clj-http", "Clojure – clj-http", "Clojure", "clojure"],
      ["ocaml-cohttp", "OCaml – cohttp", "OCaml", "ocaml"],
    ]);
  });

  test("groups in order of first appearance", () => {
    expect(snippetGroups().map((g) => [g.name, g.targets.length])).toEqual([
      ["Shell", 5],
      ["JavaScript", 5],
      ["Python", 2],
      ["Go", 1],
      ["PHP", 2],
      ["C#", 2],
      ["C", 1],
      ["Dart", 2],
      ["Java", 2],
      ["Kotlin", 2],
      ["Swift", 1],
      ["Ruby", 1],
      ["Rust", 1],
      ["Perl", 1],
      ["Objective-C", 1],
      ["R", 1],
      ["Elixir", 1],
      ["Clojure", 1],
      ["OCaml", 1],
    ]);
  });

  test("an unknown target id falls back to cURL", () => {
    expect(snippetTarget("cobol").id).toBe("curl");
    expect(generateSnippet("cobol", makeRequestDraft({ url: "http://a" })).target.label).toBe("cURL");
  });
});

describe("generateSnippet", () => {
  const draft = makeRequestDraft({
    url: "{{baseUrl}}/users",
    headers: [makeKeyValue("X-Token", "{{token}}"), makeKeyValue("X-Missing", "{{nope}}")],
  });
  const variables = [
    { key: "baseUrl", value: "https://api.example.com" },
    { key: "token", value: "s3cret" },
  ];

  test("without variables every reference stays as written", () => {
    for (const t of SNIPPET_TARGETS) {
      const { code, error } = generateSnippet(t.id, draft);
      expect(error).toBeNull();
      expect(code, t.id).toContain("{{token}}");
      // The raw message and http.client split the URL into host and path.
      if (t.id === "http" || t.id === "python-http") {
        expect(code, t.id).toContain("{{baseUrl}}");
        expect(code, t.id).toContain("/users");
      } else expect(code, t.id).toContain("{{baseUrl}}/users");
    }
  });

  test("with variables the values are shown and unknown references stay", () => {
    for (const t of SNIPPET_TARGETS) {
      const { code } = generateSnippet(t.id, draft, { variables });
      expect(code, t.id).toContain("s3cret");
      expect(code, t.id).toContain("{{nope}}");
      expect(code, t.id).not.toContain("{{baseUrl}}");
    }
  });

  test("a failure is shown in place of the code", () => {
    const broken = { ...draft, headers: null } as unknown as RequestDraft;
    const result = generateSnippet("go", broken);
    expect(result.error).not.toBeNull();
    expect(result.code).toBe(generationFailureText(result.error ?? ""));
    expect(result.code.startsWith("// Could not generate code: ")).toBe(true);
  });
});

test("copyAsCurlText uses the given variables", () => {
  const draft = makeRequestDraft({ method: "DELETE", url: "{{host}}/items/1" });
  expect(copyAsCurlText(draft, [{ key: "host", value: "http://localhost:3000" }])).toBe(
    "curl --location --request DELETE 'http://localhost:3000/items/1'",
  );
});
