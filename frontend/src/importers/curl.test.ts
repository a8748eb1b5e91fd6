import { describe, expect, test } from "vitest";
import { makeKeyValue, makeRequestDraft, type KeyValueRow } from "../request/model";
import {
  applyCurlRequest,
  curlFailedMessage,
  curlImportedMessage,
  encodeDataUrlencode,
  isCurlCommand,
  parseCurlCommand,
  type CurlImport,
} from "./curl";

function parse(text: string): CurlImport {
  const result = parseCurlCommand(text);
  if (!result.ok) throw new Error(`unexpected failure: ${result.error}`);
  return result.value;
}

const pairs = (rows: readonly KeyValueRow[]) => rows.map((row) => [row.key, row.value]);

describe("isCurlCommand", () => {
  test.each<[string, boolean]>([
    ["curl http://a", true],
    ["  \n curl\thttp://a", true],
    ["CURL.EXE http://a", true],
    ["curl.exe http://a", true],
    ["curl", false],
    ["curlx http://a", false],
    ["curl.exec http://a", false],
    ["https://example.com/curl", false],
    ["", false],
  ])("%j → %s", (text, expected) => {
    expect(isCurlCommand(text)).toBe(expected);
  });
});

describe("encodeDataUrlencode", () => {
  test.each([
    ["a b&c", "a%20b%26c"],
    ["name=a b", "name=a%20b"],
    ["=a=b", "a%3Db"],
    ["q=é", "q=%C3%A9"],
    ["x=\uD800", "x=%EF%BF%BD"],
  ])("%j → %j", (value, encoded) => {
    expect(encodeDataUrlencode(value)).toBe(encoded);
  });
});

describe("parseCurlCommand: failures", () => {
  test.each([
    ["wget http://a", "Not a cURL command"],
    ["", "Not a cURL command"],
    ["'curl", "Unterminated single quote in cURL command"],
    ["curl $'x", "Unterminated $'…' string in cURL command"],
    ['curl "x', "Unterminated double quote in cURL command"],
    ["curl http://a -H", "Missing value for -H"],
    ["curl http://a --header", "Missing value for --header"],
    ["curl http://a -sX", "Missing value for -X"],
    ["curl -s -H 'A: b'", "The cURL command has no URL"],
    ["curl -X TRACE http://a", "Unsupported HTTP method TRACE"],
    ["curl -X get2 http://a", "Unsupported HTTP method GET2"],
  ])("%j fails with %j", (text, message) => {
    expect(parseCurlCommand(text)).toEqual({ ok: false, error: message });
  });

  test("the failure message of the import", () => {
    expect(curlFailedMessage("Not a cURL command")).toBe("Could not read cURL command: Not a cURL command");
  });
});

