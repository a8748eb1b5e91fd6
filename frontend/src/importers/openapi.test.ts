import { describe, expect, it } from "vitest";
import { DEFAULT_JSON_BODY, defaultAuth } from "../request/model";
import { makeTab } from "../store/records";
import type { Collection, FolderNode, RequestNode, TreeNode } from "../tree/tree";
import {
  applyResync,
  buildCollection,
  buildEnvironments,
  convertOpenApi,
  findResyncTarget,
  mergeResync,
  specForResync,
  type Operation,
  type Param,
  type Spec,
} from "./openapi";

function op(method: string, path: string, extra: Partial<Operation> = {}): Operation {
  return {
    key: `${method} ${path}`,
    method,
    path,
    name: `${method} ${path}`,
    tag: "",
    description: "",
    deprecated: false,
    query: null,
    headers: null,
    pathParams: null,
    body: null,
    auth: null,
    ...extra,
  };
}

function spec(operations: Operation[], extra: Partial<Spec> = {}): Spec {
  return {
    title: "Pets",
    version: "1.0.0",
    specVersion: "OpenAPI 3.0.3",
    sourcePath: "/defs/pets.yaml",
    servers: null,
    tags: null,
    operations,
    ...extra,
  };
}

const param = (name: string, value: string, required = false, description = ""): Param => ({
  name,
  value,
  description,
  required,
});

/** Tree notation: a folder is "name[...]", a request its name, with "*" when generated. */
function show(nodes: readonly TreeNode[]): string {
  return nodes
    .map((node) =>
      node.kind === "folder" ? `${node.name}[${show(node.children)}]` : `${node.name}${node.operationKey ? "*" : ""}`,
    )
    .join(" ");
}

function requests(nodes: readonly TreeNode[]): RequestNode[] {
  return nodes.flatMap((node) => (node.kind === "folder" ? requests(node.children) : [node]));
}

