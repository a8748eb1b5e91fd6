import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, test } from "vitest";
import { makeSavedExample } from "../examples/examples";
import { convertOpenApi, type Spec } from "../importers/openapi";
import { defaultAuth, defaultBody, makeKeyValue, makeRequestDraft } from "../request/model";
import type { Collection, RequestNode, TreeNode } from "../tree/tree";
import { exportOpenApi, splitTarget } from "./openapi";

const request = (name: string, fields: Partial<RequestNode>): RequestNode => ({
  kind: "request",
  id: name,
  name,
  ...makeRequestDraft(fields),
  ...fields,
});

const collection: Collection = {
  id: "c",
  name: "Shop",
  description: "The shop",
  children: [
    {
      kind: "folder",
      id: "f",
      name: "Users",
      children: [
        request("List users", {
          url: "{{baseUrl}}/users",
          params: [makeKeyValue("page", "2", "Page number")],
          headers: [makeKeyValue("X-Trace", "t")],
          auth: { ...defaultAuth(), type: "bearer", bearerToken: "{{token}}" },
          examples: [
            makeSavedExample({
              name: "Two users",
              status: 200,
              contentType: "application/json",
              body: '[{"id": 1}, {"id": 2}]',
            }),
          ],
        }),
        request("Get user", { url: "{{baseUrl}}/users/:id" }),
        request("Create user", {
          method: "POST",
          url: "{{baseUrl}}/users",
          body: { ...defaultBody(), type: "json", json: '{"name": "Ann"}' },
          auth: { ...defaultAuth(), type: "apikey", apiKeyName: "X-Key", apiKeyLocation: "header" },
        }),
        request("Same again", { method: "POST", url: "{{baseUrl}}/users/" }),
      ],
    },
    request("Health", { url: "https://status.example.com/health" }),
  ],
};

describe("OpenAPI export", () => {
  test.each([
    ["{{baseUrl}}/users/{{id}}/posts", "{baseUrl}", "/users/{id}/posts", ["id"]],
    ["https://api.example.com/v1/:item?x=1", "https://api.example.com", "/v1/{item}", ["item"]],
    ["/relative", "", "/relative", []],
  ])("%s", (url, server, path, params) => {
    expect(splitTarget(url)).toEqual({ server, path, pathParams: params });
  });

  test("paths, servers, parameters, bodies, examples, tags and security", () => {
    const environment = {
      id: "e",
      name: "Prod",
      variables: [{ id: "v", key: "baseUrl", value: "https://api.example.com", secret: false }],
    };
    const { text, skipped } = exportOpenApi(collection, environment);
    const doc = JSON.parse(text);
    expect(doc.openapi).toBe("3.1.0");
    expect(doc.info).toEqual({ title: "Shop", version: "1.0.0", description: "The shop" });
    expect(doc.servers).toEqual([{ url: "{baseUrl}", variables: { baseUrl: { default: "https://api.example.com" } } }]);
    expect(Object.keys(doc.paths)).toEqual(["/users", "/users/{id}", "/users/", "/health"]);
    const list = doc.paths["/users"].get;
    expect(list.tags).toEqual(["Users"]);
    expect(list.parameters.map((p: { name: string; in: string }) => `${p.in}:${p.name}`)).toEqual([
      "query:page",
      "header:X-Trace",
    ]);
    expect(list.security).toEqual([{ bearerAuth: [] }]);
    expect(list.responses["200"].content["application/json"].examples["Two users"].value).toEqual([
      { id: 1 },
      { id: 2 },
    ]);
    expect(doc.paths["/users"].post.requestBody.content["application/json"].example).toEqual({ name: "Ann" });
    expect(doc.paths["/users/{id}"].get.parameters).toEqual([
      { name: "id", in: "path", required: true, schema: { type: "string" } },
    ]);
    expect(doc.paths["/health"].get.servers).toEqual([{ url: "https://status.example.com" }]);
    expect(doc.components.securitySchemes).toEqual({
      bearerAuth: { type: "http", scheme: "bearer" },
      "apiKey_header_X-Key": { type: "apiKey", name: "X-Key", in: "header" },
    });
    expect(skipped).toEqual([]);
  });

  // The backend's own import of the export, through the method table: the same requests come back.
  const call = resolve(__dirname, "../../../build/vantory-call");
  test.skipIf(!existsSync(call))("the importer reads the export back", () => {
    const dir = mkdtempSync(join(tmpdir(), "vantory-openapi-export-"));
    try {
      const file = join(dir, "shop.json");
      writeFileSync(file, exportOpenApi(collection).text);
      const line = JSON.stringify({ id: 1, method: "ImportFileAt", args: [file] });
      const answer = JSON.parse(execFileSync(call, { input: `${line}\n`, encoding: "utf8" }).trim());
      expect(answer.error).toBeUndefined();
      const spec = answer.result.openapi as Spec;
      expect(spec.specVersion).toBe("OpenAPI 3.1.0");
      const back = convertOpenApi(spec, [], 0).collection;
      const requests = (nodes: readonly TreeNode[]): RequestNode[] =>
        nodes.flatMap((n) => (n.kind === "folder" ? requests(n.children) : [n]));
      const brief = (n: RequestNode) => [n.name, n.method, n.url, n.auth.type, n.body.type, (n.examples ?? []).length];
      expect(requests(back.children).map(brief)).toEqual([
        ["List users", "GET", "{{baseUrl}}/users", "bearer", "none", 1],
        ["Create user", "POST", "{{baseUrl}}/users", "apikey", "json", 0],
        ["Same again", "POST", "{{baseUrl}}/users/", "none", "none", 0],
        ["Get user", "GET", "{{baseUrl}}/users/{{id}}", "none", "none", 0],
        ["Health", "GET", "{{baseUrl}}/health", "none", "none", 0],
      ]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
