import { describe, expect, it } from "vitest";
import { memoryStorage, type KeyValueStorage } from "./preferences";
import { defaultSettings } from "./records";
import { createAppStore } from "./store";

const KEY = "vantory-preferences";
const LEGACY = "dusklar-preferences";

function storageWith(entries: Record<string, string>) {
  const storage = memoryStorage();
  for (const [key, value] of Object.entries(entries)) storage.setItem(key, value);
  return storage;
}
const entry = (state: unknown, version: unknown = 1) => JSON.stringify({ state, version });
const read = (storage: KeyValueStorage) => JSON.parse(storage.getItem(KEY) ?? "null");

describe("reading preferences at creation", () => {
  it.each<[string, Record<string, string>, string, Record<string, unknown>]>([
    ["nothing stored", {}, "light", {}],
    ["not JSON", { [KEY]: "{oops" }, "light", {}],
    ["JSON but not an entry", { [KEY]: "42" }, "light", {}],
    [
      "current version",
      { [KEY]: entry({ theme: "dark", settings: { editorFontSize: 14 } }) },
      "dark",
      { editorFontSize: 14 },
    ],
    [
      "version 0 starts light",
      { [KEY]: entry({ theme: "dark", settings: { wrapLines: true } }, 0) },
      "light",
      { wrapLines: true },
    ],
    ["newer version taken as it stands", { [KEY]: entry({ theme: "dark" }, 2) }, "dark", {}],
    ["version not a number taken as it stands", { [KEY]: entry({ theme: "dark" }, "x") }, "dark", {}],
    [
      "missing settings keys take defaults",
      { [KEY]: entry({ settings: { verifySsl: false } }) },
      "light",
      { verifySsl: false, codeTarget: "curl" },
    ],
    [
      "wrong types fall back",
      { [KEY]: entry({ theme: "blue", settings: { editorFontSize: "big", followRedirects: 1 } }) },
      "light",
      {},
    ],
    ["unknown keys ignored", { [KEY]: entry({ tabs: "junk", settings: { extra: 1 } }) }, "light", {}],
  ])("%s", (_name, entries, theme, settings) => {
    const storage = storageWith(entries);
    const store = createAppStore({ storage });
    expect(store.getState().theme).toBe(theme);
    expect(store.getState().settings).toEqual({ ...defaultSettings(), ...settings });
    expect(store.getState().tabs).toHaveLength(1);
    store.reset();
  });

  it("writes a migrated entry back at once", () => {
    const storage = storageWith({ [KEY]: entry({ theme: "dark", settings: {} }, 0) });
    createAppStore({ storage });
    expect(read(storage)).toEqual({ state: { theme: "light", settings: defaultSettings() }, version: 1 });
  });
});

describe("legacy entry", () => {
  it.each<[string, Record<string, string>, string]>([
    ["copied when the new one is absent", { [LEGACY]: entry({ theme: "dark" }) }, "dark"],
    ["never over a newer entry", { [LEGACY]: entry({ theme: "dark" }), [KEY]: entry({ theme: "light" }) }, "light"],
  ])("%s, then removed", (_name, entries, theme) => {
    const storage = storageWith(entries);
    const store = createAppStore({ storage });
    expect(store.getState().theme).toBe(theme);
    expect(storage.getItem(LEGACY)).toBeNull();
  });
});

describe("writing preferences", () => {
  it("writes theme and settings only, after every update", () => {
    const storage = memoryStorage();
    const store = createAppStore({ storage });
    store.getState().toggleTheme();
    expect(read(storage)).toEqual({ state: { theme: "dark", settings: defaultSettings() }, version: 1 });
    store.getState().updateSettings({ requestTimeoutMs: 5000 });
    expect(read(storage).state.settings.requestTimeoutMs).toBe(5000);
    store.getState().newTab();
    expect(Object.keys(read(storage).state)).toEqual(["theme", "settings"]);
    const again = createAppStore({ storage });
    expect(again.getState()).toMatchObject({ theme: "dark", settings: { requestTimeoutMs: 5000 } });
  });

  it("a storage that refuses writes breaks no action", () => {
    const refusing: KeyValueStorage = {
      getItem: () => null,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
      removeItem: () => undefined,
    };
    const store = createAppStore({ storage: refusing });
    expect(() => store.getState().toggleTheme()).not.toThrow();
    expect(store.getState().theme).toBe("dark");
  });
});