describe("parseCurlCommand: options", () => {
  interface Case {
    command: string;
    method?: string;
    url?: string;
    params?: string[][];
    headers?: string[][];
    body?: [string, unknown];
    warnings?: string[];
    summary?: string;
  }
  const cases: [string, Case][] = [
    [
      "bare GET",
      { command: "curl http://a/b", method: "GET", url: "http://a/b", headers: [], summary: "GET, 0 headers, no body" },
    ],
    ["-XPOST joined", { command: "curl -sSL -XPOST {{baseUrl}}/items", method: "POST", url: "{{baseUrl}}/items" }],
    ["-I beats -X", { command: "curl -I -X POST http://a", method: "HEAD" }],
    ["--head", { command: "curl --head http://a", method: "HEAD" }],
    ["last -X wins", { command: "curl -X PUT --request delete http://a", method: "DELETE" }],
    ["--url replaces", { command: "curl http://first --url=http://second", url: "http://second" }],
    ["later bare words ignored", { command: "curl http://first http://second", url: "http://first" }],
    ["bare dash is a URL", { command: "curl -", url: "-" }],
    ["unknown long options take no value", { command: "curl --compressed --insecure http://a", url: "http://a" }],
    [
      "ignored options drop their values",
      {
        command:
          "curl -o out.txt -m 5 --max-time 3 -w '%{http_code}' -x proxy:1 -c jar -E cert --cacert ca --resolve h:1:2 http://a",
        url: "http://a",
        headers: [],
      },
    ],
    [
      "headers in order, bad ones dropped",
      {
        command: "curl -H 'B:  2 ' -H 'no colon' -H ':x' -A agent -e http://ref -H 'Empty:' http://a",
        headers: [
          ["B", "2"],
          ["User-Agent", "agent"],
          ["Referer", "http://ref"],
          ["Empty", ""],
        ],
        summary: "GET, 4 headers, no body",
      },
    ],
    ["one header", { command: "curl -H 'X-One: 1' http://a", summary: "GET, 1 header, no body" }],
    [
      "cookie text and cookie file",
      {
        command: "curl -b 'a=1; b=2' --cookie cookies.txt http://a",
        headers: [["Cookie", "a=1; b=2"]],
        warnings: ["cookie file cookies.txt skipped"],
      },
    ],
    [
      "two -d items are urlencoded",
      {
        command: "curl -d a=1 -d b=2 http://a",
        method: "POST",
        body: [
          "urlencoded",
          [
            ["a", "1"],
            ["b", "2"],
          ],
        ],
        summary: "POST, 0 headers, urlencoded body",
      },
    ],
    [
      "-G moves data into the query",
      {
        command: "curl -G -d a=1 --data b=2 http://a?x=0",
        method: "GET",
        url: "http://a",
        params: [
          ["x", "0"],
          ["a", "1"],
          ["b", "2"],
        ],
        body: ["none", null],
      },
    ],
    [
      "-G puts the query before a fragment",
      { command: "curl --get -d a=1 http://a/p#frag", url: "http://a/p", params: [["a", "1"]] },
    ],
    [
      "query decoding",
      {
        command: "curl 'http://a/s?c=x%20y&d=p+q&&e&bad=%E0%A4%A#frag'",
        url: "http://a/s",
        params: [
          ["c", "x y"],
          ["d", "p q"],
          ["e", ""],
          ["bad", "%E0%A4%A"],
        ],
      },
    ],
    ["a URL without query keeps its fragment", { command: "curl http://a/p#frag", url: "http://a/p#frag", params: [] }],
    [
      "JSON data without content type",
      {
        command: `curl -d '{"a":[1,2]}' http://a`,
        body: ["json", '{\n  "a": [\n    1,\n    2\n  ]\n}'],
        summary: "POST, 0 headers, JSON body",
      },
    ],
    [
      "JSON data with text/plain stays raw",
      {
        command: `curl -H 'Content-Type: text/plain' -d '{"a":1}' http://a`,
        body: ["raw", '{"a":1}'],
        summary: "POST, 1 header, raw body",
      },
    ],
    [
      "JSON content type with broken JSON",
      { command: `curl -H 'content-type: application/vnd.api+json' -d '{oops' http://a`, body: ["json", "{oops"] },
    ],
    [
      "urlencoded content type",
      {
        command: `curl -H 'Content-Type: application/x-www-form-urlencoded; charset=UTF-8' -d 'q=a+b' http://a`,
        body: ["urlencoded", [["q", "a b"]]],
      },
    ],
    [
      "--json adds headers",
      {
        command: `curl --json '{"a":1}' http://a`,
        method: "POST",
        headers: [
          ["Content-Type", "application/json"],
          ["Accept", "application/json"],
        ],
        body: ["json", '{\n  "a": 1\n}'],
        summary: "POST, 2 headers, JSON body",
      },
    ],
    [
      "--json keeps given headers",
      {
        command: `curl -H 'accept: text/x' -H 'CONTENT-TYPE: application/json; x=1' --json '[]' http://a`,
        headers: [
          ["accept", "text/x"],
          ["CONTENT-TYPE", "application/json; x=1"],
        ],
      },
    ],
    [
      "--json with a file",
      { command: "curl --json @body.json http://a", warnings: ["file data @body.json skipped"], body: ["json", ""] },
    ],
    [
      "-d with a file",
      {
        command: "curl -d @data.json http://a",
        method: "POST",
        body: ["urlencoded", []],
        warnings: ["file data @data.json skipped"],
      },
    ],
    [
      "--data-raw keeps a leading @",
      {
        command: "curl --data-raw @literal -H 'Content-Type: text/plain' http://a",
        body: ["raw", "@literal"],
        warnings: [],
      },
    ],
    [
      "--data-urlencode",
      {
        command: "curl --data-urlencode 'q=a b&c' --data-urlencode 'r=x y' http://a",
        body: [
          "urlencoded",
          [
            ["q", "a b&c"],
            ["r", "x y"],
          ],
        ],
      },
    ],
    [
      "--data-urlencode without a name is sent as encoded",
      {
        command: "curl --data-urlencode 'q=a b&c' --data-urlencode '=x y' http://a",
        body: ["raw", "q=a%20b%26c&x%20y"],
      },
    ],
    [
      "data that is not pairs is sent as written, with curl's content type",
      {
        command: "curl -d hello http://a",
        method: "POST",
        headers: [["Content-Type", "application/x-www-form-urlencoded"]],
        body: ["raw", "hello"],
        summary: "POST, 1 header, raw body",
      },
    ],
    [
      "XML data stays XML",
      {
        command: "curl -d '<note>hi</note>' -H 'Content-Type: application/xml' http://a",
        body: ["raw", "<note>hi</note>"],
      },
    ],
    [
      "XML data without a type is not a form",
      { command: "curl -d '<note>a=b</note>' http://a", body: ["raw", "<note>a=b</note>"] },
    ],
    ["a broken escape is not re-encoded", { command: "curl -d 'x=%zz' http://a", body: ["raw", "x=%zz"] }],
    [
      "pairs with a blank are still rows",
      {
        command: "curl -d 'a=b c' -d 'd=%41' http://a",
        body: [
          "urlencoded",
          [
            ["a", "b c"],
            ["d", "A"],
          ],
        ],
      },
    ],
    [
      "-b joins a -H Cookie into one header",
      { command: "curl -H 'Cookie: a=1' -b b=2 -b 'c=3' http://a", headers: [["Cookie", "a=1; b=2; c=3"]] },
    ],
    [
      "-b alone gives one Cookie header",
      {
        command: "curl -b a=1 -H 'X: y' -b b=2 http://a",
        headers: [
          ["Cookie", "a=1; b=2"],
          ["X", "y"],
        ],
      },
    ],
    [
      "options with a value not in the action table take it",
      { command: "curl --trace-ascii log.txt -D - --retry-delay 3 -K cfg -x proxy:1 http://a/x", url: "http://a/x" },
    ],
    ["an unknown option takes no value", { command: "curl --frobnicate http://a/x", url: "http://a/x" }],
    ["a trailing ; ends the command", { command: "curl http://a/x;", url: "http://a/x", body: ["none", ""] }],
    [
      "a ; after data ends the command",
      { command: "curl -d 'a=1' http://a; echo done", body: ["urlencoded", [["a", "1"]]] },
    ],
    [
      "a header sent empty the curl way",
      {
        command: "curl -H 'X-Empty;' -H 'X-Gone:' http://a",
        headers: [
          ["X-Empty", ""],
          ["X-Gone", ""],
        ],
      },
    ],
    ["a pipe ends the command", { command: "curl -s http://a/x | jq .", url: "http://a/x" }],
    ["a quoted ; stays", { command: "curl 'http://a/x;y' && echo", url: "http://a/x;y" }],
    [
      "form fields",
      {
        command:
          "curl -F 'name=Ann' -F file=@photo.png -F noequals --form-string 'at=@literal' -H 'Content-Type: multipart/form-data; boundary=x' -d ignored=1 http://a",
        method: "POST",
        headers: [],
        body: [
          "form-data",
          [
            ["name", "Ann"],
            ["at", "@literal"],
          ],
        ],
        warnings: ['file field "file" skipped'],
        summary: "POST, 0 headers, form-data body",
      },
    ],
    [
      "a form of file fields only is still a form",
      {
        command: "curl -F 'doc=<notes.txt' http://a",
        method: "POST",
        body: ["form-data", []],
        warnings: ['file field "doc" skipped'],
      },
    ],
    [
      "-T gives PUT",
      { command: "curl -T file.bin http://a", method: "PUT", warnings: ["upload file file.bin skipped"] },
    ],
    [
      "-X wins over -T in any order",
      { command: "curl -X POST -T file.bin http://a", method: "POST", warnings: ["upload file file.bin skipped"] },
    ],
    [
      "-X wins over -T after it",
      {
        command: "curl --upload-file f http://a --request PATCH",
        method: "PATCH",
        warnings: ["upload file f skipped"],
      },
    ],
    // Faults found by the run over the examples of curl's manual (curl.corpus.ts).
    [
      "repeated --json pieces are one text",
      { command: `curl --json '{ "a":' --json ' 1 }' http://a`, body: ["json", '{\n  "a": 1\n}'] },
    ],
    [
      "--url-query adds encoded parts to the query; a leading + adds them as written",
      {
        command: "curl --url-query 'q=a b' --url-query +raw=%20x --url-query '=c&d' 'http://a/p?x=1'",
        url: "http://a/p",
        params: [
          ["x", "1"],
          ["q", "a b"],
          ["raw", " x"],
          ["c&d", ""],
        ],
      },
    ],
    [
      "--url-query and --data-urlencode with a file",
      {
        command: "curl --url-query n@names.txt --data-urlencode @body.txt http://a",
        params: [],
        warnings: ["file query n@names.txt skipped", "file data @body.txt skipped"],
      },
    ],
    [
      "--range and --continue-at ask for a part",
      {
        command: "curl -r 22-44 http://a -C 400 --continue-at -",
        headers: [
          ["Range", "bytes=22-44"],
          ["Range", "bytes=400-"],
        ],
        warnings: ["resume offset - skipped"],
      },
    ],
    [
      "--referer with ;auto",
      { command: "curl -e 'http://b/;auto' --referer ';auto' http://a", headers: [["Referer", "http://b/"]] },
    ],
    [
      "only the first request of --next",
      {
        command: "curl http://a --next -d x http://b",
        url: "http://a",
        method: "GET",
        warnings: ["only the first request of --next imported"],
      },
    ],
  ];

  test.each(cases)("%s", (_name, c) => {
    const result = parse(c.command);
    const { request } = result;
    if (c.method !== undefined) expect(request.method).toBe(c.method);
    if (c.url !== undefined) expect(request.url).toBe(c.url);
    if (c.params !== undefined) expect(pairs(request.params)).toEqual(c.params);
    if (c.headers !== undefined) expect(pairs(request.headers)).toEqual(c.headers);
    if (c.body !== undefined) {
      const [type, content] = c.body;
      expect(request.body.type).toBe(type);
      if (type === "json") expect(request.body.json).toBe(content);
      if (type === "raw") expect(request.body.raw).toBe(content);
      if (type === "urlencoded") expect(pairs(request.body.urlencoded)).toEqual(content);
      if (type === "form-data") expect(pairs(request.body.formData)).toEqual(content);
    }
    expect(result.warnings).toEqual(c.warnings ?? []);
    if (c.summary !== undefined) expect(result.summary).toBe(c.summary);
  });

  test("rows are new, enabled and without description", () => {
    const { request } = parse("curl -H 'A: 1' 'http://a?q=1'");
    for (const row of [...request.headers, ...request.params]) {
      expect(row).toMatchObject({ enabled: true, description: "" });
      expect(row.id).toMatch(/^kv_/);
    }
  });
});

