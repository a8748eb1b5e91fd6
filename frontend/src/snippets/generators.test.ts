import { readFileSync, writeFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { defaultBody, makeKeyValue, makeRequestDraft, type RequestDraft } from "../request/model";
import { buildSnippetRequest } from "./request";
import { SNIPPET_TARGETS, snippetTarget } from "./targets";
import { formDraft, jsonPostDraft } from "./testRequests";

const ids = SNIPPET_TARGETS.map((t) => t.id);
const code = (id: string, draft: RequestDraft) => snippetTarget(id).generate(buildSnippetRequest(draft));

// UPDATE_SNIPPETS=1 rewrites the expected files after a deliberate change;
// review the diff before keeping it.
function golden(dir: string, id: string, actual: string): string {
  const file = new URL(`./testdata/${dir}/${id}.txt`, import.meta.url);
  if (process.env.UPDATE_SNIPPETS === "1") writeFileSync(file, actual);
  return readFileSync(file, "utf8");
}

// Exact output of every target for the two reference requests; the files are
// the reviewed expected code, one per target.
describe.each([
  ["json-post", jsonPostDraft],
  ["form", formDraft],
])("%s", (dir, draft) => {
  test.each(ids)("%s", (id) => {
    const actual = code(id, draft());
    expect(actual).toBe(golden(dir, id, actual));
  });
});

function draftWith(fields: Partial<RequestDraft>): RequestDraft {
  return makeRequestDraft({ method: "POST", url: "https://h.example/p", ...fields });
}

const header = (key: string, value: string) => makeKeyValue(key, value);
const rawBody = (raw: string) => ({ ...defaultBody(), type: "raw" as const, raw });
const jsonBody = (json: string) => ({ ...defaultBody(), type: "json" as const, json });

describe("edge cases", () => {
  test("a JSON body that does not parse is text everywhere", () => {
    const draft = draftWith({ body: jsonBody("{not json") });
    const python = code("python-requests", draft);
    expect(python).toContain('payload = "{not json"');
    expect(python).toContain('requests.request("POST", url, headers=headers, data=payload)');
    expect(python).toContain('"Content-Type": "application/json"');
    expect(code("js-fetch", draft)).toContain('  body: "{not json",');
    expect(code("go", draft)).toContain("strings.NewReader(`{not json`)");
  });

  test("a GET with a JSON body type sends no body in any target", () => {
    const draft = draftWith({ method: "GET", body: jsonBody('{"secret": "body"}') });
    for (const id of ids) expect(code(id, draft), id).not.toContain("secret");
  });

  test("with a form body no target writes the request's own Content-Type", () => {
    const draft = draftWith({
      headers: [header("content-type", "multipart/form-data; boundary=USERS")],
      body: { ...defaultBody(), type: "form-data", formData: [makeKeyValue("a", "1")] },
    });
    for (const id of ids) expect(code(id, draft), id).not.toContain("USERS");
    for (const id of ["http", "python-http", "java-httpclient", "swift"]) {
      expect(code(id, draft), id).toContain("boundary=----VantoryFormBoundary7MA4YWxkTrZu0gW");
    }
  });

  test.each([
    ["python-requests", '"a\\u0001z"'],
    ["c-libcurl", '"X: a\\x01z"'],
    ["swift", '"a\\u{1}z"'],
    ["rust", '"a\\u{1}z"'],
    ["java-okhttp", '"a\\u0001z"'],
  ])("a control character in %s", (id, literal) => {
    expect(code(id, draftWith({ headers: [header("X", "a\u0001z")] }))).toContain(literal);
  });

  test.each([
    ["dart-http", "'\\$HOME'"],
    ["dart-dio", "'\\$HOME'"],
    ["kotlin-okhttp", '"\\$HOME"'],
    ["ruby", '"\\#{x}"'],
    ["java-okhttp", '"$HOME"'],
  ])("template characters in %s", (id, literal) => {
    const value = id === "ruby" ? "#{x}" : "$HOME";
    expect(code(id, draftWith({ headers: [header("X", value)] }))).toContain(literal);
  });

  test("go writes a body with a back-quote or carriage return as a quoted string", () => {
    expect(code("go", draftWith({ body: rawBody("a`b") }))).toContain('strings.NewReader("a`b")');
    expect(code("go", draftWith({ body: rawBody("a\r\nb") }))).toContain('strings.NewReader("a\\r\\nb")');
  });

  test.each([
    ["POST", "RequestBody.create(new byte[0], null)", "ByteArray(0).toRequestBody(null)", "body)"],
    ["PATCH", "RequestBody.create(new byte[0], null)", "ByteArray(0).toRequestBody(null)", "body)"],
    ["GET", null, null, "null)"],
    ["DELETE", null, null, "null)"],
  ] as const)("OkHttp, %s without body", (method, java, kotlin, argument) => {
    const draft = draftWith({ method });
    const javaCode = code("java-okhttp", draft);
    const kotlinCode = code("kotlin-okhttp", draft);
    expect(javaCode).toContain(`.method("${method}", ${argument}`);
    expect(kotlinCode).toContain(`.method("${method}", ${argument}`);
    if (java) expect(javaCode).toContain(java);
    else expect(javaCode).not.toContain("RequestBody body");
    if (kotlin) {
      expect(kotlinCode).toContain(kotlin);
      expect(kotlinCode).toContain("import okhttp3.RequestBody.Companion.toRequestBody");
    } else {
      expect(kotlinCode).not.toContain("toRequestBody");
    }
  });

  test("only curl, php-curl, c-libcurl and r-httr treat HEAD specially", () => {
    const head = draftWith({ method: "HEAD" });
    const get = draftWith({ method: "GET" });
    expect(code("php-curl", head)).toContain("  CURLOPT_NOBODY => true,");
    expect(code("c-libcurl", head)).toContain("  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);");
    expect(code("r-httr", head)).toContain("config(nobody = TRUE)");
    // "--request HEAD" makes curl wait for a body.
    expect(code("curl", head)).toMatch(/^curl --location --head 'https:/);
    for (const id of ids) {
      if (["php-curl", "c-libcurl", "curl", "r-httr"].includes(id)) continue;
      expect(code(id, head), id).toBe(
        code(id, get)
          .replace(/GET/g, "HEAD")
          .replace(/\bget\b/g, "head")
          .replace(/Get/g, "Head"),
      );
    }
  });

  test("Host and Connection are left out of java-httpclient only", () => {
    const draft = draftWith({
      headers: [header("Host", "h"), header("connection", "close"), header("Upgrade", "x"), header("X-Kept", "1")],
    });
    const java = code("java-httpclient", draft);
    expect(java).not.toMatch(/Host|connection|Upgrade/);
    expect(java).toContain('.header("X-Kept", "1")');
    expect(code("java-okhttp", draft)).toContain('.addHeader("Host", "h")');
  });

  test("Content-Length counts UTF-8 bytes", () => {
    expect(code("http", draftWith({ body: rawBody("é") }))).toContain("Content-Length: 2");
    expect(code("http", draftWith({ method: "GET" }))).toBe("GET /p HTTP/1.1\nHost: h.example");
  });

  test("python-requests with an empty form and csharp media types", () => {
    expect(code("python-requests", draftWith({ body: { ...defaultBody(), type: "form-data" } }))).toContain(
      "files = {}",
    );
    const typed = draftWith({ headers: [header("Content-Type", "text/csv; charset=utf-8")], body: rawBody("a,b") });
    expect(code("csharp-restsharp", typed)).toContain('request.AddStringBody("a,b", "text/csv");');
    const untyped = draftWith({ headers: [header("Content-Type", " ; x")], body: rawBody("a") });
    expect(code("csharp-restsharp", untyped)).toContain('request.AddStringBody("a", "text/plain");');
  });

  test("csharp-httpclient puts content headers on the content, with the type as given", () => {
    const typed = draftWith({
      headers: [
        header("Content-Type", "text/csv; charset=latin1"),
        header("Content-Language", "de"),
        header("X-A", "1"),
      ],
      body: rawBody("a,b"),
    });
    const text = code("csharp-httpclient", typed);
    expect(text).toContain(
      [
        'request.Headers.TryAddWithoutValidation("X-A", "1");',
        'request.Content = new StringContent("a,b");',
        'request.Content.Headers.Remove("Content-Type");',
        'request.Content.Headers.TryAddWithoutValidation("Content-Type", "text/csv; charset=latin1");',
        'request.Content.Headers.TryAddWithoutValidation("Content-Language", "de");',
      ].join("\n"),
    );
    expect(text).not.toMatch(/Encoding\.UTF8|request\.Headers\.TryAddWithoutValidation\("Content-/);
  });

  test("python-requests keeps a vendor JSON type and leaves plain JSON to json=", () => {
    const vendor = draftWith({
      headers: [header("Content-Type", "application/vnd.api+json")],
      body: jsonBody('{"a":1}'),
    });
    expect(code("python-requests", vendor)).toContain('"Content-Type": "application/vnd.api+json"');
    expect(code("python-requests", vendor)).toContain("json=payload");
    const plain = draftWith({ headers: [header("Content-Type", "application/json")], body: jsonBody('{"a":1}') });
    expect(code("python-requests", plain)).not.toContain("Content-Type");
  });

  test("fetch, XMLHttpRequest, jQuery and axios send the JSON text, so big numbers survive", () => {
    const text = '{"id": 12345678901234567890, "s": "a\\"b`${x}\\\\"}';
    for (const id of ["js-fetch", "js-xhr", "js-jquery", "js-axios"]) {
      const snippet = code(id, draftWith({ body: jsonBody(text) }));
      const literal = /^(?: {2}(?:body|data): (`[\s\S]*`),|xhr\.send\((`[\s\S]*`)\);)$/m
        .exec(snippet)
        ?.slice(1)
        .find(Boolean);
      expect(literal, id).toBeDefined();
      // The literal evaluates to the JSON text, digits and escapes intact.
      const sent = new Function(`return ${literal};`)() as string;
      expect(sent).toContain("12345678901234567890");
      // eslint-disable-next-line no-loss-of-precision -- JSON.parse rounds the same way; the text above holds every digit
      expect(JSON.parse(sent)).toEqual({ id: 12345678901234567890, s: 'a"b`${x}\\' });
    }
  });

  test("python-http hands non-ASCII payloads over as UTF-8 bytes", () => {
    expect(code("python-http", draftWith({ body: rawBody("café") }))).toContain('payload = "café".encode("utf-8")');
    expect(code("python-http", draftWith({ body: rawBody("cafe") }))).toContain('payload = "cafe"\n');
    // None: an empty string would send "Content-Length: 0" on a GET.
    expect(code("python-http", draftWith({ method: "GET" }))).toContain("payload = None");
  });
});

describe("shell targets stay safe with hostile input", () => {
  test("a single quote in a header value", () => {
    expect(code("curl", draftWith({ headers: [header("X", "it's")] }))).toContain("--header 'X: it'\\''s'");
  });

  test("an empty header value is written the way curl sends it", () => {
    expect(code("curl", draftWith({ headers: [header("X-Empty", "")] }))).toContain("--header 'X-Empty;'");
  });

  test("a URL that looks like an option", () => {
    const draft = draftWith({ url: "-o/tmp/x" });
    for (const id of ["curl", "wget", "httpie"]) expect(code(id, draft), id).toContain("'http://-o/tmp/x'");
  });

  test("form values that cURL would read from files", () => {
    const draft = draftWith({
      body: {
        ...defaultBody(),
        type: "form-data",
        formData: [makeKeyValue("a", "@/etc/passwd"), makeKeyValue("b", "<x"), makeKeyValue("c", "ok")],
      },
    });
    expect(code("curl", draft)).toBe(
      [
        "curl --location --request POST 'https://h.example/p'",
        "--form-string 'a=@/etc/passwd'",
        "--form-string 'b=<x'",
        "--form 'c=ok'",
      ].join(" \\\n  "),
    );
  });

  test("wget with a form writes its warning and no fields", () => {
    const out = code("wget", formDraft());
    expect(out.split("\n")[0]).toBe("# wget cannot send multipart/form-data; use cURL or HTTPie for this request");
    expect(out).not.toContain("Q3 report");
  });

  test("a PowerShell body holding the here-string terminator", () => {
    const out = code("powershell", draftWith({ body: rawBody("x\n'@\nRemove-Item *") }));
    expect(out).toContain("$body = 'x\n''@\nRemove-Item *'");
    expect(out).not.toContain("@'");
  });

  test("PowerShell without headers starts with the body", () => {
    expect(code("powershell", draftWith({ body: rawBody("hi") }))).toBe(
      [
        "$body = @'",
        "hi",
        "'@",
        "",
        "$response = Invoke-RestMethod 'https://h.example/p' -Method 'POST' -Body $body -ContentType 'text/plain'",
        "$response | ConvertTo-Json -Depth 10",
      ].join("\n"),
    );
    expect(code("powershell", draftWith({ method: "GET" }))).toBe(
      "$response = Invoke-RestMethod 'https://h.example/p' -Method 'GET'\n$response | ConvertTo-Json -Depth 10",
    );
  });
});