describe("buildCollection", () => {
  it("makes folders from tags, declared ones first, and leaves out empty ones and other methods", () => {
    const { collection, endpoints } = buildCollection(
      spec(
        [
          op("GET", "/health", { name: "Health" }),
          op("GET", "/cats", { name: "Cats", tag: "pets/cats" }),
          op("GET", "/pets", { name: "Pets", tag: " pets " }),
          op("POST", "/orders", { name: "Order", tag: "store" }),
          op("GET", "/odd", { name: "Odd", tag: " / " }),
          op("GET", "/extra", { name: "Extra", tag: "extra" }),
          op("TRACE", "/pets", { name: "Trace", tag: "pets" }),
          op("get", "/lower", { name: "Lower", tag: "store" }),
        ],
        { tags: ["pets/cats", "unused", "store", "pets"] },
      ),
      [],
    );
    expect(show(collection.children)).toBe("pets[cats[Cats*] Pets*] store[Order* Lower*] extra[Extra*] Health* Odd*");
    expect(endpoints).toBe(7);
    expect(requests(collection.children).find((r) => r.name === "Lower")?.method).toBe("GET");
    expect(collection.id).toMatch(/^col_/);
    expect((collection.children[0] as FolderNode).id).toMatch(/^fld_/);
  });

  it("names the collection uniquely", () => {
    expect(buildCollection(spec([]), ["Pets", "Pets 2"]).collection.name).toBe("Pets 3");
    expect(buildCollection(spec([]), ["Other"]).collection.name).toBe("Pets");
  });

  const only = (operation: Operation): RequestNode =>
    requests(buildCollection(spec([operation]), []).collection.children)[0];

  it("fills a request from its operation", () => {
    const node = only(
      op("GET", "/pets/{petId}/toys/{toyId}", {
        name: "Get toy",
        deprecated: true,
        query: [param("limit", "10"), param("q", "", true), param("skip", "")],
        headers: [param("X-Trace", "", false, "trace id")],
      }),
    );
    expect(node).toMatchObject({
      kind: "request",
      name: "Get toy (deprecated)",
      operationKey: "GET /pets/{petId}/toys/{toyId}",
      method: "GET",
      url: "{{baseUrl}}/pets/{{petId}}/toys/{{toyId}}",
      preRequestScript: "",
      tests: "",
    });
    expect(node.id).toMatch(/^req_/);
    expect(node.params.map((r) => [r.key, r.value, r.enabled])).toEqual([
      ["limit", "10", true],
      ["q", "", true],
      ["skip", "", false],
    ]);
    expect(node.headers[0]).toMatchObject({ key: "X-Trace", description: "trace id", enabled: false });
  });

  it.each([
    ["none", null, defaultAuth()],
    ["bearer", { type: "bearer", name: "", in: "" }, { type: "bearer", bearerToken: "{{bearerToken}}" }],
    [
      "basic",
      { type: "basic", name: "", in: "" },
      { type: "basic", basicUsername: "{{username}}", basicPassword: "{{password}}" },
    ],
    [
      "api key in query",
      { type: "apikey", name: "key", in: "query" },
      { type: "apikey", apiKeyName: "key", apiKeyValue: "{{apiKey}}", apiKeyLocation: "query" },
    ],
    [
      "api key in header",
      { type: "apikey", name: "X-Key", in: "header" },
      { type: "apikey", apiKeyName: "X-Key", apiKeyLocation: "header" },
    ],
  ] as const)("sets authorisation: %s", (_name, auth, expected) => {
    expect(only(op("GET", "/a", { auth: auth as Operation["auth"] })).auth).toMatchObject(expected);
  });

  it.each([
    ["none", null, { type: "none", json: DEFAULT_JSON_BODY }],
    ["json", { mode: "json", text: '{"a":1}', fields: null }, { type: "json", json: '{"a":1}' }],
    ["raw", { mode: "raw", text: "<x/>", fields: null }, { type: "raw", raw: "<x/>" }],
    ["urlencoded", { mode: "urlencoded", text: "", fields: [param("a", "1")] }, { type: "urlencoded" }],
    ["form-data", { mode: "form-data", text: "", fields: [param("f", "", true)] }, { type: "form-data" }],
  ] as const)("sets the body: %s", (_name, body, expected) => {
    const node = only(op("POST", "/a", { body: body as Operation["body"] }));
    expect(node.body).toMatchObject(expected);
    const rows = [...node.body.urlencoded, ...node.body.formData].map((r) => [r.key, r.value, r.enabled]);
    expect(rows).toEqual(body?.fields ? body.fields.map((f) => [f.name, f.value, true]) : []);
  });
});

describe("buildEnvironments", () => {
  const servers = (...list: [string, string][]) => list.map(([url, description]) => ({ url, description }));

  it.each([
    ["no servers", null, ["Pets"], [""]],
    [
      "one server, URL only",
      servers(["https://api.example.com:8443/v1", ""]),
      ["Pets · api.example.com:8443"],
      ["https://api.example.com:8443/v1"],
    ],
    [
      "one server with a description",
      servers(["https://a.example.com", "Production"]),
      ["Pets · Production"],
      ["https://a.example.com"],
    ],
    ["a URL that does not parse", servers(["/v1", ""]), ["Pets · /v1"], ["/v1"]],
    ["two empty servers", servers(["", ""], ["", ""]), ["Pets · Server", "Pets · Server"], ["", ""]],
    [
      "seven servers",
      servers(...[0, 1, 2, 3, 4, 5, 6].map((i): [string, string] => [`http://h${i}`, ""])),
      [0, 1, 2, 3, 4].map((i) => `Pets · h${i}`),
      [0, 1, 2, 3, 4].map((i) => `http://h${i}`),
    ],
  ])("%s", (_name, list, names, baseUrls) => {
    const envs = buildEnvironments(spec([], { servers: list }));
    expect(envs.map((e) => e.name)).toEqual(names);
    expect(envs.map((e) => [e.variables[0].key, e.variables[0].value, e.variables[0].secret])).toEqual(
      baseUrls.map((value) => ["baseUrl", value, false]),
    );
    expect(envs.every((e) => e.id.startsWith("env_") && e.variables.every((v) => v.id.startsWith("var_")))).toBe(true);
  });

  it("holds each variable once, in order of first use, with secrets marked", () => {
    const [env] = buildEnvironments(
      spec([
        op("GET", "/pets/{petId}", {
          pathParams: [param("petId", "1", true)],
          auth: { type: "basic", name: "", in: "" },
        }),
        op("GET", "/pets/{petId}/x", {
          pathParams: [param("petId", "2", true)],
          auth: { type: "bearer", name: "", in: "" },
        }),
        op("GET", "/k", { auth: { type: "apikey", name: "k", in: "header" } }),
      ]),
    );
    expect(env.variables.map((v) => [v.key, v.value, v.secret])).toEqual([
      ["baseUrl", "", false],
      ["petId", "1", false],
      ["username", "", false],
      ["password", "", true],
      ["bearerToken", "", true],
      ["apiKey", "", true],
    ]);
  });
});