describe("parseCurlCommand: authorisation", () => {
  const basic = (text: string) => btoa(text);
  test.each<[string, string, Record<string, string>, string[][]]>([
    [
      "bearer header",
      "curl -H 'Authorization: Bearer  tok.en ' http://a",
      { type: "bearer", bearerToken: "tok.en" },
      [],
    ],
    ["bearer any case", "curl -H 'authorization: bEaReR abc' http://a", { type: "bearer", bearerToken: "abc" }, []],
    [
      "basic header",
      `curl -H 'Authorization: Basic ${basic("ann:pa:ss")}' http://a`,
      { type: "basic", basicUsername: "ann", basicPassword: "pa:ss" },
      [],
    ],
    [
      "basic header in UTF-8",
      `curl -H 'Authorization: basic ${btoa("\xc3\xa9:x")}' http://a`,
      { type: "basic", basicUsername: "é", basicPassword: "x" },
      [],
    ],
    [
      "basic without colon stays a header",
      `curl -H 'Authorization: Basic ${basic("ann")}' http://a`,
      { type: "none" },
      [["Authorization", `Basic ${basic("ann")}`]],
    ],
    [
      "basic not Base64 stays a header",
      "curl -H 'Authorization: Basic ###' http://a",
      { type: "none" },
      [["Authorization", "Basic ###"]],
    ],
    [
      "basic bad length stays a header",
      "curl -H 'Authorization: Basic YQ=' http://a",
      { type: "none" },
      [["Authorization", "Basic YQ="]],
    ],
    [
      "other schemes stay headers",
      "curl -H 'Authorization: Digest x' http://a",
      { type: "none" },
      [["Authorization", "Digest x"]],
    ],
    [
      "-u with password",
      "curl -u ann:s3:cret http://a",
      { type: "basic", basicUsername: "ann", basicPassword: "s3:cret" },
      [],
    ],
    ["-u without password", "curl --user ann http://a", { type: "basic", basicUsername: "ann", basicPassword: "" }, []],
    [
      "-u wins over a bearer header",
      "curl -H 'Authorization: Bearer t' -u a:b http://a",
      { type: "basic", basicUsername: "a" },
      [],
    ],
    [
      "--oauth2-bearer wins over -u",
      "curl -u a:b --oauth2-bearer tk http://a",
      { type: "bearer", bearerToken: "tk", basicUsername: "" },
      [],
    ],
  ])("%s", (_name, command, auth, headers) => {
    const { request } = parse(command);
    expect(request.auth).toMatchObject({ apiKeyName: "X-API-Key", ...auth });
    expect(pairs(request.headers)).toEqual(headers);
  });

  test.each([
    [
      "--digest",
      "curl --digest -u ann:pw http://a",
      { type: "digest", digest: { username: "ann", password: "pw" } },
      "Digest auth",
    ],
    [
      "--aws-sigv4",
      'curl --aws-sigv4 "aws:amz:east-2:es" --user "key:secret" http://a',
      { type: "awsv4", awsv4: { accessKey: "key", secretKey: "secret", region: "east-2", service: "es" } },
      "AWS Signature v4",
    ],
    ["--ntlm is never sent as Basic", "curl --ntlm -u ann:pw http://a", { type: "none" }, "GET, 0 headers, no body"],
  ])("%s", (_name, command, auth, summary) => {
    const result = parse(command);
    expect(result.request.auth).toMatchObject(auth);
    expect(result.summary).toContain(summary);
  });

  test("summary names the authorisation", () => {
    expect(parse("curl -H 'A: 1' -H 'Authorization: Bearer t' --json '{}' http://a").summary).toBe(
      "POST, 3 headers, Bearer token, JSON body",
    );
    expect(parse("curl -u a:b http://a").summary).toBe("GET, 0 headers, Basic auth, no body");
  });
});

