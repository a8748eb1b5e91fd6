import { describe, expect, test } from "vitest";
import type { KeyValueRow } from "../request/model";
import type { FolderNode, RequestNode, TreeNode } from "../tree/tree";
import { convertBruno, parseBru } from "./bruno";
import { convertHar } from "./har";
import { planImport } from "./importFile";
import { convertInsomnia, insomniaTemplate } from "./insomnia";

const pairs = (rows: readonly KeyValueRow[]) => rows.map((row) => [row.key, row.value, row.enabled]);
/** Tree notation: a folder is "name[...]". */
const show = (nodes: readonly TreeNode[]): string =>
  nodes.map((node) => (node.kind === "folder" ? `${node.name}[${show(node.children)}]` : node.name)).join(" ");
const requests = (nodes: readonly TreeNode[]): RequestNode[] =>
  nodes.flatMap((node) => (node.kind === "folder" ? requests(node.children) : [node]));

describe("Insomnia", () => {
  test("templates become workspace references", () => {
    expect(insomniaTemplate("{{ _.baseUrl }}/a/{{token}}/{{ _.x.y }}/{% now %}")).toBe(
      "{{baseUrl}}/a/{{token}}/{{x.y}}/{% now %}",
    );
  });

  const v4 = {
    _type: "export",
    __export_format: 4,
    resources: [
      { _id: "wrk_1", _type: "workspace", name: "Shop" },
      { _id: "fld_1", _type: "request_group", parentId: "wrk_1", name: "Users", metaSortKey: 1 },
      {
        _id: "req_1",
        _type: "request",
        parentId: "fld_1",
        name: "Create user",
        method: "POST",
        url: "{{ _.baseUrl }}/users?notify=yes",
        body: { mimeType: "application/json", text: '{"name": "{{ _.user }}"}' },
        parameters: [{ name: "dry", value: "1", disabled: true }],
        headers: [{ name: "X-Trace", value: "{{ _.trace }}" }],
        authentication: { type: "bearer", token: "{{ _.token }}" },
        description: "Makes a user",
      },
      {
        _id: "req_2",
        _type: "request",
        parentId: "wrk_1",
        name: "Login",
        method: "POST",
        url: "https://a/login",
        authentication: { type: "digest", username: "u" },
        body: {
          mimeType: "application/x-www-form-urlencoded",
          params: [
            { name: "a", value: "1" },
            { name: "f", type: "file", fileName: "/x" },
          ],
        },
        metaSortKey: 0,
      },
      { _id: "grpc_1", _type: "grpc_request", parentId: "wrk_1", name: "Stream" },
      {
        _id: "env_1",
        _type: "environment",
        parentId: "wrk_1",
        name: "Base Environment",
        data: { baseUrl: "https://base", user: "ann" },
      },
      { _id: "env_2", _type: "environment", parentId: "env_1", name: "Staging", data: { baseUrl: "https://staging" } },
    ],
  };

  test("format 4: folders, requests, templates, bodies, authorisation and environments", () => {
    const result = convertInsomnia(JSON.stringify(v4), ["Shop"], []);
    expect(result.collection.name).toBe("Shop 2");
    expect(show(result.collection.children)).toBe("Login Users[Create user]");
    const [login, create] = requests(result.collection.children);
    expect([create.method, create.url]).toEqual(["POST", "{{baseUrl}}/users"]);
    expect(pairs(create.params)).toEqual([
      ["notify", "yes", true],
      ["dry", "1", false],
    ]);
    expect(pairs(create.headers)).toEqual([["X-Trace", "{{trace}}", true]]);
    expect([create.auth.type, create.auth.bearerToken]).toEqual(["bearer", "{{token}}"]);
    expect([create.body.type, create.body.json]).toEqual(["json", '{"name": "{{user}}"}']);
    expect(create.description).toBe("Makes a user");
    expect([login.body.type, pairs(login.body.urlencoded)]).toEqual(["urlencoded", [["a", "1", true]]]);
    expect(result.requestCount).toBe(2);
    expect(result.skipped).toEqual(["digest authorization on 1 request", "1 gRPC request", "1 file field"]);
    expect(result.environments.map((e) => [e.name, e.variables.map((v) => `${v.key}=${v.value}`)])).toEqual([
      ["Staging", ["user=ann", "baseUrl=https://staging"]],
    ]);
  });

  test("format 5: a nested collection and its environments", () => {
    const v5 = {
      type: "collection.insomnia.rest/5.0",
      name: "Five",
      collection: [
        {
          name: "Folder",
          children: [{ name: "Ping", method: "GET", url: "{{ _.host }}/ping", headers: [{ name: "A", value: "b" }] }],
        },
        { name: "Top", method: "DELETE", url: "https://x/y", scripts: { preRequest: "insomnia.x()" } },
      ],
      environments: {
        name: "Base Environment",
        data: { host: "https://h" },
        subEnvironments: [{ name: "Prod", data: { host: "https://p" } }],
      },
    };
    const result = convertInsomnia(JSON.stringify(v5), [], ["Prod"]);
    expect(show(result.collection.children)).toBe("Folder[Ping] Top");
    expect(requests(result.collection.children)[0].url).toBe("{{host}}/ping");
    expect(result.environments.map((e) => e.name)).toEqual(["Prod 2"]);
    expect(result.skipped).toEqual(["1 script (Insomnia's script interface differs)"]);
  });
});

