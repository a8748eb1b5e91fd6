import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetStore, useStore } from "../store/store";
import type { ImportResult, Operation, Spec } from "./openapi";

type Answer = ImportResult | null | (() => never);

/** The bound object as the desktop shell publishes it, answering from a script. */
function standIn(answers: { ImportFile?: Answer; ImportFileAt?: Answer; ImportFolder?: Answer }) {
  const calls: { method: string; args: unknown[] }[] = [];
  const method =
    (name: "ImportFile" | "ImportFileAt" | "ImportFolder") =>
    async (...args: unknown[]) => {
      calls.push({ method: name, args });
      const answer = answers[name];
      if (typeof answer === "function") return answer();
      return answer === undefined ? null : structuredClone(answer);
    };
  (globalThis as { vantory?: unknown }).vantory = {
    App: {
      ImportFile: method("ImportFile"),
      ImportFileAt: method("ImportFileAt"),
      ImportFolder: method("ImportFolder"),
    },
  };
  return calls;
}

function operation(key: string, tag = "pets"): Operation {
  const [method, path] = key.split(" ");
  return {
    key,
    method,
    path,
    name: key,
    tag,
    description: "",
    deprecated: false,
    query: null,
    headers: null,
    pathParams: null,
    body: null,
    auth: null,
  };
}

function openApi(keys: string[], extra: Partial<Spec> = {}): ImportResult {
  const spec: Spec = {
    title: "Pets",
    version: "1.0",
    specVersion: "OpenAPI 3.0.3",
    sourcePath: "/defs/pets.yaml",
    servers: [
      { url: "https://a.example", description: "Prod" },
      { url: "https://b.example", description: "" },
    ],
    tags: null,
    operations: keys.map((key) => operation(key)),
    ...extra,
  };
  return { kind: "openapi", path: spec.sourcePath, content: "", openapi: spec };
}

const postmanCollection = JSON.stringify({
  info: {
    name: "Shop",
    _postman_id: "x",
    schema: "https://schema.getpostman.com/json/collection/v2.1.0/collection.json",
  },
  item: [
    { name: "List", request: { method: "GET", url: "{{host}}/items" } },
    { name: "Trace", request: { method: "TRACE", url: "{{host}}" } },
  ],
  variable: [{ key: "host", value: "https://shop.example" }],
});

const postmanEnvironment = JSON.stringify({
  name: "Staging",
  _postman_variable_scope: "environment",
  values: [
    { key: "token", value: "t", type: "secret" },
    { key: "off", value: "x", enabled: false },
    { key: "host", value: "h" },
  ],
});

const V1_MESSAGE = "Postman collection format v1 is not supported; export the collection as v2.1";

const state = () => useStore.getState();
const messages = () => state().toasts.map((toast) => [toast.tone, toast.message]);

beforeEach(() => resetStore());
afterEach(() => {
  delete (globalThis as { vantory?: unknown }).vantory;
  resetStore();
});