describe("commands copied from browsers", () => {
  test("Chromium, bash form with cookies and a JSON body", () => {
    const command = `curl 'https://shop.example.com/api/v2/cart/items?locale=en-GB&ref=home%20page' \\
  -H 'accept: application/json, text/plain, */*' \\
  -H 'accept-language: en-GB,en;q=0.9' \\
  -H 'authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig' \\
  -H 'content-type: application/json' \\
  -b '_ga=GA1.1.123; session=abc%3D%3D; theme=dark' \\
  -H 'origin: https://shop.example.com' \\
  -H 'priority: u=1, i' \\
  -H 'sec-ch-ua: "Chromium";v="124", "Google Chrome";v="124", "Not-A.Brand";v="99"' \\
  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36' \\
  --data-raw '{"sku":"A-1","qty":2}' \\
  --compressed`;
    const result = parse(command);
    expect(result.request.method).toBe("POST");
    expect(result.request.url).toBe("https://shop.example.com/api/v2/cart/items");
    expect(pairs(result.request.params)).toEqual([
      ["locale", "en-GB"],
      ["ref", "home page"],
    ]);
    expect(result.request.auth).toMatchObject({
      type: "bearer",
      bearerToken: "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig",
    });
    expect(pairs(result.request.headers)).toEqual([
      ["accept", "application/json, text/plain, */*"],
      ["accept-language", "en-GB,en;q=0.9"],
      ["content-type", "application/json"],
      ["Cookie", "_ga=GA1.1.123; session=abc%3D%3D; theme=dark"],
      ["origin", "https://shop.example.com"],
      ["priority", "u=1, i"],
      ["sec-ch-ua", '"Chromium";v="124", "Google Chrome";v="124", "Not-A.Brand";v="99"'],
      [
        "user-agent",
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36",
      ],
    ]);
    expect(result.request.body).toMatchObject({ type: "json", json: '{\n  "sku": "A-1",\n  "qty": 2\n}' });
    expect(result.summary).toBe("POST, 8 headers, Bearer token, JSON body");
    expect(result.warnings).toEqual([]);
  });

  test("Chromium, $'…' body with escapes and a cookie header", () => {
    const command = `curl 'https://notes.example.com/api/notes' \\
  -H 'Cookie: sid=42' \\
  -H 'Content-Type: application/json;charset=UTF-8' \\
  --data-raw $'{"text":"line one\\\\nline two","note":"it\\'s caf\\u00e9"}' \\
  --compressed`;
    const result = parse(command);
    expect(pairs(result.request.headers)).toEqual([
      ["Cookie", "sid=42"],
      ["Content-Type", "application/json;charset=UTF-8"],
    ]);
    expect(result.request.body.type).toBe("json");
    expect(JSON.parse(result.request.body.json)).toEqual({ text: "line one\nline two", note: "it's café" });
  });

  test("Firefox, POSIX form with a form post", () => {
    const command =
      "curl 'https://example.com/login' -X POST -H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0' " +
      "-H 'Accept: */*' -H 'Accept-Encoding: gzip, deflate, br' -H 'Content-Type: application/x-www-form-urlencoded; charset=UTF-8' " +
      "-H 'Origin: https://example.com' -H 'Connection: keep-alive' -H 'Cookie: sid=xyz; lang=en' -H 'Sec-Fetch-Mode: cors' " +
      "--data-raw 'user=ann%40example.com&pass=s3cr%26t&remember=on'";
    const result = parse(command);
    expect(result.request.method).toBe("POST");
    expect(result.request.url).toBe("https://example.com/login");
    expect(result.request.headers.map((h) => h.key)).toEqual([
      "User-Agent",
      "Accept",
      "Accept-Encoding",
      "Content-Type",
      "Origin",
      "Connection",
      "Cookie",
      "Sec-Fetch-Mode",
    ]);
    expect(pairs(result.request.body.urlencoded)).toEqual([
      ["user", "ann@example.com"],
      ["pass", "s3cr&t"],
      ["remember", "on"],
    ]);
    expect(result.summary).toBe("POST, 8 headers, urlencoded body");
  });

  test("Windows curl.exe with double quotes", () => {
    const result = parse('curl.exe "https://example.com/a b" -H "X-Q: \\"quoted\\"" --data-binary "plain"');
    expect(result.request.url).toBe("https://example.com/a b");
    expect(pairs(result.request.headers)).toEqual([
      ["X-Q", '"quoted"'],
      ["Content-Type", "application/x-www-form-urlencoded"],
    ]);
    expect(result.request.body.raw).toBe("plain");
  });
});