describe("convertOpenApi", () => {
  it("makes the entry with the bare title, the count and the source", () => {
    const result = convertOpenApi(spec([op("GET", "/a")], { version: "" }), ["Pets"], 1234);
    expect(result.collection.name).toBe("Pets 2");
    expect(result.environments.map((e) => e.name)).toEqual(["Pets"]);
    expect(result.api).toMatchObject({
      name: "Pets",
      version: "—",
      spec: "OpenAPI 3.0.3",
      endpoints: 1,
      collectionId: result.collection.id,
      sourcePath: "/defs/pets.yaml",
      importedAt: 1234,
    });
    expect(result.api.id).toMatch(/^api_/);
  });

  it("finds the entry a repeated import re-syncs", () => {
    const a = convertOpenApi(spec([]), [], 1);
    const apis = [{ ...a.api, collectionId: "col_gone" }, a.api];
    expect(findResyncTarget(apis, [a.collection], "/defs/pets.yaml")).toBe(a.api);
    expect(findResyncTarget(apis, [a.collection], "/defs/other.yaml")).toBeUndefined();
    expect(findResyncTarget(apis, [], "/defs/pets.yaml")).toBeUndefined();
  });

  it("refuses a re-sync result of another kind", () => {
    expect(() => specForResync({ kind: "postman-collection", content: "{}" }, "/defs/pets.yaml")).toThrow(
      "/defs/pets.yaml is no longer an OpenAPI definition",
    );
    const s = spec([]);
    expect(specForResync({ kind: "openapi", openapi: s }, "/x")).toBe(s);
  });
});

