import fc from "fast-check";
import { Collection as PostmanCollection, type Item } from "postman-collection";
import { describe, expect, test } from "vitest";
import { makeSavedExample } from "../examples/examples";
import { convertPostmanCollection, convertPostmanEnvironment } from "../importers/postman";
import {
  defaultAuth,
  defaultBody,
  makeKeyValue,
  makeRequestDraft,
  type KeyValueRow,
  type RequestDraft,
} from "../request/model";
import type { Collection, RequestNode, TreeNode } from "../tree/tree";
import { normalizeDraft } from "../request/url";
import { exportPostmanCollection, exportPostmanEnvironment, postmanUrl } from "./postman";

/** What a request means, without ids: what a round trip must keep. */
function meaning(node: RequestNode) {
  const rows = (list: readonly KeyValueRow[]) => list.map((r) => [r.key, r.value, r.description, r.enabled]);
  const { body, auth } = node;
  return {
    name: node.name,
    method: node.method,
    // The query is the rows' (compared below); the importer writes it into the URL as well.
    url: node.url.replace(/\?[^#]*/, ""),
    params: rows(node.params),
    headers: rows(node.headers),
    auth:
      auth.type === "none"
        ? "none"
        : auth.type === "bearer"
          ? ["bearer", auth.bearerToken]
          : auth.type === "basic"
            ? ["basic", auth.basicUsername, auth.basicPassword]
            : ["apikey", auth.apiKeyName, auth.apiKeyValue, auth.apiKeyLocation],
    body:
      body.type === "json"
        ? ["json", body.json]
        : body.type === "raw"
          ? ["raw", body.raw]
          : body.type === "urlencoded"
            ? ["urlencoded", rows(body.urlencoded)]
            : body.type === "form-data"
              ? ["form-data", rows(body.formData)]
              : "none",
    scripts: [node.preRequestScript, node.tests],
    description: node.description ?? "",
    examples: (node.examples ?? []).map((e) => [e.name, e.status, e.body]),
  };
}

function decoded(text: string): string {
  return text.replace(/%[0-9A-Fa-f]{2}/g, (escape) => String.fromCharCode(parseInt(escape.slice(1), 16)));
}

function requests(nodes: readonly TreeNode[]): RequestNode[] {
  return nodes.flatMap((node) => (node.kind === "folder" ? requests(node.children) : [node]));
}

// ---- arbitraries: requests as people write them ----------------------------

const word = fc.stringMatching(/^[A-Za-z][A-Za-z0-9_-]{0,8}$/);
const value = fc.oneof(
  fc.string({ maxLength: 12 }),
  word.map((w) => `{{${w}}}`),
);
const row = fc
  .record({ key: word, value, description: fc.oneof(fc.constant(""), word), enabled: fc.boolean() })
  .map((r) => makeKeyValue(r.key, r.value, r.description, r.enabled));
const url = fc.oneof(
  fc
    .tuple(word, fc.array(word, { maxLength: 3 }))
    .map(([host, path]) => `https://${host}.example.com/${path.join("/")}`),
  fc.array(word, { maxLength: 3 }).map((path) => `{{baseUrl}}/${path.join("/")}`),
  fc.tuple(word, fc.integer({ min: 1, max: 65535 })).map(([host, port]) => `http://${host}:${port}/x`),
);
const auth = fc.oneof(
  fc.constant(defaultAuth()),
  value.map((token) => ({ ...defaultAuth(), type: "bearer" as const, bearerToken: token })),
  fc
    .tuple(value, value)
    .map(([u, p]) => ({ ...defaultAuth(), type: "basic" as const, basicUsername: u, basicPassword: p })),
  fc.tuple(word, value, fc.constantFrom("header" as const, "query" as const)).map(([name, v, where]) => ({
    ...defaultAuth(),
    type: "apikey" as const,
    apiKeyName: name,
    apiKeyValue: v,
    apiKeyLocation: where,
  })),
);
const body = fc.oneof(
  fc.constant(defaultBody()),
  fc.jsonValue().map((v) => ({ ...defaultBody(), type: "json" as const, json: JSON.stringify(v, null, 2) ?? "null" })),
  // Text that starts like JSON reads back as JSON in Postman's format.
  fc
    .string({ minLength: 1 })
    .filter((t) => !/^\s*[{[]/.test(t))
    .map((raw) => ({ ...defaultBody(), type: "raw" as const, raw })),
  fc.array(row, { maxLength: 3 }).map((rows) => ({ ...defaultBody(), type: "urlencoded" as const, urlencoded: rows })),
  fc.array(row, { maxLength: 3 }).map((rows) => ({ ...defaultBody(), type: "form-data" as const, formData: rows })),
);
const script = fc.oneof(
  fc.constant(""),
  fc.array(word, { minLength: 1, maxLength: 3 }).map((lines) => lines.join("\n")),
);
const method = fc.constantFrom("GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS") as fc.Arbitrary<
  RequestDraft["method"]
>;
const request: fc.Arbitrary<RequestNode> = fc
  .record({
    name: word,
    method,
    url,
    params: fc.array(row, { maxLength: 3 }),
    headers: fc.array(row, { maxLength: 3 }),
    auth,
    body,
    pre: script,
    tests: script,
    description: fc.oneof(fc.constant(""), word),
    example: fc.option(fc.tuple(word, fc.integer({ min: 100, max: 599 }), fc.string())),
  })
  .map((r) => {
    const node: RequestNode = {
      kind: "request",
      id: "req_x",
      name: r.name,
      ...makeRequestDraft({
        method: r.method,
        url: r.url,
        params: r.params,
        headers: r.headers,
        auth: r.auth,
        body: r.body,
        preRequestScript: r.pre,
        tests: r.tests,
      }),
    };
    if (r.description !== "") node.description = r.description;
    if (r.example) node.examples = [makeSavedExample({ name: r.example[0], status: r.example[1], body: r.example[2] })];
    return node;
  });
const tree: fc.Arbitrary<TreeNode[]> = fc.array(
  fc.oneof(
    request,
    fc
      .record({ name: word, children: fc.array(request, { maxLength: 3 }) })
      .map((f) => ({ kind: "folder" as const, id: "fld_x", ...f })),
  ),
  { maxLength: 4 },
);

describe("Postman export", () => {
  test("export, then import, gives the same requests in the same tree", () => {
    fc.assert(
      fc.property(tree, (children) => {
        const collection: Collection = { id: "col_x", name: "Round trip", children };
        const back = convertPostmanCollection(exportPostmanCollection(collection), [], []);
        expect(back.skipped).toEqual([]);
        expect(requests(back.collection.children).map(meaning)).toEqual(requests(children).map(meaning));
        const shape = (nodes: readonly TreeNode[]): unknown[] =>
          nodes.map((n) => (n.kind === "folder" ? [n.name, shape(n.children)] : n.name));
        expect(shape(back.collection.children)).toEqual(shape(children));
      }),
      { numRuns: 150 },
    );
  });

  test("Postman's own library reads the export with the same counts and URLs", () => {
    fc.assert(
      fc.property(tree, (children) => {
        const collection: Collection = { id: "col_x", name: "Library", children };
        const read = new PostmanCollection(JSON.parse(exportPostmanCollection(collection)));
        const items: Item[] = [];
        read.forEachItem((item) => items.push(item));
        const ours = requests(children);
        expect(items.length).toBe(ours.length);
        items.forEach((item, index) => {
          expect(item.request.method).toBe(ours[index].method);
          const enabled = ours[index].params.filter((p) => p.enabled && p.key !== "");
          // The library percent-encodes some characters on the way out; the text is the same.
          const query = item.request.url.getPathWithQuery().split("?").slice(1).join("?");
          expect(decoded(query)).toBe(decoded(enabled.map((p) => `${p.key}=${p.value}`).join("&")));
        });
        const folders = (nodes: readonly TreeNode[]): number =>
          nodes.reduce((n, node) => n + (node.kind === "folder" ? 1 + folders(node.children) : 0), 0);
        let theirs = 0;
        read.forEachItemGroup(() => (theirs += 1));
        expect(theirs).toBe(folders(children));
      }),
      { numRuns: 100 },
    );
  });

  test.each([
    [
      "https://api.example.com:8443/v1/users",
      { protocol: "https", host: ["api", "example", "com"], port: "8443", path: ["v1", "users"] },
    ],
    ["{{baseUrl}}/users/{{id}}", { host: ["{{baseUrl}}"], path: ["users", "{{id}}"] }],
    ["http://h", { protocol: "http", host: ["h"] }],
  ])("URL object of %s", (text, parts) => {
    expect(postmanUrl(text, [])).toEqual({ raw: text, ...parts });
  });

  test("a URL that carries its query rows writes the query once", () => {
    const draft = normalizeDraft(makeRequestDraft({ url: "{{base}}/items?limit=10#top" }));
    expect(postmanUrl(draft.url, draft.params)).toEqual({
      raw: "{{base}}/items?limit=10#top",
      host: ["{{base}}"],
      path: ["items"],
      query: [{ key: "limit", value: "10" }],
      hash: "top",
    });
  });

  test("an environment round-trips, secrets included", () => {
    const environment = {
      id: "env_x",
      name: "Staging",
      variables: [
        { id: "v1", key: "baseUrl", value: "https://s", secret: false },
        { id: "v2", key: "token", value: "t", secret: true },
      ],
    };
    const back = convertPostmanEnvironment(exportPostmanEnvironment(environment), []);
    expect([back.name, back.variables.map((v) => [v.key, v.value, v.secret])]).toEqual([
      "Staging",
      [
        ["baseUrl", "https://s", false],
        ["token", "t", true],
      ],
    ]);
  });
});