describe("curlImportedMessage", () => {
  test("with and without warnings", () => {
    expect(curlImportedMessage(parse("curl http://a"))).toBe("Imported from cURL: GET, 0 headers, no body");
    expect(curlImportedMessage(parse("curl -d @a -b jar http://a"))).toBe(
      "Imported from cURL: POST, 0 headers, urlencoded body (file data @a skipped; cookie file jar skipped)",
    );
  });
});

describe("garbage never throws", () => {
  test.each(["curl \uD800", "curl -H", "curl --", "curl -- -- --", "curl '\u0000' $'\\x'", "curl -dX http://a -Gd%"])(
    "%j",
    (text) => {
      expect(() => parseCurlCommand(text)).not.toThrow();
    },
  );
});

test("applyCurlRequest replaces the request and keeps the scripts", () => {
  const draft = makeRequestDraft({
    url: "http://old",
    preRequestScript: "pre()",
    tests: "check()",
    headers: [makeKeyValue("Old", "1")],
  });
  const { request } = parse("curl -X PUT -H 'New: 2' 'http://new/x?a=1'");
  const next = applyCurlRequest(draft, request);
  expect(next).toMatchObject({ method: "PUT", url: "http://new/x", preRequestScript: "pre()", tests: "check()" });
  expect(pairs(next.headers)).toEqual([["New", "2"]]);
  expect(pairs(next.params)).toEqual([["a", "1"]]);
  expect(draft.url).toBe("http://old");
});
