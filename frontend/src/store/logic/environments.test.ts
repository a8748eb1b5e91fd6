import { describe, expect, it } from "vitest";
import { initialData, type StoreData } from "../state";
import type { Environment } from "../types";
import * as environments from "./environments";

const VIEWER = { key: "team-7", id: 7, name: "Team", role: "viewer" as const, personal: false };

function counter() {
  let n = 0;
  return (prefix: string) => `${prefix}_${++n}`;
}

const dev = (): Environment => ({
  id: "env_dev",
  name: "Dev",
  variables: [
    { id: "var_a", key: "a", value: "1", secret: true },
    { id: "var_b", key: "b", value: "2", secret: false },
  ],
});

const state = (overrides: Partial<StoreData> = {}): StoreData => ({
  ...initialData(),
  environments: [dev()],
  activeEnvironmentId: "env_dev",
  ...overrides,
});

describe("applyEnvironmentChanges", () => {
  it.each<
    [
      string,
      Partial<StoreData>,
      Record<string, string>,
      string[],
      [string, string, string, boolean][] | null,
      Record<string, string>,
    ]
  >([
    [
      "sets keep id and secret; new keys are appended in order",
      {},
      { a: "x", z: "26", y: "25" },
      [],
      [
        ["var_a", "a", "x", true],
        ["var_b", "b", "2", false],
        ["var_1", "z", "26", false],
        ["var_2", "y", "25", false],
      ],
      {},
    ],
    ["unset removes; unknown keys are ignored", {}, {}, ["b", "missing"], [["var_a", "a", "1", true]], {}],
    [
      "unset then set of one key appends it anew",
      {},
      { b: "9" },
      ["b"],
      [
        ["var_a", "a", "1", true],
        ["var_1", "b", "9", false],
      ],
      {},
    ],
    ["a value it already has changes nothing", {}, { a: "1" }, [], null, {}],
    ["nothing to apply", {}, {}, [], null, {}],
    [
      "no active environment: the set values come back",
      { activeEnvironmentId: null },
      { token: "t" },
      ["a"],
      null,
      { token: "t" },
    ],
  ])("%s", (_name, overrides, values, unset, variables, scoped) => {
    const { outcome, requestScoped } = environments.applyEnvironmentChanges(state(overrides), values, unset, counter());
    expect(requestScoped).toEqual(scoped);
    if (variables === null) expect(outcome).toEqual({});
    else
      expect(outcome.patch!.environments![0].variables.map((v) => [v.id, v.key, v.value, v.secret])).toEqual(variables);
  });
});

describe("environment decisions", () => {
  const refused = { notice: { message: 'You have view-only access to "Team"', tone: "info" } };

  it.each<[string, Partial<StoreData>, (s: StoreData) => environments.EnvironmentChanges["outcome"], unknown]>([
    [
      "a new one is named uniquely, made active and opened",
      { environments: [{ id: "e", name: "New Environment", variables: [] }] },
      (s) => environments.addEnvironment(s, counter()),
      {
        patch: {
          environments: [
            { id: "e", name: "New Environment", variables: [] },
            {
              id: "env_1",
              name: "New Environment 2",
              variables: [{ id: "var_2", key: "baseUrl", value: "", secret: false }],
            },
          ],
          activeEnvironmentId: "env_1",
          editingEnvironmentId: "env_1",
        },
      },
    ],
    ["a viewer adds one", { activeWorkspace: VIEWER }, (s) => environments.addEnvironment(s, counter()), refused],
    [
      "a viewer edits one: refused silently",
      { activeWorkspace: VIEWER },
      (s) => environments.updateEnvironment(s, "env_dev", { name: "X" }),
      {},
    ],
    ["a viewer deletes one", { activeWorkspace: VIEWER }, (s) => environments.deleteEnvironment(s, "env_dev"), refused],
    [
      "a viewer may switch",
      { activeWorkspace: VIEWER },
      (s) => environments.setActiveEnvironment(s, null),
      { patch: { activeEnvironmentId: null } },
    ],
    ["switching to an unknown one", {}, (s) => environments.setActiveEnvironment(s, "nope"), {}],
    ["opening an unknown one", {}, (s) => environments.openEnvironmentEditor(s, "nope"), {}],
    [
      "deleting the active one being edited",
      { editingEnvironmentId: "env_dev" },
      (s) => environments.deleteEnvironment(s, "env_dev"),
      {
        patch: { environments: [], activeEnvironmentId: null, editingEnvironmentId: null },
        notice: { message: 'Deleted "Dev"', tone: "info" },
      },
    ],
    [
      "deleting an unnamed one says nothing",
      { environments: [{ id: "e", name: "", variables: [] }], activeEnvironmentId: null },
      (s) => environments.deleteEnvironment(s, "e"),
      { patch: { environments: [] } },
    ],
  ])("%s", (_name, overrides, decide, expected) => {
    expect(decide(state(overrides))).toEqual(expected);
  });
});
