import { describe, expect, it } from "vitest";
import type { EnvironmentVariable, HistoryEntry } from "../store/types";
import { cloudDocumentFromState, localDocumentFromCloud, workspaceCloudDocument } from "./document";

const hist = (id: string): HistoryEntry => ({
  id,
  requestId: null,
  name: id,
  method: "GET",
  url: "u",
  status: 200,
  timeMs: 1,
  timestamp: 1,
});
const state = {
  collections: [{ id: "c", name: "C", children: [] }],
  environments: [{ id: "e", name: "E", variables: [] }],
  history: [hist("h")],
  apis: [],
};

describe("cloud document of the store", () => {
  it.each([
    [true, ["h"]],
    [false, []],
  ])("personal %s carries history %j", (personal, ids) => {
    const doc = cloudDocumentFromState(state, personal);
    expect(doc).toMatchObject({
      schema: 1,
      collections: state.collections,
      environments: state.environments,
      apis: [],
    });
    expect(doc.history.map((h) => h.id)).toEqual(ids);
  });
});

describe("local document of a cloud document", () => {
  const local = { history: [hist("mine")], activeEnvironmentId: "e", expanded: { c: true } };

  it.each([
    ["personal: history from the document", true, "e", ["h"], "e"],
    ["team: the device's history stays", false, "e", ["mine"], "e"],
    ["active environment gone", true, "gone", ["h"], null],
  ])("%s", (_name, personal, active, historyIds, expectedActive) => {
    const doc = localDocumentFromCloud(
      workspaceCloudDocument(state),
      { ...local, activeEnvironmentId: active },
      personal,
    );
    expect(doc.version).toBe(2);
    expect(doc.collections).toBe(state.collections);
    expect(doc.history.map((h) => h.id)).toEqual(historyIds);
    expect(doc.activeEnvironmentId).toBe(expectedActive);
    expect(doc.expanded).toBe(local.expanded);
  });

  it("leaves out records that cannot be shown", () => {
    const doc = localDocumentFromCloud(
      workspaceCloudDocument({
        collections: [null, { id: "c", name: "C" }],
        environments: [3],
        history: "x",
        apis: [null],
      }),
      local,
      true,
    );
    expect(doc).toMatchObject({
      collections: [{ id: "c", name: "C", children: [] }],
      environments: [],
      history: [],
      apis: [],
    });
  });
});

describe("globals through the cloud document", () => {
  const globals: EnvironmentVariable[] = [{ id: "var_t", key: "token", value: "abc", secret: true }];
  const device = { history: [], activeEnvironmentId: null, expanded: {} };

  it("go to the service and come back, in a team workspace too", () => {
    const sent = JSON.parse(JSON.stringify(cloudDocumentFromState({ ...state, globals }, false)));
    expect(sent.globals).toEqual(globals);
    const back = localDocumentFromCloud(workspaceCloudDocument(sent), { ...device, globals: [] }, false);
    expect(back.globals).toEqual(globals);
    expect(back.environments).toEqual(state.environments);
  });

  it("a document written before globals were shared leaves the device's", () => {
    const older = { schema: 1, collections: state.collections, environments: [], history: [], apis: [] };
    const back = localDocumentFromCloud(workspaceCloudDocument(older), { ...device, globals }, true);
    expect(back.globals).toBe(globals);
    expect(back.collections).toEqual(state.collections);
  });

  it("leaves out global records that cannot be shown", () => {
    const doc = workspaceCloudDocument({ ...state, globals: [null, globals[0]] });
    expect(localDocumentFromCloud(doc, device, true).globals).toEqual(globals);
  });
});
