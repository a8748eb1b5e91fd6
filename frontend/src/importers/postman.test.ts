import { describe, expect, test } from "vitest";
import type { KeyValueRow, RequestAuth } from "../request/model";
import { normalizeDraft } from "../request/url";
import type { FolderNode, RequestNode, TreeNode } from "../tree/tree";
import {
  convertPostmanCollection,
  convertPostmanEnvironment,
  postmanCollectionNotice,
  postmanEnvironmentNotice,
  valueText,
} from "./postman";

const pairs = (rows: readonly KeyValueRow[]) => rows.map((row) => [row.key, row.value]);
const bearer = (token: string) => ({ type: "bearer", bearer: [{ key: "token", value: token, type: "string" }] });
const prerequest = (exec: string | string[]) => ({ listen: "prerequest", script: { type: "text/javascript", exec } });
const testEvent = (exec: string | string[]) => ({ listen: "test", script: { exec } });

const collection = {
  info: { name: "  Shop API  ", schema: "https://schema.getpostman.com/json/collection/v2.1.0/collection.json" },
  auth: {
    type: "apikey",
    apikey: [
      { key: "key", value: "X-Shop-Key" },
      { key: "value", value: "{{shopKey}}" },
      { key: "in", value: "query" },
    ],
  },
  event: [prerequest(["// collection", "pm.variables.set('a', 1);"]), testEvent("pm.test('ok', () => {});")],
  variable: [
    { key: "baseUrl", value: "https://shop.example.com" },
    { key: "apiSecret", value: "s3", type: "secret" },
    { key: "retries", value: 3 },
    { key: "old", value: "x", disabled: true },
    { key: "", value: "no key" },
  ],
  item: [
    {
      name: "Users",
      auth: bearer("folder-token"),
      event: [prerequest("// folder"), prerequest("   "), testEvent(["// folder test"])],
      item: [
        {
          name: "Get user",
          event: [prerequest("// request")],
          request: {
            method: "get",
            auth: { type: "inherit" },
            header: [
              {
                key: "Accept",
                value: "application/json",
                description: { content: "what we take", type: "text/plain" },
              },
              { key: "X-Off", value: "1", disabled: true },
              { key: "", value: "dropped" },
            ],
            url: {
              raw: "{{baseUrl}}/users/:id/posts/:postId?active=true&sort",
              host: ["{{baseUrl}}"],
              path: ["users", ":id", "posts", ":postId"],
              variable: [
                { key: "id", value: 7 },
                { key: "postId", value: "" },
              ],
            },
          },
        },
        { name: "No auth here", request: { method: "DELETE", auth: { type: "noauth" }, url: "{{baseUrl}}/users/:id" } },
        {
          name: "Nested",
          item: [
            {
              name: "Create user",
              request: {
                method: "POST",
                url: {
                  raw: "{{baseUrl}}/users?ignored=1",
                  query: [
                    { key: "dry", value: "true", description: "test only" },
                    { key: "v", value: "2", disabled: true },
                  ],
                },
                header: "Content-Type: application/json\n\n : no name\nX-Trace:  abc:def  ",
                body: { mode: "raw", raw: "  [1, 2]" },
              },
            },
          ],
        },
      ],
    },
    {
      name: "Bodies",
      item: [
        {
          name: "json by language",
          request: {
            method: "PUT",
            url: "http://a",
            body: { mode: "raw", raw: "not: json", options: { raw: { language: "json" } } },
          },
        },
        { name: "plain text", request: { method: "POST", url: "http://a", body: { mode: "raw", raw: "hello {x}" } } },
        { name: "raw missing", request: { method: "POST", url: "http://a", body: { mode: "raw" } } },
        {
          name: "urlencoded",
          request: {
            method: "POST",
            url: "http://a",
            body: {
              mode: "urlencoded",
              urlencoded: [
                { key: "a", value: "1" },
                { key: "b", value: true, disabled: true },
              ],
            },
          },
        },
        {
          name: "upload",
          request: {
            method: "POST",
            url: "http://a",
            body: {
              mode: "formdata",
              formdata: [
                { key: "a", type: "file", src: "/tmp/a.png" },
                { key: "title", value: "Hello", type: "text" },
                { key: "b", type: "file", src: ["/tmp/b1", "/tmp/b2"] },
                { key: "n", value: 5 },
              ],
            },
          },
        },
        {
          name: "graphql",
          request: {
            method: "POST",
            url: "http://a",
            body: { mode: "graphql", graphql: { query: "{ me { id } }", variables: '{"x": 1}' } },
          },
        },
        {
          name: "graphql bad vars",
          request: {
            method: "POST",
            url: "http://a",
            body: { mode: "graphql", graphql: { query: "q", variables: "{oops" } },
          },
        },
        {
          name: "graphql no vars",
          request: { method: "POST", url: "http://a", body: { mode: "graphql", graphql: {} } },
        },
        {
          name: "binary",
          request: { method: "POST", url: "http://a", body: { mode: "file", file: { src: "/tmp/x.bin" } } },
        },
        { name: "unknown mode", request: { method: "POST", url: "http://a", body: { mode: "weird" } } },
      ],
    },
    { name: "Trace it", request: { method: "TRACE", url: "http://a" } },
    { request: "https://example.com/plain?x=1&y=a=b&&z" },
    { name: "missing request" },
    {
      name: "Auth kinds",
      item: [
        {
          name: "basic",
          request: {
            url: "http://a",
            auth: {
              type: "basic",
              basic: [
                { key: "username", value: "ann" },
                { key: "password", value: "pw" },
              ],
            },
          },
        },
        {
          name: "basic v2.0",
          request: { url: "http://a", auth: { type: "basic", basic: { username: "bob", password: "pw2" } } },
        },
        {
          name: "oauth2 token",
          request: { url: "http://a", auth: { type: "oauth2", oauth2: [{ key: "accessToken", value: "at" }] } },
        },
        { name: "oauth2 empty", request: { url: "http://a", auth: { type: "oauth2", oauth2: [] } } },
        { name: "digest", request: { url: "http://a", auth: { type: "digest", digest: [] } } },
        {
          name: "apikey header default name",
          request: { url: "http://a", auth: { type: "apikey", apikey: [{ key: "value", value: "v" }] } },
        },
      ],
    },
    "not an item",
  ],
};

