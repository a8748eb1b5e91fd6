import { describe, expect, it } from "vitest";
import { makeRequestDraft } from "../request/model";
import {
  baseSnapshotKey,
  emptyWorkspace,
  parseWorkspace,
  serializeWorkspace,
  teamWorkspaceKey,
  workspaceFromState,
  type WorkspaceDocument,
} from "./document";

const request = (id: string, extra: object = {}) => ({
  kind: "request",
  id,
  name: id,
  ...makeRequestDraft(),
  ...extra,
});
const hist = (id: string, url: string, timestamp = 1) => ({
  id,
  requestId: null,
  name: id,
  method: "GET",
  url,
  status: 200,
  timeMs: 5,
  timestamp,
});

describe("parseWorkspace", () => {
  it.each([
    ["not JSON", "{"],
    ["empty text", ""],
    ["a list", "[]"],
    ["version 3", '{"version":3,"collections":[],"environments":[]}'],
    ["version as text", '{"version":"2","collections":[],"environments":[]}'],
    ["no collections", '{"version":2,"environments":[]}'],
    ["environments not a list", '{"version":2,"collections":[],"environments":{}}'],
  ])("refuses %s", (_name, text) => {
    expect(parseWorkspace(text)).toBeNull();
  });

  it("fills the keys a version 1 document may lack", () => {
    expect(parseWorkspace('{"version":1,"collections":[],"environments":[]}')).toEqual({
      workspace: emptyWorkspace(),
      fromVersion: 1,
    });
  });

  it.each([
    ["history not a list", { history: {} }, "history", []],
    ["apis not a list", { apis: "x" }, "apis", []],
    ["expanded a list", { expanded: [true] }, "expanded", {}],
    ["active environment not text", { activeEnvironmentId: 4 }, "activeEnvironmentId", null],
  ])("replaces %s", (_name, extra, key, value) => {
    const parsed = parseWorkspace(JSON.stringify({ version: 2, collections: [], environments: [], ...extra }));
    expect(parsed?.workspace[key as keyof WorkspaceDocument]).toEqual(value);
  });

  it("takes a version 2 document as stored", () => {
    const doc: WorkspaceDocument = {
      version: 2,
      collections: [
        { id: "c", name: "C", children: [{ kind: "folder", id: "f", name: "F", children: [request("r") as never] }] },
      ],
      environments: [{ id: "env_dev", name: "Dev", variables: [{ id: "v", key: "k", value: "1", secret: false }] }],
      activeEnvironmentId: "env_dev",
      history: [hist("h1", "https://jsonplaceholder.typicode.com/posts")],
      apis: [],
      expanded: { c: true },
    };
    // Sample ids only mean samples in version 1.
    expect(parseWorkspace(JSON.stringify(doc))).toEqual({ workspace: doc, fromVersion: 2 });
  });

  it("drops version 1 sample data and keeps the user's own", () => {
    const v1 = {
      version: 1,
      collections: [
        { id: "col_product", name: "Product API", children: [] },
        { id: "col_mine", name: "Mine", children: [] },
      ],
      environments: [
        { id: "env_dev", name: "Dev", variables: [] },
        { id: "env_mine", name: "Mine", variables: [] },
      ],
      activeEnvironmentId: "env_staging",
      history: [
        ...Array.from({ length: 8 }, (_, i) => hist(`h${i + 1}`, "https://api.example.com/x")),
        hist("hist_sample", "https://jsonplaceholder.typicode.com/users/1"),
        hist("hist_mine", "https://api.example.com/mine"),
      ],
      apis: [{ id: "api_github" }, { id: "api_mine" }],
      expanded: { col_mine: true },
    };
    const parsed = parseWorkspace(JSON.stringify(v1));
    expect(parsed?.fromVersion).toBe(1);
    const w = parsed!.workspace;
    expect(w.version).toBe(2);
    expect(w.collections.map((c) => c.id)).toEqual(["col_mine"]);
    expect(w.environments.map((e) => e.id)).toEqual(["env_mine"]);
    expect(w.history.map((h) => h.id)).toEqual(["hist_mine"]);
    expect(w.apis.map((a) => a.id)).toEqual(["api_mine"]);
    expect(w.activeEnvironmentId).toBeNull();
    expect(w.expanded).toEqual({ col_mine: true });
  });

  it("keeps a user's active environment in version 1", () => {
    const environments = [{ id: "env_x", name: "", variables: [] }];
    const text = JSON.stringify({ version: 1, collections: [], environments, activeEnvironmentId: "env_x" });
    expect(parseWorkspace(text)?.workspace.activeEnvironmentId).toBe("env_x");
  });

  it("leaves out damaged records instead of failing", () => {
    const text = JSON.stringify({
      version: 2,
      collections: [
        null,
        {
          id: "c",
          name: "C",
          children: [7, { kind: "weird", id: "w" }, { kind: "folder", id: "f", name: "F" }, request("r")],
        },
        { id: "d", name: "D" },
      ],
      environments: [
        "x",
        { id: "e", name: "E", variables: [null, { id: "v", key: "k", value: "", secret: false }] },
        { id: "e2", name: "E2" },
      ],
      history: [1, hist("h", "u")],
      apis: [null],
    });
    const w = parseWorkspace(text)!.workspace;
    expect(w.collections).toEqual([
      { id: "c", name: "C", children: [{ kind: "folder", id: "f", name: "F", children: [] }, request("r")] },
      { id: "d", name: "D", children: [] },
    ]);
    expect(w.environments).toEqual([
      { id: "e", name: "E", variables: [{ id: "v", key: "k", value: "", secret: false }] },
      { id: "e2", name: "E2", variables: [] },
    ]);
    expect(w.history.map((h) => h.id)).toEqual(["h"]);
    expect(w.apis).toEqual([]);
  });
});

describe("serialising the store's workspace", () => {
  it("writes the six keys in order, compact, without absent members", () => {
    const node = { ...request("r"), operationKey: undefined };
    const state = {
      tabs: [],
      collections: [{ id: "c", name: "C", children: [node as never] }],
      environments: [],
      activeEnvironmentId: null,
      history: [],
      apis: [],
      expanded: { c: false },
      theme: "dark",
    };
    const text = serializeWorkspace(workspaceFromState(state));
    expect(Object.keys(JSON.parse(text))).toEqual([
      "version",
      "collections",
      "environments",
      "activeEnvironmentId",
      "history",
      "apis",
      "expanded",
    ]);
    expect(text).not.toMatch(/\n|operationKey|tabs|theme/);
    expect(text.startsWith('{"version":2,"collections":[{"id":"c"')).toBe(true);
  });

  it("round-trips through parseWorkspace", () => {
    const doc = {
      ...emptyWorkspace(),
      environments: [{ id: "e", name: "E", variables: [] }],
      activeEnvironmentId: "e",
    };
    expect(parseWorkspace(serializeWorkspace(doc))).toEqual({ workspace: doc, fromVersion: 2 });
  });

  it("names storage keys", () => {
    expect([teamWorkspaceKey(12), baseSnapshotKey(12)]).toEqual(["team-12", "base-12"]);
  });
});
