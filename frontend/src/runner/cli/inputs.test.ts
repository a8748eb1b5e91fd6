// What `vantory run` makes of its files: Postman collections and environments,
// workspace files with their environments, data files, and the messages for
// files it cannot use.

import { describe, expect, it } from "vitest";
import { loadRun, type CliOptions } from "./inputs";

const options = (fields: Partial<CliOptions>): CliOptions => ({
  file: "c.json",
  folder: null,
  env: null,
  globals: null,
  iterations: null,
  data: null,
  delayMs: 0,
  reporters: ["cli"],
  out: "out",
  bail: false,
  insecure: false,
  timeoutMs: 30_000,
  ...fields,
});

const postman = JSON.stringify({
  info: { name: "Shop" },
  variable: [
    { key: "base", value: "http://x" },
    { key: "off", value: "1", disabled: true },
  ],
  item: [
    { name: "Users", item: [{ name: "List", request: "{{base}}/users" }] },
    { name: "Upload", request: { method: "POST", url: "{{base}}/up", body: { mode: "file" } } },
  ],
});

const workspace = JSON.stringify({
  version: 2,
  collections: [
    {
      id: "col_a",
      name: "A",
      children: [
        {
          kind: "request",
          id: "req_1",
          name: "one",
          method: "GET",
          url: "http://a",
          params: [],
          headers: [],
          auth: { type: "none" },
          body: { type: "none" },
        },
      ],
    },
    { id: "col_b", name: "B", children: [{ kind: "folder", id: "fld_1", name: "Inner", children: [] }] },
  ],
  environments: [
    { id: "env_1", name: "Dev", variables: [{ id: "v1", key: "host", value: "dev", secret: false }] },
    { id: "env_2", name: "Prod", variables: [{ id: "v2", key: "host", value: "prod", secret: false }] },
  ],
  activeEnvironmentId: "env_1",
  history: [],
  apis: [],
  expanded: {},
});

const files: Record<string, string> = {
  "c.json": postman,
  "ws.json": workspace,
  "env.postman.json": JSON.stringify({
    name: "Local",
    values: [
      { key: "base", value: "http://local" },
      { key: "x", value: "1", enabled: false },
    ],
  }),
  "globals.json": JSON.stringify({ _postman_variable_scope: "globals", values: [{ key: "g", value: 2 }] }),
  "rows.csv": "a,b\n1,2\n",
  "rows.json": '[{"a":1}]',
  "rows.txt": '[{"a":"guessed"}]',
  "bad.json": "{",
  "v1.json": JSON.stringify({ info: { name: "Old" }, requests: [] }),
  "other.json": JSON.stringify({ hello: "world" }),
  "rows-bad.json": '{"a":1}',
  "scoped.json": JSON.stringify({
    ...JSON.parse(workspace),
    collections: [
      {
        id: "col_s",
        name: "S",
        variables: [{ id: "k1", key: "base", value: "http://s", description: "", enabled: true }],
        children: [{ kind: "folder", id: "fld_s", name: "Deep", tests: "// folder", children: [] }],
      },
    ],
    globals: [{ id: "g1", key: "token", value: "t", secret: false }],
  }),
};
const read = (path: string) => {
  if (!(path in files)) throw new Error(`${path}: no such file or directory`);
  return files[path];
};

describe("loadRun", () => {
  it("runs a folder of a workspace file under its collection's scope, with the workspace's globals", () => {
    const run = loadRun(options({ file: "scoped.json", folder: "Deep" }), read);
    expect(run.target.name).toBe("Deep");
    expect(run.above.map((level) => [level.kind, level.name])).toEqual([["collection", "S"]]);
    expect(run.collectionVariables).toEqual({ base: "http://s" });
    expect(run.globals).toEqual({ token: "t" });
    expect(loadRun(options({ file: "scoped.json", globals: "globals.json" }), read).globals).toEqual({ g: "2" });
  });

  it("reads a Postman collection, its variables as collection variables, and what it left out", () => {
    const run = loadRun(options({}), read);
    expect(run.target.name).toBe("Shop");
    expect(run.collectionVariables).toEqual({ base: "http://x" });
    expect(run.skipped).toEqual(["Upload: binary file body"]);
    expect(run.environment).toEqual({});
  });

  it.each([
    ["the workspace's active environment", {}, { host: "dev" }, "Dev"],
    ["an environment of the workspace by name", { env: "Prod" }, { host: "prod" }, "Prod"],
    ["a Postman environment file", { env: "env.postman.json" }, { base: "http://local" }, "Local"],
  ])("takes %s", (_, fields, environment, name) => {
    const run = loadRun(options({ file: "ws.json", ...fields }), read);
    expect(run.environment).toEqual(environment);
    expect(run.environmentName).toBe(name);
  });

  it("runs all collections of a workspace, or the one --folder names", () => {
    const all = loadRun(options({ file: "ws.json" }), read);
    expect(all.target.children.map((c) => c.name)).toEqual(["A", "B"]);
    const inner = loadRun(options({ file: "ws.json", folder: "Inner" }), read);
    expect(inner).toMatchObject({ target: { name: "Inner" }, parents: ["B"] });
  });

  it.each([
    ["rows.csv", [{ a: "1", b: "2" }]],
    ["rows.json", [{ a: 1 }]],
    ["rows.txt", [{ a: "guessed" }]],
  ])("reads the data file %s", (data, rows) => {
    expect(loadRun(options({ data, globals: "globals.json" }), read)).toMatchObject({
      data: rows,
      globals: { g: "2" },
    });
  });

  it.each([
    ["a missing file", { file: "nope.json" }, "nope.json: no such file or directory"],
    ["text that is not JSON", { file: "bad.json" }, "bad.json: not valid JSON"],
    [
      "a v1 collection",
      { file: "v1.json" },
      "v1.json: Postman v1 collections are not supported; export the collection as v2.1",
    ],
    [
      "JSON of another kind",
      { file: "other.json" },
      "other.json: not a Postman collection (v2.0 or v2.1) or a Vantory workspace file",
    ],
    ["an unknown folder", { folder: "Nope" }, 'no collection or folder named "Nope" in c.json'],
    [
      "an environment file of another kind",
      { env: "other.json" },
      'other.json: not an environment file (no "values" or "variables" list)',
    ],
    ["a bad data file", { data: "rows-bad.json" }, "rows-bad.json: data file must hold a JSON array of objects"],
  ])("explains %s", (_, fields, message) => {
    expect(() => loadRun(options(fields), read)).toThrow(message);
  });
});