function convert(doc: unknown = collection, collections: string[] = [], environments: string[] = []) {
  return convertPostmanCollection(JSON.stringify(doc), collections, environments);
}

function find(nodes: readonly TreeNode[], name: string): TreeNode | undefined {
  for (const node of nodes) {
    if (node.name === name) return node;
    const inside = node.kind === "folder" ? find(node.children, name) : undefined;
    if (inside) return inside;
  }
  return undefined;
}

const request = (name: string): RequestNode => {
  const node = find(convert().collection.children, name);
  if (node?.kind !== "request") throw new Error(`no request named ${name}`);
  return node;
};

describe("convertPostmanCollection", () => {
  const result = convert();

  test("collection, counts and skipped texts", () => {
    expect(result.collection.name).toBe("Shop API");
    expect(result.collection.id).toMatch(/^col_/);
    expect(result.requestCount).toBe(21);
    expect(result.skipped).toEqual([
      "upload: file fields (a, b)",
      "binary: binary file body",
      "Trace it: unsupported method TRACE",
    ]);
  });

  test("folders and names", () => {
    const children = result.collection.children;
    expect(children.map((c) => [c.kind, c.name])).toEqual([
      ["folder", "Users"],
      ["folder", "Bodies"],
      ["request", "Untitled"],
      ["request", "missing request"],
      ["folder", "Auth kinds"],
    ]);
    const users = children[0] as FolderNode;
    expect(users.id).toMatch(/^fld_/);
    expect(users.children.map((c) => c.name)).toEqual(["Get user", "No auth here", "Nested"]);
    expect(users.children[0].id).toMatch(/^req_/);
  });

  test("authorisation and scripts stay on the collection and folders; requests inherit", () => {
    const { collection: imported } = result;
    expect(imported.auth).toMatchObject({
      type: "apikey",
      apiKeyName: "X-Shop-Key",
      apiKeyValue: "{{shopKey}}",
      apiKeyLocation: "query",
    });
    expect(imported.preRequestScript).toBe("// collection\npm.variables.set('a', 1);");
    expect(imported.tests).toBe("pm.test('ok', () => {});");
    const users = imported.children[0] as FolderNode;
    expect(users.auth).toMatchObject({ type: "bearer", bearerToken: "folder-token" });
    expect([users.preRequestScript, users.tests]).toEqual(["// folder", "// folder test"]);
    expect((imported.children[1] as FolderNode).auth).toBeUndefined();
    const get = request("Get user");
    expect([get.auth.type, get.preRequestScript, get.tests]).toEqual(["inherit", "// request", ""]);
    expect(request("No auth here").auth.type).toBe("none");
    expect(request("Create user").auth.type).toBe("inherit");
    expect(request("plain text").auth.type).toBe("inherit");
  });

  test("URLs, path variables and parameters", () => {
    const get = request("Get user");
    expect(get.method).toBe("GET");
    expect(get.url).toBe("{{baseUrl}}/users/7/posts/{{postId}}?active=true&sort");
    expect(pairs(get.params)).toEqual([
      ["active", "true"],
      ["sort", ""],
    ]);
    expect(request("No auth here").url).toBe("{{baseUrl}}/users/{{id}}");
    const create = request("Create user");
    expect(create.url).toBe("{{baseUrl}}/users?dry=true");
    expect(create.params.map((r) => [r.key, r.value, r.description, r.enabled])).toEqual([
      ["dry", "true", "test only", true],
      ["v", "2", "", false],
    ]);
    const plain = request("Untitled");
    expect(plain.url).toBe("https://example.com/plain?x=1&y=a=b&&z");
    expect(pairs(plain.params)).toEqual([
      ["x", "1"],
      ["y", "a=b"],
      ["z", ""],
    ]);
    expect(request("missing request")).toMatchObject({ method: "GET", url: "", params: [] });
  });

  test("headers as a list and as text", () => {
    const get = request("Get user");
    expect(get.headers.map((r) => [r.key, r.value, r.description, r.enabled])).toEqual([
      ["Accept", "application/json", "what we take", true],
      ["X-Off", "1", "", false],
    ]);
    expect(pairs(request("Create user").headers)).toEqual([
      ["Content-Type", "application/json"],
      ["X-Trace", "abc:def"],
    ]);
  });

  test.each<[string, string, unknown]>([
    ["Create user", "json", "  [1, 2]"],
    ["json by language", "json", "not: json"],
    ["plain text", "raw", "hello {x}"],
    ["raw missing", "raw", ""],
    [
      "urlencoded",
      "urlencoded",
      [
        ["a", "1", true],
        ["b", "true", false],
      ],
    ],
    [
      "upload",
      "form-data",
      [
        ["title", "Hello", true],
        ["n", "5", true],
      ],
    ],
    ["graphql", "json", '{\n  "query": "{ me { id } }",\n  "variables": {\n    "x": 1\n  }\n}'],
    ["graphql bad vars", "json", '{\n  "query": "q",\n  "variables": "{oops"\n}'],
    ["graphql no vars", "json", '{\n  "query": "",\n  "variables": {}\n}'],
    ["binary", "none", null],
    ["unknown mode", "none", null],
  ])("body of %s", (name, type, content) => {
    const body = request(name).body;
    expect(body.type).toBe(type);
    if (type === "json") expect(body.json).toBe(content);
    if (type === "raw") expect(body.raw).toBe(content);
    const rows = (list: KeyValueRow[]) => list.map((r) => [r.key, r.value, r.enabled]);
    if (type === "urlencoded") expect(rows(body.urlencoded)).toEqual(content);
    if (type === "form-data") expect(rows(body.formData)).toEqual(content);
    if (type === "none")
      expect(body).toEqual({ type: "none", json: "{\n  \n}", raw: "", formData: [], urlencoded: [] });
  });

  test.each<[string, Record<string, string>]>([
    ["basic", { type: "basic", basicUsername: "ann", basicPassword: "pw" }],
    ["basic v2.0", { type: "basic", basicUsername: "bob", basicPassword: "pw2" }],
    ["oauth2 token", { type: "bearer", bearerToken: "at" }],
    ["oauth2 empty", { type: "none" }],
    ["digest", { type: "digest" }],
    [
      "apikey header default name",
      { type: "apikey", apiKeyName: "X-API-Key", apiKeyValue: "v", apiKeyLocation: "header" },
    ],
  ])("authorisation %s", (name, auth) => {
    expect(request(name).auth).toMatchObject(auth);
  });

  test("collection variables become the collection's Variables, disabled ones kept off", () => {
    expect(result.environment).toBeNull();
    expect(result.collection.variables?.map((v) => [v.key, v.value, v.enabled])).toEqual([
      ["baseUrl", "https://shop.example.com", true],
      ["apiSecret", "s3", true],
      ["retries", "3", true],
      ["old", "x", false],
    ]);
  });

  test("names are made unique", () => {
    const again = convert(collection, ["Shop API", "Other"], ["Shop API variables"]);
    expect(again.collection.name).toBe("Shop API 2");
  });

  test("a minimal document", () => {
    const minimal = convert({});
    expect(minimal).toMatchObject({ environment: null, requestCount: 0, skipped: [] });
    expect(minimal.collection).toMatchObject({ name: "Imported Collection", children: [] });
    expect(convert({ info: { name: "  " }, item: "nope", variable: {} }).collection.name).toBe("Imported Collection");
  });

  test.each(["[1, 2]", "null", "42", '"text"', '{"item": [null, 1, {"item": {}}, {"request": 5}]}'])(
    "odd JSON %s imports what it can",
    (text) => {
      expect(() => convertPostmanCollection(text, [], [])).not.toThrow();
    },
  );

  test("text that is not JSON throws the parser's error", () => {
    expect(() => convertPostmanCollection("{ nope", [], [])).toThrow(SyntaxError);
    expect(() => convertPostmanEnvironment("", [])).toThrow(SyntaxError);
  });
});

