import { describe, expect, it } from "vitest";
import { makeRequestDraft } from "../request/model";
import type { ApiDefinition, Environment } from "../store/types";
import { findRequest, makeRequestNode, type Collection } from "../tree/tree";
import type { MergeConflict } from "./merge";
import { conflictToast, restoreTheirs, type RestoreSource } from "./restore";

const source = (): RestoreSource => ({
  collections: [
    {
      id: "c",
      name: "Main",
      children: [
        {
          kind: "folder",
          id: "f",
          name: "Users",
          children: [makeRequestNode("r", "Get user", makeRequestDraft({ url: "mine" }))],
        },
      ],
    },
  ] as Collection[],
  environments: [
    { id: "e", name: "Dev", variables: [{ id: "v", key: "host", value: "mine", secret: false }] },
  ] as Environment[],
  apis: [{ id: "a", name: "Pets (mine)" }] as ApiDefinition[],
  globals: [{ id: "g", key: "token", value: "mine", secret: false }],
});

const conflict = (fields: Partial<MergeConflict>): MergeConflict => ({
  kind: "request",
  id: "r",
  name: "x",
  field: null,
  theirs: undefined,
  ours: undefined,
  ...fields,
});

describe("restoreTheirs", () => {
  it.each([
    {
      what: "a request's field",
      conflict: { kind: "request" as const, id: "r", field: "url", theirs: "theirs" },
      read: (s: RestoreSource) => findRequest(s.collections, "r")?.url,
      expected: "theirs",
    },
    {
      what: "a field the service had removed",
      conflict: { kind: "request" as const, id: "r", field: "tests", theirs: undefined },
      read: (s: RestoreSource) => "tests" in (findRequest(s.collections, "r") ?? {}),
      expected: false,
    },
    {
      what: "a folder's name",
      conflict: { kind: "folder" as const, id: "f", field: "name", theirs: "People" },
      read: (s: RestoreSource) => (s.collections[0].children[0] as { name: string }).name,
      expected: "People",
    },
    {
      what: "a collection's name",
      conflict: { kind: "collection" as const, id: "c", field: "name", theirs: "Theirs" },
      read: (s: RestoreSource) => s.collections[0].name,
      expected: "Theirs",
    },
    {
      what: "an environment's name",
      conflict: { kind: "environment" as const, id: "e", field: "name", theirs: "Stage" },
      read: (s: RestoreSource) => s.environments[0].name,
      expected: "Stage",
    },
    {
      what: "a variable",
      conflict: {
        kind: "variable" as const,
        id: "v",
        parentId: "e",
        theirs: { id: "v", key: "host", value: "theirs", secret: false },
      },
      read: (s: RestoreSource) => s.environments[0].variables[0].value,
      expected: "theirs",
    },
    {
      what: "a global variable",
      conflict: {
        kind: "variable" as const,
        id: "g",
        parentId: "globals",
        theirs: { id: "g", key: "token", value: "theirs", secret: false },
      },
      read: (s: RestoreSource) => s.globals?.[0].value,
      expected: "theirs",
    },
    {
      what: "an API definition entry",
      conflict: { kind: "api" as const, id: "a", theirs: { id: "a", name: "Pets v2" } },
      read: (s: RestoreSource) => s.apis[0].name,
      expected: "Pets v2",
    },
  ])("puts back $what", ({ conflict: fields, read, expected }) => {
    const before = source();
    const change = restoreTheirs(before, conflict(fields));
    expect(change).not.toBeNull();
    expect(read({ ...before, ...change })).toEqual(expected);
    expect(read(source())).not.toEqual(expected);
  });

  it.each([
    { kind: "request" as const, id: "gone", field: "url" },
    { kind: "variable" as const, id: "gone", parentId: "e" },
    { kind: "variable" as const, id: "gone", parentId: "globals" },
    { kind: "environment" as const, id: "gone", field: "name" },
    { kind: "api" as const, id: "gone" },
  ])("an item no longer there ($kind) gives nothing", (fields) => {
    expect(restoreTheirs(source(), conflict(fields))).toBeNull();
  });
});

describe("conflictToast", () => {
  it.each([
    [[], null],
    [["Get user"], '"Get user" was changed here and on the server; your version was kept (see Sync activity)'],
    [["A", "A"], '"A" was changed here and on the server; your version was kept (see Sync activity)'],
    [["A", "B"], '"A" and "B" were changed here and on the server; your versions were kept (see Sync activity)'],
    [
      ["A", "B", "C", "D"],
      '"A", "B" and 2 more were changed here and on the server; your versions were kept (see Sync activity)',
    ],
  ])("%j", (names, text) => {
    expect(conflictToast(names.map((name) => conflict({ name })))).toBe(text);
  });
});