describe("re-sync", () => {
  const base = spec(
    [
      op("GET", "/pets", { name: "List pets", tag: "pets" }),
      op("POST", "/pets", { name: "Add pet", tag: "pets" }),
      op("GET", "/orders", { name: "Orders", tag: "store" }),
      op("GET", "/health", { name: "Health" }),
    ],
    { tags: ["pets", "store"] },
  );
  const imported = () => buildCollection(base, []).collection;

  /** Edits the tree by request name. */
  const edit = (nodes: TreeNode[], fn: (node: TreeNode) => TreeNode | TreeNode[] | null): TreeNode[] =>
    nodes.flatMap((node) => {
      const out = fn(node);
      const list = out === null ? [] : Array.isArray(out) ? out : [out];
      return list.map((n) => (n.kind === "folder" ? { ...n, children: edit(n.children, fn) } : n));
    });

  const userRequest = (name: string): RequestNode => ({
    ...requests(imported().children)[0],
    id: `req_${name}`,
    name,
    operationKey: undefined,
  });
  const folder = (id: string, name: string, children: TreeNode[]): FolderNode => ({
    kind: "folder",
    id,
    name,
    children,
  });
  /** The collection with nodes added to one of its top-level folders, at the end or first. */
  const addToFolder = (c: Collection, name: string, nodes: TreeNode[], first = false): Collection => ({
    ...c,
    children: c.children.map((n) =>
      n.kind === "folder" && n.name === name
        ? { ...n, children: first ? [...nodes, ...n.children] : [...n.children, ...nodes] }
        : n,
    ),
  });

  it("puts an edited, moved request back in its folder with the edits", () => {
    const old = imported();
    const listPets = requests(old.children).find((r) => r.name === "List pets")!;
    const moved: Collection = {
      ...old,
      name: "My pets",
      children: edit(old.children, (n) => {
        if (n.kind === "request" && n.name === "List pets") return null;
        if (n.kind === "folder" && n.name === "store")
          return { ...n, children: [...n.children, { ...listPets, name: "Renamed", url: "http://x" }] };
        return n;
      }),
    };
    expect(show(moved.children)).toBe("pets[Add pet*] store[Orders* Renamed*] Health*");
    const merge = mergeResync(moved, buildCollection(base, []).collection);
    expect(show(merge.collection.children)).toBe("pets[Renamed* Add pet*] store[Orders*] Health*");
    expect(requests(merge.collection.children)[0]).toMatchObject({ id: listPets.id, url: "http://x" });
    expect(merge.collection).toMatchObject({ id: old.id, name: "My pets" });
    expect(merge.collection.children[0].id).toBe(old.children[0].id);
    expect([merge.added, merge.removed]).toEqual([0, 0]);
  });

  it.each([
    [
      "an operation removed",
      (c: Collection) => c,
      spec([op("GET", "/pets", { name: "List pets", tag: "pets" }), op("GET", "/health", { name: "Health" })]),
      "pets[List pets*] Health*",
      [0, 2],
    ],
    [
      "an operation added",
      (c: Collection) => c,
      spec([...(base.operations ?? []), op("DELETE", "/pets", { name: "Delete", tag: "pets" })], {
        tags: ["pets", "store"],
      }),
      "pets[List pets* Add pet* Delete*] store[Orders*] Health*",
      [1, 0],
    ],
    [
      "a user request in a generated folder stays after the generated ones",
      (c: Collection) => addToFolder(c, "pets", [userRequest("Mine")], true),
      base,
      "pets[List pets* Add pet* Mine] store[Orders*] Health*",
      [0, 0],
    ],
    [
      "user requests and folders at the top stay, pruned of generated requests",
      (c: Collection) => ({
        ...c,
        children: [
          userRequest("Top"),
          ...c.children,
          folder("fld_u", "Mine", [userRequest("Keep")]),
          folder("fld_e", "Empty", []),
        ],
      }),
      spec([op("GET", "/health", { name: "Health" })]),
      "Health* Top Mine[Keep] Empty[]",
      [0, 3],
    ],
    [
      "a folder no longer in the definition keeps only the user's content",
      (c: Collection) => addToFolder(c, "store", [folder("fld_s", "Sub", [userRequest("Note")])]),
      spec([op("GET", "/pets", { name: "List pets", tag: "pets" })], { tags: ["pets"] }),
      "pets[List pets*] store[Sub[Note]]",
      [0, 3],
    ],
  ])("%s", (_name, change, next, tree, counts) => {
    const merge = mergeResync(change(imported()), buildCollection(next, []).collection);
    expect(show(merge.collection.children)).toBe(tree);
    expect([merge.added, merge.removed]).toEqual(counts);
    expect(merge.removedIds).toHaveLength(counts[1]);
  });

  it("applies a re-sync to the store's slices", () => {
    const collection = imported();
    const orders = requests(collection.children).find((r) => r.name === "Orders")!;
    const entry = convertOpenApi(base, [], 1).api;
    const state = {
      collections: [
        { id: "col_other", name: "Other", children: [] },
        { ...collection, id: entry.collectionId },
      ],
      apis: [{ ...entry, endpoints: 4 }],
      tabs: [makeTab(orders), makeTab(null)],
      expanded: { col_other: true },
    };
    const next = spec([op("GET", "/health", { name: "Health" }), op("GET", "/new", { name: "New" })], {
      title: "Pets v2",
      version: "2",
    });
    const out = applyResync(state, entry.id, next, 99)!;
    expect(out.message).toBe('Re-synced "Pets v2" · 1 added, 3 removed');
    expect(out.collections[0]).toBe(state.collections[0]);
    expect(out.collections[1]).toMatchObject({ id: entry.collectionId, name: "Pets" });
    expect(out.apis[0]).toEqual({ ...entry, name: "Pets v2", version: "2", endpoints: 2, importedAt: 99 });
    expect(out.tabs[0]).toMatchObject({ requestId: null, dirty: true, name: "Orders" });
    expect(out.tabs[1]).toBe(state.tabs[1]);
    expect(out.expanded).toEqual({ col_other: true, [entry.collectionId]: true });

    expect(applyResync(state, entry.id, base, 5)!.message).toBe('Re-synced "Pets" · no changes');
    expect(applyResync(state, "api_gone", base, 5)).toBeUndefined();
  });

  it("brings a deleted collection back under the entry's id", () => {
    const entry = convertOpenApi(base, [], 1).api;
    const out = applyResync({ collections: [], apis: [entry], tabs: [], expanded: {} }, entry.id, base, 2)!;
    expect(out.collections.map((c) => [c.id, c.name])).toEqual([[entry.collectionId, "Pets"]]);
    expect(out.message).toBe('Re-synced "Pets" · 4 added, 0 removed');
  });

  it("survives a record with null lists and missing fields", () => {
    const bare = {
      title: "",
      version: "",
      specVersion: "",
      sourcePath: "",
      servers: null,
      tags: null,
      operations: null,
    } as Spec;
    const result = convertOpenApi(bare, [], 0);
    expect(result.collection.name).toBe("Imported API");
    expect(result.environments).toHaveLength(1);
    expect(result.api.endpoints).toBe(0);
  });
});