describe("convertPostmanEnvironment", () => {
  test("an environment file", () => {
    const env = convertPostmanEnvironment(
      JSON.stringify({
        id: "x",
        name: " Staging ",
        values: [
          { key: "host", value: "https://staging", enabled: true, type: "default" },
          { key: "token", value: "t", type: "secret" },
          { key: "off", value: "x", enabled: false },
          { key: "", value: "no key" },
          { key: "port", value: 8080, enabled: true },
          "junk",
        ],
        _postman_variable_scope: "environment",
      }),
      ["Staging"],
    );
    expect(env.name).toBe("Staging 2");
    expect(env.id).toMatch(/^env_/);
    expect(env.variables.map((v) => [v.key, v.value, v.secret])).toEqual([
      ["host", "https://staging", false],
      ["token", "t", true],
      ["port", "8080", false],
    ]);
  });

  test.each([
    [{ _postman_variable_scope: "globals", values: [] }, "Globals"],
    [{ name: "", _postman_variable_scope: "environment" }, "Imported Environment"],
    [{ name: "My globals", _postman_variable_scope: "globals" }, "My globals"],
  ])("name of %j", (doc, name) => {
    expect(convertPostmanEnvironment(JSON.stringify(doc), []).name).toBe(name);
  });
});

test.each<[unknown, string]>([
  [undefined, ""],
  [null, ""],
  ["text", "text"],
  [12.5, "12.5"],
  [false, "false"],
  [{ a: [1] }, '{"a":[1]}'],
])("valueText(%j)", (value, text) => {
  expect(valueText(value)).toBe(text);
});

