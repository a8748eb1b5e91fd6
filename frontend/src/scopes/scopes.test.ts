// Scope resolution and script order, through the runner with the real sandbox
// in-process and a stand-in sender that records what would go on the wire.

import { describe, expect, it } from "vitest";
import type { HttpRequest } from "../bridge/backend";
import { defaultAuth, makeKeyValue, makeRequestDraft, type RequestAuth, type RequestDraft } from "../request/model";
import { runCollection, type RunOptions } from "../runner/run";
import { executeScript } from "../script/sandbox";
import { applyCollectionVariableChanges } from "../store/logic/scopes";
import type { Collection, FolderNode, RequestNode } from "../tree/tree";
import type { ScopeFields } from "./model";
import { effectiveAuth, effectiveHeaders, resolvedMap, scopeChain, scriptChain } from "./resolve";

let ids = 0;
const request = (name: string, fields: Partial<RequestDraft> = {}): RequestNode => ({
  kind: "request",
  id: `req_${++ids}`,
  name,
  ...makeRequestDraft({ url: `http://api/${name}`, ...fields }),
});
const folder = (name: string, children: FolderNode["children"], scope: ScopeFields = {}): FolderNode => ({
  kind: "folder",
  id: `fld_${name}`,
  name,
  children,
  ...scope,
});
const collection = (children: Collection["children"], scope: ScopeFields = {}): Collection => ({
  id: "col_1",
  name: "Shop",
  children,
  ...scope,
});
const vars = (values: Record<string, string>) => Object.entries(values).map(([k, v]) => makeKeyValue(k, v));
const auth = (fields: Partial<RequestAuth>): RequestAuth => ({ ...defaultAuth(), ...fields });

async function send(target: Collection, options: Partial<RunOptions> = {}) {
  const sent: HttpRequest[] = [];
  const result = await runCollection(
    { target, ...options },
    {
      sender: async (req) => {
        sent.push(req);
        return {
          status: 200,
          statusText: "OK",
          headers: [],
          cookies: null,
          body: "{}",
          bodyEncoding: "text",
          contentType: "application/json",
          timeMs: 1,
          sizeBytes: 2,
          truncated: false,
        };
      },
      cancel: () => {},
      runScript: (input) => executeScript(input),
    },
  );
  return { sent, result };
}

describe("variables resolve request → folders → collection → environment → globals", () => {
  // The same name in several scopes; the URL shows which one won.
  it.each([
    ["globals alone", {}, {}, {}, { globals: { v: "g" } }, "g"],
    ["environment over globals", {}, {}, {}, { globals: { v: "g" }, environment: { v: "e" } }, "e"],
    ["collection over environment", { v: "c" }, {}, {}, { environment: { v: "e" } }, "c"],
    ["outer folder over collection", { v: "c" }, { v: "outer" }, {}, {}, "outer"],
    ["inner folder over outer folder", { v: "c" }, { v: "outer" }, { v: "inner" }, {}, "inner"],
    ["data row over folders", {}, {}, { v: "inner" }, { data: [{ v: "d" }] }, "d"],
  ])("%s", async (_, col, outer, inner, options: Partial<RunOptions>, expected) => {
    const target = collection(
      [
        folder("Outer", [folder("Inner", [request("x", { url: "http://api/{{v}}" })], { variables: vars(inner) })], {
          variables: vars(outer),
        }),
      ],
      {
        variables: vars(col),
      },
    );
    const { sent } = await send(target, options);
    expect(sent.map((r) => r.url)).toEqual([`http://api/${expected}`]);
  });

  it("gives scripts the same order, and pm.variables.set wins over all", async () => {
    const target = collection(
      [
        folder(
          "F",
          [
            request("x", {
              url: "http://api/{{v}}",
              preRequestScript:
                "pm.environment.set('seen', pm.variables.get('v')); pm.variables.set('v', pm.variables.get('v') + '-local')",
            }),
          ],
          { variables: vars({ v: "f" }) },
        ),
      ],
      { variables: vars({ v: "c" }) },
    );
    const { sent, result } = await send(target, { environment: { v: "e" } });
    expect(result.environment.seen).toBe("f");
    expect(sent[0].url).toBe("http://api/f-local");
  });

  it("keeps the same map for the window's single send", () => {
    expect(
      resolvedMap({ globals: { a: "g", b: "g" }, environment: { b: "e", c: "e" }, collection: { c: "c" } }),
    ).toEqual({
      a: "g",
      b: "e",
      c: "c",
    });
  });
});

