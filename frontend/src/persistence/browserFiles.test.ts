import { describe, expect, it } from "vitest";
import { deleteBrowserText, loadBrowserText, saveBrowserText, type TextStorage } from "./browserFiles";

function memory(entries: Record<string, string> = {}): TextStorage & { entries: Record<string, string> } {
  return {
    entries,
    getItem: (key) => (key in entries ? entries[key] : null),
    setItem: (key, value) => {
      entries[key] = value;
    },
    removeItem: (key) => {
      delete entries[key];
    },
  };
}

describe("workspace texts in local storage", () => {
  it.each([
    ["nothing stored", {}, "", {}],
    ["legacy entry only", { "dusklar-workspace": "{}" }, "{}", { "vantory-workspace": "{}" }],
    [
      "both entries: the new one wins",
      { "dusklar-workspace": "[1]", "vantory-workspace": "[2]" },
      "[2]",
      { "vantory-workspace": "[2]" },
    ],
  ])("loads the personal document: %s", (_name, entries, text, after) => {
    const storage = memory({ ...entries });
    expect(loadBrowserText(storage, "local")).toBe(text);
    expect(storage.entries).toEqual(after);
  });

  it("saves, loads and deletes keyed files", () => {
    const storage = memory();
    saveBrowserText(storage, "team-12", '{"version":2}');
    expect(storage.entries).toEqual({ "vantory-file-team-12": '{"version":2}' });
    expect(loadBrowserText(storage, "team-12")).toBe('{"version":2}');
    deleteBrowserText(storage, "team-12");
    deleteBrowserText(storage, "team-12");
    expect(loadBrowserText(storage, "team-12")).toBe("");
  });

  it.each(["Team-12", "../x", "x".repeat(65), ""])("refuses the key %j", (key) => {
    expect(() => saveBrowserText(memory(), key, "{}")).toThrow(`invalid storage key ${JSON.stringify(key)}`);
  });

  it("refuses text that is not JSON and keeps the old one", () => {
    const storage = memory({ "vantory-workspace": "{}" });
    expect(() => saveBrowserText(storage, "local", "{")).toThrow("workspace data is not valid JSON");
    expect(storage.entries["vantory-workspace"]).toBe("{}");
  });
});