describe("notices", () => {
  test("collection with and without skipped items", () => {
    const result = convert();
    expect(postmanCollectionNotice(result)).toEqual({
      message:
        'Imported "Shop API" · 21 requests · skipped: upload: file fields (a, b); binary: binary file body; Trace it: unsupported method TRACE',
      tone: "info",
    });
    expect(postmanCollectionNotice(convert({ info: { name: "Empty" } }))).toEqual({
      message: 'Imported "Empty" · 0 requests',
      tone: "success",
    });
  });

  test("environment", () => {
    const env = convertPostmanEnvironment('{"name": "Prod", "values": [{"key": "a", "value": "1"}]}', []);
    expect(postmanEnvironmentNotice(env)).toEqual({
      message: 'Imported environment "Prod" · 1 variables',
      tone: "success",
    });
  });
});

describe("collections as people really have them", () => {
  const file = (item: unknown[], extra: Record<string, unknown> = {}) =>
    JSON.stringify({ info: { name: "Real", _postman_id: "x" }, item, ...extra });
  const only = (text: string) => convertPostmanCollection(text, [], []);
  const firstRequest = (text: string) => only(text).collection.children[0] as RequestNode;

  test("a byte-order mark before the JSON is not part of it", () => {
    const text = "\uFEFF" + file([{ name: "A", request: "https://a.example/x" }]);
    expect(firstRequest(text).url).toBe("https://a.example/x");
    expect(convertPostmanEnvironment('\uFEFF{"name":"E","values":[]}', []).name).toBe("E");
  });

  test.each([
    [
      {
        protocol: "https",
        host: ["api", "example", "com"],
        port: "8443",
        path: ["v1", ":id"],
        variable: [{ key: "id", value: "7" }],
      },
      "https://api.example.com:8443/v1/7?q=1",
    ],
    [{ host: "{{baseUrl}}", path: "/users" }, "{{baseUrl}}/users?q=1"],
    [{ protocol: "http:", host: ["localhost"], path: [], hash: "top" }, "http://localhost?q=1#top"],
    [{ raw: "", host: ["h"], path: ["a", { type: "string", value: "b" }] }, "h/a/b?q=1"],
  ])("a URL object without raw: %j", (url, expected) => {
    const request = firstRequest(
      file([{ name: "A", request: { method: "GET", url: { ...url, query: [{ key: "q", value: "1" }] } } }]),
    );
    expect(request.url).toBe(expected);
    expect(pairs(request.params)).toEqual([["q", "1"]]);
  });

  test("query values keep their escapes: the URL carries the rows as written, so nothing escapes them again", () => {
    const request = firstRequest(
      file([
        {
          name: "A",
          request: {
            method: "GET",
            url: {
              raw: "{{url}}/p?f=hls%2Caes",
              host: ["{{url}}"],
              path: ["p"],
              query: [{ key: "f", value: "hls%2Caes" }],
            },
          },
        },
      ]),
    );
    expect(request.url).toBe("{{url}}/p?f=hls%2Caes");
    expect(normalizeDraft(request).url).toBe("{{url}}/p?f=hls%2Caes");
  });

  test("authorisation that requests cannot hold is named in the skipped list, with how many requests lost it", () => {
    const ntlm = {
      type: "ntlm",
      ntlm: [
        { key: "username", value: "ann" },
        { key: "password", value: "pw" },
      ],
    };
    const result = only(
      file(
        [
          {
            name: "F",
            auth: ntlm,
            item: [
              { name: "A", request: "h/a" },
              { name: "B", request: "h/b" },
            ],
          },
          { name: "C", request: { url: "h/c", auth: { type: "oauth1", oauth1: [] } } },
          { name: "D", request: { url: "h/d", auth: { type: "noauth" } } },
          { name: "E", request: "h/e" },
        ],
        { auth: { type: "hawk", hawk: [] } },
      ),
    );
    expect(result.skipped).toEqual([
      "NTLM authorization on 2 requests",
      "OAuth 1.0 authorization on 1 request",
      "Hawk authorization on 1 request",
    ]);
    expect(postmanCollectionNotice(result).tone).toBe("info");
    const folder = result.collection.children[0] as FolderNode;
    expect((folder.children[0] as RequestNode).auth.type).toBe("inherit");
    const kept = folder.auth!;
    expect([kept.type, kept.basicUsername, kept.basicPassword]).toEqual(["none", "ann", "pw"]);
  });

  const attributes = (values: Record<string, string>) => Object.entries(values).map(([key, value]) => ({ key, value }));
  test.each<[string, Record<string, unknown>, Partial<RequestAuth>]>([
    [
      "digest",
      { type: "digest", digest: attributes({ username: "ann", password: "{{pw}}", realm: "r" }) },
      { type: "digest", digest: { username: "ann", password: "{{pw}}" } },
    ],
    [
      "awsv4 v2.0",
      {
        type: "awsv4",
        awsv4: { accessKey: "AK", secretKey: "SK", region: "eu-west-1", service: "s3", sessionToken: "T" },
      },
      {
        type: "awsv4",
        awsv4: { accessKey: "AK", secretKey: "SK", region: "eu-west-1", service: "s3", sessionToken: "T" },
      },
    ],
    [
      "awsv4 without region",
      { type: "awsv4", awsv4: attributes({ accessKey: "AK", secretKey: "SK", service: "execute-api" }) },
      {
        type: "awsv4",
        awsv4: { accessKey: "AK", secretKey: "SK", region: "us-east-1", service: "execute-api", sessionToken: "" },
      },
    ],
    [
      "oauth2 code with pkce",
      {
        type: "oauth2",
        oauth2: attributes({
          grant_type: "authorization_code_with_pkce",
          authUrl: "https://id.example/authorize",
          accessTokenUrl: "https://id.example/token",
          clientId: "app",
          clientSecret: "{{secret}}",
          scope: "read write",
          accessToken: "left-out",
          addTokenTo: "queryParams",
          client_authentication: "body",
        }),
      },
      {
        type: "oauth2",
        bearerToken: "",
        oauth2: {
          grantType: "authorization_code",
          authUrl: "https://id.example/authorize",
          tokenUrl: "https://id.example/token",
          clientId: "app",
          clientSecret: "{{secret}}",
          scope: "read write",
          username: "",
          password: "",
          usePkce: true,
          clientAuthentication: "body",
          addTo: "query",
          headerPrefix: "Bearer",
        },
      },
    ],
    [
      "oauth2 client credentials",
      {
        type: "oauth2",
        oauth2: attributes({ grant_type: "client_credentials", accessTokenUrl: "https://t", headerPrefix: "Token" }),
      },
      {
        type: "oauth2",
        oauth2: expect.objectContaining({
          grantType: "client_credentials",
          tokenUrl: "https://t",
          headerPrefix: "Token",
          addTo: "header",
        }),
      },
    ],
    [
      "oauth2 password",
      {
        type: "oauth2",
        oauth2: attributes({
          grant_type: "password_credentials",
          accessTokenUrl: "https://t",
          username: "u",
          password: "p",
        }),
      },
      { type: "oauth2", oauth2: expect.objectContaining({ grantType: "password", username: "u", password: "p" }) },
    ],
    [
      "oauth2 saved token only",
      { type: "oauth2", oauth2: attributes({ accessToken: "at" }) },
      { type: "bearer", bearerToken: "at" },
    ],
  ])("maps %s authorization", (_name, auth, expected) => {
    const result = only(file([{ name: "R", request: { url: "h/r", auth } }]));
    expect(result.skipped).toEqual([]);
    expect((result.collection.children[0] as RequestNode).auth).toMatchObject(expected);
  });

  test("descriptions and saved responses are kept", () => {
    const result = only(
      file(
        [
          {
            name: "Folder",
            description: "About the folder",
            item: [
              {
                name: "Get",
                request: { url: "h/x", description: { content: "Gets **x**", type: "text/markdown" } },
                response: [
                  {
                    name: "Found",
                    code: 200,
                    status: "OK",
                    header: [{ key: "Content-Type", value: "application/json" }],
                    body: '{"id": 12345678901234567890}',
                  },
                  { name: "", code: 404, header: "Content-Type: text/plain\nX-A: 1", body: "nope" },
                ],
              },
            ],
          },
        ],
        { info: { name: "Real", _postman_id: "x", description: "The API" } },
      ),
    );
    expect(result.collection.description).toBe("The API");
    const folder = result.collection.children[0] as FolderNode;
    expect(folder.description).toBe("About the folder");
    const request = folder.children[0] as RequestNode;
    expect(request.description).toBe("Gets **x**");
    expect(
      request.examples?.map((e) => [e.name, e.status, e.statusText, e.contentType, e.body, e.headers.length]),
    ).toEqual([
      ["Found", 200, "OK", "application/json", '{"id": 12345678901234567890}', 1],
      ["404 Not Found", 404, "Not Found", "text/plain", "nope", 2],
    ]);
  });

  test("a request without descriptions or responses carries neither member", () => {
    const request = firstRequest(file([{ name: "A", request: "h/a", response: [] }]));
    expect("description" in request || "examples" in request).toBe(false);
  });
});