describe("webhooks, examples, descriptions and server choices", () => {
  const definition = spec(
    [
      op("GET", "/pets", {
        tag: "pets",
        description: "  All the pets.  ",
        examples: [
          { name: "Two pets", status: 200, contentType: "application/json", body: '[{"id": 12345678901234567890}]' },
          { name: "default Error", status: 0, contentType: "text/plain", body: "boom" },
        ],
      }),
      op("POST", "petAdopted", { key: "POST webhooks/petAdopted", name: "Pet adopted", webhook: true, tag: "events" }),
    ],
    {
      tags: ["pets"],
      servers: [
        {
          url: "https://{{region}}.example.com/{{tier}}",
          description: "",
          variables: [
            { name: "region", default: "us", enum: ["eu", "us"], description: "" },
            { name: "tier", default: "", enum: ["free", "pro"], description: "" },
          ],
        },
        { url: "https://sandbox.example.com", description: "Sandbox" },
      ],
    },
  );

  it("puts webhooks in a Webhooks folder after the tag folders, sent to {{webhookUrl}}", () => {
    const { collection, endpoints } = buildCollection(definition, []);
    expect(show(collection.children)).toBe("pets[GET /pets*] Webhooks[Pet adopted*]");
    expect(endpoints).toBe(2);
    const hook = requests(collection.children)[1];
    expect([hook.method, hook.url, hook.operationKey]).toEqual(["POST", "{{webhookUrl}}", "POST webhooks/petAdopted"]);
  });

  it("keeps the description and the response examples on the request", () => {
    const [list] = requests(buildCollection(definition, []).collection.children);
    expect(list.description).toBe("All the pets.");
    expect(list.examples?.map((e) => [e.name, e.status, e.statusText, e.contentType, e.body])).toEqual([
      ["Two pets", 200, "OK", "application/json", '[{"id": 12345678901234567890}]'],
      ["default Error", 0, "", "text/plain", "boom"],
    ]);
  });

  it("gives a server with a choice one environment per value, the default first", () => {
    const environments = buildEnvironments(definition);
    const summary = environments.map((environment) => [
      environment.name,
      Object.fromEntries(environment.variables.map((variable) => [variable.key, variable.value])),
    ]);
    expect(summary).toEqual([
      ["Pets · us.example.com", { baseUrl: "https://us.example.com/free", region: "us", tier: "free", webhookUrl: "" }],
      ["Pets · eu.example.com", { baseUrl: "https://eu.example.com/free", region: "eu", tier: "free", webhookUrl: "" }],
      ["Pets · Sandbox", { baseUrl: "https://sandbox.example.com", webhookUrl: "" }],
    ]);
  });
});
