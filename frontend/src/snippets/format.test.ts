import { describe, expect, test } from "vitest";
import {
  MULTIPART_BOUNDARY,
  bodyText,
  dartMap,
  jsHeaderObject,
  multipartText,
  parseTarget,
  prettyBody,
  pythonDict,
  pythonLiteral,
  snippetHeaders,
} from "./format";
import { compactJson } from "./json";
import { toSnippetRequest, type SnippetRequest } from "./request";

function request(fields: Partial<SnippetRequest>): SnippetRequest {
  return toSnippetRequest({ method: "POST", url: "http://a", headers: [], body: null, formFields: null, ...fields });
}

describe("toSnippetRequest", () => {
  test.each<[string, { key: string; value: string }[], string | null, string | null, boolean]>([
    ["JSON body", [{ key: "content-TYPE", value: "application/json" }], '{"a":1}', "application/json", true],
    [
      "first Content-Type wins",
      [
        { key: "Content-Type", value: "text/plain" },
        { key: "Content-Type", value: "application/json" },
      ],
      "{}",
      "text/plain",
      false,
    ],
    [
      "vendor JSON type",
      [{ key: "Content-Type", value: "application/vnd.api+JSON" }],
      "[1]",
      "application/vnd.api+JSON",
      true,
    ],
    [
      "JSON type, broken body",
      [{ key: "Content-Type", value: "application/json" }],
      "{oops",
      "application/json",
      false,
    ],
    ["JSON type, no body", [{ key: "Content-Type", value: "application/json" }], null, "application/json", false],
    ["JSON text without type", [], '{"a":1}', null, false],
  ])("%s", (_name, headers, body, contentType, hasJson) => {
    const r = request({ headers, body });
    expect(r.contentType).toBe(contentType);
    expect(r.hasJson).toBe(hasJson);
    if (hasJson) expect(r.json).toEqual(JSON.parse(body ?? ""));
  });
});

describe("bodies", () => {
  const json = request({
    headers: [{ key: "Content-Type", value: "application/json" }],
    body: '{ "id": 12345678901234567890, "s": "a \\" b\\u00e9" }',
  });

  test("bodyText re-encodes JSON compactly, keeping numbers and escapes as written", () => {
    expect(bodyText(json)).toBe('{"id":12345678901234567890,"s":"a \\" b\\u00e9"}');
    expect(bodyText(request({ body: " raw " }))).toBe(" raw ");
    expect(bodyText(request({}))).toBe("");
  });

  test("prettyBody indents by two spaces", () => {
    expect(prettyBody(json)).toBe('{\n  "id": 12345678901234567890,\n  "s": "a \\" b\\u00e9"\n}');
  });

  test("compactJson leaves white space inside strings", () => {
    expect(compactJson('[ "a b" , {"c" : "\\" d"} ]')).toBe('["a b",{"c":"\\" d"}]');
  });

  test("multipartText", () => {
    const b = MULTIPART_BOUNDARY;
    expect(
      multipartText([
        { key: "a", value: "1" },
        { key: 'n"m', value: "x\ny" },
      ]),
    ).toBe(
      `--${b}\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n` +
        `--${b}\r\nContent-Disposition: form-data; name="n"m"\r\n\r\nx\ny\r\n--${b}--\r\n`,
    );
    expect(multipartText([])).toBe(`--${b}--\r\n`);
  });

  test("snippetHeaders drops every Content-Type of a form body only", () => {
    const headers = [
      { key: "Content-Type", value: "a" },
      { key: "X", value: "1" },
      { key: "content-type", value: "b" },
    ];
    expect(snippetHeaders(request({ headers, formFields: [] }))).toEqual([{ key: "X", value: "1" }]);
    expect(snippetHeaders(request({ headers, body: "x" }))).toHaveLength(3);
  });
});

describe("parseTarget", () => {
  test.each([
    ["https://api.example.com/v1?x=1", { host: "api.example.com", path: "/v1?x=1", secure: true, port: 443 }],
    ["http://localhost:8080", { host: "localhost:8080", path: "/", secure: false, port: 8080 }],
    ["example.com/a b", { host: "example.com", path: "/a%20b", secure: false, port: 80 }],
    ["https://h:8443/p#frag", { host: "h:8443", path: "/p", secure: true, port: 8443 }],
    ["bad host/users", { host: "bad host/users", path: "/", secure: false, port: 80 }],
    ["{{baseUrl}}/Users/{{id}}?q=é", { host: "{{baseUrl}}", path: "/Users/{{id}}?q=%C3%A9", secure: false, port: 80 }],
    ["HTTPS://user:pw@Example.com:8443?x", { host: "Example.com:8443", path: "/?x", secure: true, port: 8443 }],
    ["http://[::1]/", { host: "[::1]", path: "/", secure: false, port: 80 }],
  ])("%s", (url, target) => {
    expect(parseTarget(url)).toEqual(target);
  });
});

describe("literal writers", () => {
  test("pythonLiteral", () => {
    expect(
      pythonLiteral('{"a": [1, {"b": null}], "c": true, "d": false, "e": {}, "f": [], "g": "\\u0001x", "n": 1e400}'),
    ).toBe(
      [
        "{",
        '    "a": [',
        "        1,",
        "        {",
        '            "b": None',
        "        }",
        "    ],",
        '    "c": True,',
        '    "d": False,',
        '    "e": {},',
        '    "f": [],',
        '    "g": "\\u0001x",',
        '    "n": 1e400',
        "}",
      ].join("\n"),
    );
    expect(pythonLiteral('"x"')).toBe('"x"');
    expect(pythonLiteral("[]")).toBe("[]");
  });

  test("pythonDict", () => {
    expect(pythonDict([])).toBe("{}");
    expect(
      pythonDict([
        { key: "A", value: 'x"' },
        { key: "B", value: "y" },
      ]),
    ).toBe('{\n    "A": "x\\"",\n    "B": "y"\n}');
  });

  test("jsHeaderObject and dartMap indent by level", () => {
    const pairs = [
      { key: "A", value: "$1" },
      { key: "B", value: "it's" },
    ];
    expect(jsHeaderObject(pairs, 1)).toBe('{\n    "A": "$1",\n    "B": "it\'s",\n  }');
    expect(dartMap(pairs, 2)).toBe("{\n      'A': '\\$1',\n      'B': 'it\\'s',\n    }");
    expect(dartMap([], 1)).toBe("{}");
  });
});

test("pythonLiteral rejects text that is not JSON", () => {
  expect(() => pythonLiteral("[1,")).toThrow(SyntaxError);
});