describe("scripts run collection → folder → request", () => {
  const log = (who: string) => `pm.globals.set('order', (pm.globals.get('order') || '') + '${who};')`;
  it.each([
    ["pre-request", "preRequestScript" as const],
    ["tests", "tests" as const],
  ])("%s", async (_, field) => {
    const target = collection(
      [
        folder("Outer", [folder("Inner", [request("x", { [field]: log("request") })], { [field]: log("inner") })], {
          [field]: log("outer"),
        }),
      ],
      { [field]: log("collection") },
    );
    const { result } = await send(target);
    expect(result.globals.order).toBe("collection;outer;inner;request;");
  });

  it("stops a phase at the first error and reports it", async () => {
    const target = collection([request("x", { preRequestScript: log("request") })], {
      preRequestScript: "throw new Error('nope')",
    });
    const { sent, result } = await send(target);
    expect(sent).toEqual([]);
    expect(result.executions[0].error).toContain("nope");
    expect(result.globals.order).toBeUndefined();
  });

  it("lists the chain in order, blank scripts left out", () => {
    const c = collection([folder("F", [request("x", { tests: "t" })], { tests: " " })], { tests: "c" });
    const chain = scopeChain([c], (c.children[0] as FolderNode).children[0].id);
    expect(scriptChain(chain, { preRequestScript: "", tests: "t" }, "tests").map((s) => s.source)).toEqual([
      "Collection Shop",
      "Request",
    ]);
  });
});

describe("pm.collectionVariables", () => {
  it("changes the collection's variables and carries them to the next request", async () => {
    const target = collection(
      [
        request("a", { tests: "pm.collectionVariables.set('token', 'fresh')" }),
        request("b", { url: "http://api/{{token}}" }),
      ],
      { variables: vars({ token: "old" }) },
    );
    const { sent, result } = await send(target);
    expect(sent.map((r) => r.url)).toEqual(["http://api/a", "http://api/fresh"]);
    expect(result.collectionVariablesById).toEqual({ col_1: { token: "fresh" } });
  });

  it("is stored in the collection's rows, existing rows keeping their id", () => {
    const c = collection([], { variables: [{ ...makeKeyValue("token", "old"), id: "kv_1" }] });
    const outcome = applyCollectionVariableChanges(
      { collections: [c] },
      "col_1",
      { token: "new", extra: "x" },
      [],
      () => "kv_2",
    );
    expect(outcome.patch?.collections?.[0].variables?.map((r) => [r.id, r.key, r.value])).toEqual([
      ["kv_1", "token", "new"],
      ["kv_2", "extra", "x"],
    ]);
  });
});

describe("Inherit from parent", () => {
  const bearer = auth({ type: "bearer", bearerToken: "T" });
  const basic = auth({ type: "basic", basicUsername: "u", basicPassword: "p" });
  it.each([
    ["nothing above: no auth", undefined, undefined, "inherit", undefined],
    ["the collection's", bearer, undefined, "inherit", "Bearer T"],
    ["the nearest folder's over the collection's", bearer, basic, "inherit", "Basic dTpw"],
    ["a folder that inherits passes the collection's on", bearer, auth({ type: "inherit" }), "inherit", "Bearer T"],
    ["a folder with none stops it", bearer, auth({ type: "none" }), "inherit", undefined],
    ["the request's own wins", bearer, undefined, "basic", "Basic dTpw"],
  ])("%s", async (_, collectionAuth, folderAuth, own, expected) => {
    const requestAuth = own === "basic" ? basic : auth({ type: "inherit" });
    const target = collection(
      [folder("F", [request("x", { auth: requestAuth })], folderAuth ? { auth: folderAuth } : {})],
      collectionAuth ? { auth: collectionAuth } : {},
    );
    const { sent } = await send(target);
    expect(sent[0].headers.find((h) => h.key === "Authorization")?.value).toBe(expected);
  });

  it("treats a folder without its own authorization as inheriting", () => {
    const chain = [
      { id: "c", name: "C", kind: "collection" as const, fields: { auth: auth({ type: "apikey", apiKeyValue: "k" }) } },
      { id: "f", name: "F", kind: "folder" as const, fields: {} },
    ];
    expect(effectiveAuth(auth({ type: "inherit" }), chain).apiKeyValue).toBe("k");
  });
});

describe("headers of the levels above", () => {
  it.each([
    ["added", [["X-A", "c"]], [], [["X-A", "c"]]],
    ["replaced by a nearer level, any case", [["X-A", "c"]], [["x-a", "r"]], [["x-a", "r"]]],
    ["kept when the request's is disabled", [["X-A", "c"]], [["X-A", "r", false]], [["X-A", "c"]]],
  ] as const)("%s", (_, above, own, expected) => {
    const rows = (list: readonly (readonly [string, string, boolean?])[]) =>
      list.map(([k, v, on]) => makeKeyValue(k, v, "", on ?? true));
    const chain = [{ id: "c", name: "C", kind: "collection" as const, fields: { headers: rows(above) } }];
    const result = effectiveHeaders(rows(own), chain).filter((row) => row.enabled);
    expect(result.map((row) => [row.key, row.value])).toEqual(expected.map(([k, v]) => [k, v]));
  });
});
