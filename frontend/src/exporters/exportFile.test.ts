import { describe, expect, it } from "vitest";
import { makeRequestDraft } from "../request/model";
import { makeRequestNode, type Collection, type FolderNode } from "../tree/tree";
import { exportContainer, exportEnvironmentFile, exportHistoryFile, type ExportedFile } from "./exportFile";

const folder: FolderNode = {
  kind: "folder",
  id: "fld",
  name: "Users",
  children: [makeRequestNode("req", "List", makeRequestDraft({ url: "https://a.test/users" }))],
};
const collection: Collection = { id: "col", name: "Shop", children: [folder] };

describe("the save dialog names each export", () => {
  it.each<[string, () => ExportedFile, string, string]>([
    [
      "collection",
      () => exportContainer(collection, "postman", null),
      "Export collection",
      "Shop.postman_collection.json",
    ],
    [
      "collection as OpenAPI",
      () => exportContainer(collection, "openapi", null),
      "Export collection",
      "Shop.openapi.json",
    ],
    ["folder", () => exportContainer(folder, "curl", null), "Export folder", "Users.sh"],
    [
      "environment",
      () => exportEnvironmentFile({ id: "env", name: "Staging", variables: [] }),
      "Export environment",
      "Staging.postman_environment.json",
    ],
    ["history", () => exportHistoryFile([]), "Export history", "history.har"],
  ])("%s", (_, build, title, fileName) => {
    expect(build()).toMatchObject({ title, fileName });
  });
});