describe("importFile", () => {
  it("adds an OpenAPI definition as a collection, one environment per server and an entry", async () => {
    standIn({ ImportFile: openApi(["GET /pets", "POST /pets"]) });
    await state().importFile();
    const [collection] = state().collections;
    expect(collection.name).toBe("Pets");
    expect(state().environments.map((env) => env.name)).toEqual(["Pets · Prod", "Pets · b.example"]);
    expect(state().activeEnvironmentId).toBe(state().environments[0].id);
    expect(state().apis).toMatchObject([
      {
        name: "Pets",
        version: "1.0",
        spec: "OpenAPI 3.0.3",
        endpoints: 2,
        collectionId: collection.id,
        sourcePath: "/defs/pets.yaml",
      },
    ]);
    expect(state().expanded[collection.id]).toBe(true);
    expect(state().revealNodeId).toBe(collection.id);
    expect(state().sidebarView).toBe("collections");
    expect(state().importing).toBe(false);
    expect(messages()).toEqual([["success", 'Imported "Pets" · 2 requests']]);
  });

  it.each([
    [0, 'Imported "Pets" · 0 requests'],
    [1, 'Imported "Pets" · 1 request'],
  ])("counts %i generated requests in the message", async (count, message) => {
    standIn({ ImportFile: openApi(["GET /pets", "GET /pets/{id}"].slice(0, count), { servers: null }) });
    await state().importFile();
    expect(messages()).toEqual([["success", message]]);
    // No servers: one environment with the bare title.
    expect(state().environments.map((env) => env.name)).toEqual(["Pets"]);
  });

  it("imports a Postman collection with its variables in the collection and reports skipped items", async () => {
    standIn({
      ImportFile: { kind: "postman-collection", path: "/x/shop.json", content: postmanCollection, openapi: null },
    });
    state().addEnvironment();
    await state().importFile();
    const [collection] = state().collections;
    expect(collection.name).toBe("Shop");
    expect(collection.variables?.length).toBeGreaterThan(0);
    expect(state().environments.map((env) => env.name)).not.toContain("Shop variables");
    expect(state().revealNodeId).toBe(collection.id);
    expect(state().expanded[collection.id]).toBe(true);
    expect(messages().at(-1)).toEqual([
      "info",
      'Imported "Shop" · 1 requests · skipped: Trace: unsupported method TRACE',
    ]);
  });

  it("imports a Postman environment, makes it active and shows the environments", async () => {
    standIn({
      ImportFile: { kind: "postman-environment", path: "/x/env.json", content: postmanEnvironment, openapi: null },
    });
    await state().importFile();
    const [environment] = state().environments;
    expect(environment.name).toBe("Staging");
    expect(environment.variables.map((v) => [v.key, v.secret])).toEqual([
      ["token", true],
      ["host", false],
    ]);
    expect(state().activeEnvironmentId).toBe(environment.id);
    expect(state().sidebarView).toBe("environments");
    expect(messages()).toEqual([["success", 'Imported environment "Staging" · 2 variables']]);
  });

  it.each<[string, Answer, string]>([
    [
      "a refused Postman v1 file",
      () => {
        throw new Error(V1_MESSAGE);
      },
      V1_MESSAGE,
    ],
    [
      "a rejection with a bare text",
      () => {
        throw "read pets.yaml: no such file";
      },
      "read pets.yaml: no such file",
    ],
    ["Postman text that is not JSON", { kind: "postman-collection", path: "/x", content: "{nope", openapi: null }, ""],
  ])("shows %s as an error and adds nothing", async (_, answer, message) => {
    standIn({ ImportFile: answer });
    await state().importFile();
    expect(state().collections).toEqual([]);
    expect(state().environments).toEqual([]);
    expect(state().importing).toBe(false);
    expect(state().toasts).toHaveLength(1);
    expect(state().toasts[0].tone).toBe("error");
    if (message !== "") expect(state().toasts[0].message).toBe(message);
  });

  it("changes nothing and says nothing when the dialog is cancelled", async () => {
    standIn({ ImportFile: null });
    const before = state();
    await state().importFile();
    expect(state().collections).toBe(before.collections);
    expect(state().environments).toBe(before.environments);
    expect(state().toasts).toEqual([]);
    expect(state().importing).toBe(false);
  });

  it("says the import needs the desktop app when there is no backend", async () => {
    await state().importFile();
    expect(messages()).toEqual([["error", "Importing files is only available in the desktop app."]]);
    expect(state().importing).toBe(false);
  });

  it("does nothing on a view-only workspace beyond the notice", async () => {
    const calls = standIn({ ImportFile: openApi(["GET /pets"]) });
    useStore.setState({ activeWorkspace: { ...state().activeWorkspace, name: "Team", role: "viewer" } });
    await state().importFile();
    expect(calls).toEqual([]);
    expect(messages()).toEqual([["info", 'You have view-only access to "Team"']]);
  });

  it("re-syncs instead of importing a definition whose file is already in the workspace", async () => {
    const calls = standIn({
      ImportFile: openApi(["GET /pets"]),
      ImportFileAt: openApi(["GET /pets", "DELETE /pets/{id}"]),
    });
    await state().importFile();
    await state().importFile();
    expect(state().collections).toHaveLength(1);
    expect(state().apis).toHaveLength(1);
    expect(state().apis[0].endpoints).toBe(2);
    expect(calls.at(-1)).toEqual({ method: "ImportFileAt", args: ["/defs/pets.yaml"] });
    expect(messages().at(-1)).toEqual(["success", 'Re-synced "Pets" · 1 added, 0 removed']);
  });
});