describe("HAR", () => {
  const har = {
    log: {
      version: "1.2",
      entries: [
        {
          request: {
            method: "POST",
            url: "https://api.example.com/v1/items?q=a%20b",
            headers: [
              { name: ":authority", value: "api.example.com" },
              { name: "Content-Type", value: "application/json" },
              { name: "Content-Length", value: "9" },
            ],
            queryString: [{ name: "q", value: "a b" }],
            postData: { mimeType: "application/json", text: '{"a": 1}' },
          },
          response: {
            status: 201,
            statusText: "Created",
            headers: [{ name: "Content-Type", value: "application/json" }],
            content: { mimeType: "application/json", text: '{"id": 9}' },
          },
        },
        {
          request: { method: "GET", url: "https://cdn.example.com/a.png" },
          response: {
            status: 200,
            statusText: "OK",
            headers: [],
            content: { mimeType: "image/png", text: "iVBORw0K", encoding: "base64" },
          },
        },
        { request: { method: "CONNECT", url: "https://x" }, response: { status: 0 } },
      ],
    },
  };

  test("one request per entry with its response as a saved example", () => {
    const result = convertHar(JSON.stringify(har), "/tmp/session.har", []);
    expect(result.collection.name).toBe("session");
    const [post, image] = requests(result.collection.children);
    expect([post.name, post.url, pairs(post.params), pairs(post.headers)]).toEqual([
      "POST /v1/items",
      "https://api.example.com/v1/items",
      [["q", "a b", true]],
      [["Content-Type", "application/json", true]],
    ]);
    expect([post.body.type, post.body.json]).toEqual(["json", '{"a": 1}']);
    expect(post.examples?.map((e) => [e.name, e.status, e.body, e.bodyEncoding])).toEqual([
      ["201 Created", 201, '{"id": 9}', "text"],
    ]);
    expect(image.examples?.[0].bodyEncoding).toBe("base64");
    expect(result.skipped).toEqual(["1 entry with an unsupported method"]);
  });

  test("the import command adds it as a collection", () => {
    const state = { collections: [], environments: [], activeEnvironmentId: null, apis: [], expanded: {} };
    const plan = planImport(state, { kind: "har", path: "/x/a.har", content: JSON.stringify(har) }, 0);
    expect(plan.kind === "add" && [plan.message, plan.tone]).toEqual([
      'Imported "a" · 2 requests · skipped: 1 entry with an unsupported method',
      "info",
    ]);
  });
});

describe("Bruno", () => {
  test("blocks of a .bru file", () => {
    expect(parseBru("meta {\n  name: A\n}\n\nvars:secret [\n  token\n]\n")).toEqual([
      { name: "meta", lines: ["name: A"] },
      { name: "vars:secret", lines: ["token"] },
    ]);
  });

  const files = [
    ["collection.bru", "auth {\n  mode: bearer\n}\n\nauth:bearer {\n  token: {{token}}\n}\n"],
    ["users/folder.bru", "meta {\n  name: People\n  seq: 1\n}\n"],
    [
      "users/get-user.bru",
      "meta {\n  name: Get user\n  type: http\n  seq: 2\n}\n\nget {\n  url: {{baseUrl}}/users/:id?full=1\n  body: none\n  auth: inherit\n}\n\nparams:query {\n  full: 1\n  ~debug: true\n}\n\nparams:path {\n  id: 7\n}\n\nheaders {\n  Accept: application/json\n}\n\ndocs {\n  Gets one user.\n}\n",
    ],
    [
      "users/create.bru",
      'meta {\n  name: Create\n  seq: 1\n}\n\npost {\n  url: {{baseUrl}}/users\n  body: json\n  auth: basic\n}\n\nauth:basic {\n  username: ann\n  password: pw\n}\n\nbody:json {\n  {\n    "name": "Ann"\n  }\n}\n\ntests {\n  test("ok", () => {});\n}\n',
    ],
    [
      "upload.bru",
      "meta {\n  name: Upload\n}\n\nput {\n  url: https://x\n  body: multipartForm\n  auth: none\n}\n\nbody:multipart-form {\n  note: hi\n  file: @file(/tmp/a)\n}\n",
    ],
    ["environments/Local.bru", "vars {\n  baseUrl: http://localhost\n  ~old: x\n}\nvars:secret [\n  token\n]\n"],
  ];
  const text = JSON.stringify({ name: "Shop", files: files.map(([path, body]) => ({ path, text: body })) });

  test("folders, requests in their order, inherited authorisation, bodies and environments", () => {
    const result = convertBruno(text, [], []);
    expect(result.collection.name).toBe("Shop");
    expect(show(result.collection.children)).toBe("People[Create Get user] Upload");
    const folder = result.collection.children[0] as FolderNode;
    const [create, get] = folder.children as RequestNode[];
    expect([get.method, get.url, pairs(get.params), pairs(get.headers)]).toEqual([
      "GET",
      "{{baseUrl}}/users/7",
      [
        ["full", "1", true],
        ["debug", "true", false],
      ],
      [["Accept", "application/json", true]],
    ]);
    expect([get.auth.type, get.auth.bearerToken, get.description]).toEqual(["bearer", "{{token}}", "Gets one user."]);
    expect([create.auth.type, create.auth.basicUsername, create.body.type, create.body.json]).toEqual([
      "basic",
      "ann",
      "json",
      '{\n  "name": "Ann"\n}',
    ]);
    const upload = result.collection.children[1] as RequestNode;
    expect([upload.body.type, pairs(upload.body.formData)]).toEqual(["form-data", [["note", "hi", true]]]);
    expect(result.environments.map((e) => [e.name, e.variables.map((v) => [v.key, v.value, v.secret])])).toEqual([
      [
        "Local",
        [
          ["baseUrl", "http://localhost", false],
          ["token", "", true],
        ],
      ],
    ]);
    expect(result.requestCount).toBe(3);
    expect(result.skipped).toEqual(["1 file field", "1 script (Bruno's script interface differs)"]);
  });
});
