// Files the user dropped on the window or opened with the app: the page takes
// them one by one from the backend and imports each through the import flow.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetStore, useStore } from "../store/store";
import type { ImportResult } from "./openapi";

const collection = (name: string): ImportResult => ({
  kind: "postman-collection",
  path: `/drops/${name}.json`,
  content: JSON.stringify({
    info: { name, schema: "https://schema.getpostman.com/json/collection/v2.1.0/collection.json" },
    item: [{ name: "List", request: { method: "GET", url: "https://shop.example/items" } }],
  }),
  openapi: null,
});

/** The window's queue of opened files, as ImportOpenedFile hands them out. */
function openedFiles(queue: (ImportResult | Error)[]) {
  let calls = 0;
  (globalThis as { vantory?: unknown }).vantory = {
    App: {
      ImportOpenedFile: async () => {
        calls += 1;
        const next = queue.shift();
        if (next instanceof Error) throw next;
        return next ?? null;
      },
    },
  };
  return () => calls;
}

const state = () => useStore.getState();
const messages = () => state().toasts.map((toast) => [toast.tone, toast.message]);

beforeEach(() => resetStore());
afterEach(() => {
  delete (globalThis as { vantory?: unknown }).vantory;
});

describe("importOpenedFiles", () => {
  it("imports every waiting file in turn, telling each, and goes on past a bad one", async () => {
    const calls = openedFiles([
      collection("First"),
      new Error("read notes.txt: not an API file"),
      collection("Second"),
    ]);
    await state().importOpenedFiles();
    expect(state().collections.map((c) => c.name)).toEqual(["First", "Second"]);
    expect(messages()).toEqual([
      ["success", 'Imported "First" · 1 requests'],
      ["error", "read notes.txt: not an API file"],
      ["success", 'Imported "Second" · 1 requests'],
    ]);
    expect(calls()).toBe(4);
    expect(state().importing).toBe(false);
  });

  it("with nothing waiting adds and says nothing", async () => {
    openedFiles([]);
    await state().importOpenedFiles();
    expect(state().collections).toEqual([]);
    expect(messages()).toEqual([]);
  });
});