describe("importFolder", () => {
  it("adds the Bruno collection of the chosen folder", async () => {
    const content = JSON.stringify({
      name: "shop",
      files: [
        {
          path: "list.bru",
          text: "meta {\n  name: List\n  type: http\n  seq: 1\n}\n\nget {\n  url: http://a/users\n}\n",
        },
      ],
    });
    const calls = standIn({ ImportFolder: { kind: "bruno", path: "/x/shop", content, openapi: null } });
    await state().importFolder();
    expect(calls.map((c) => c.method)).toEqual(["ImportFolder"]);
    const added = state().collections[state().collections.length - 1];
    expect(added.name).toBe("shop");
    expect(added.children.map((node) => node.name)).toEqual(["List"]);
  });

  it("says the folder import needs the desktop app when there is no backend", async () => {
    await state().importFolder();
    expect(messages()).toEqual([["error", "Importing files is only available in the desktop app."]]);
  });
});

describe("resyncApi", () => {
  async function imported(keys: string[]) {
    standIn({ ImportFile: openApi(keys) });
    await state().importFile();
    return state().apis[0];
  }

  it("keeps edits, removes vanished operations and detaches their open tabs", async () => {
    const entry = await imported(["GET /pets", "DELETE /pets/{id}"]);
    const folder = state().collections[0].children[0] as { children: { id: string; name: string }[] };
    const [kept, gone] = folder.children;
    state().openRequest(gone.id);
    const goneTab = state().activeTabId;
    standIn({ ImportFileAt: openApi(["GET /pets", "PUT /pets/{id}"], { title: "Pets v2", version: "" }) });
    await state().resyncApi(entry.id);

    const ids = (state().collections[0].children[0] as { children: { id: string }[] }).children.map((node) => node.id);
    expect(ids[0]).toBe(kept.id);
    expect(ids).not.toContain(gone.id);
    expect(state().tabs.find((tab) => tab.id === goneTab)).toMatchObject({ requestId: null, dirty: true });
    expect(state().apis[0]).toMatchObject({
      id: entry.id,
      name: "Pets v2",
      version: "—",
      endpoints: 2,
      collectionId: entry.collectionId,
    });
    expect(messages().at(-1)).toEqual(["success", 'Re-synced "Pets v2" · 1 added, 1 removed']);
    expect(state().importing).toBe(false);
  });

  it("says no changes when the definition is the same", async () => {
    const entry = await imported(["GET /pets"]);
    standIn({ ImportFileAt: openApi(["GET /pets"]) });
    await state().resyncApi(entry.id);
    expect(messages().at(-1)).toEqual(["success", 'Re-synced "Pets" · no changes']);
  });

  it("fails without changes when the file now holds another kind", async () => {
    const entry = await imported(["GET /pets"]);
    const before = state();
    standIn({
      ImportFileAt: { kind: "postman-collection", path: "/defs/pets.yaml", content: postmanCollection, openapi: null },
    });
    await state().resyncApi(entry.id);
    expect(state().collections).toBe(before.collections);
    expect(state().apis).toBe(before.apis);
    expect(messages().at(-1)).toEqual(["error", "/defs/pets.yaml is no longer an OpenAPI definition"]);
    expect(state().importing).toBe(false);
  });

  it("ignores unknown ids and calls made while an import runs", async () => {
    const entry = await imported(["GET /pets"]);
    const calls = standIn({ ImportFileAt: openApi(["GET /pets"]) });
    await state().resyncApi("api_missing");
    useStore.setState({ importing: true });
    await state().resyncApi(entry.id);
    await state().importFile();
    expect(calls).toEqual([]);
  });
});
