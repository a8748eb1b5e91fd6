import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeRequestDraft } from "../request/model";
import { makeTab, memoryStorage, type AppStore, type StoreControls } from "../store";
import { createAppStore } from "../store/store";
import { makeRequestNode, type Collection } from "../tree/tree";
import { WORKSPACE_ENTRY, type TextStorage } from "./browserFiles";
import { SAVE_DELAY_MS, UNREADABLE_MESSAGE, createPersistence, type PersistenceController } from "./controller";
import { emptyWorkspace, serializeWorkspace } from "./document";

/** Local storage stand-in that counts writes and can be made to fail. */
function textStorage() {
  const entries = new Map<string, string>();
  const state = { writes: 0, failWith: null as string | null };
  const storage: TextStorage = {
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => {
      if (state.failWith !== null) throw new Error(state.failWith);
      state.writes++;
      entries.set(key, String(value));
    },
    removeItem: (key) => void entries.delete(key),
  };
  return { storage, entries, state };
}

function collection(id: string, requests: { id: string; name: string; url?: string }[] = []): Collection {
  return {
    id,
    name: id,
    children: requests.map((r) => makeRequestNode(r.id, r.name, makeRequestDraft({ url: r.url ?? "" }))),
  };
}

let store: AppStore & StoreControls;
let files: ReturnType<typeof textStorage>;
let events: EventTarget;
let controller: PersistenceController;
let stop: (() => void) | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  store = createAppStore({ storage: memoryStorage() });
  files = textStorage();
  events = new EventTarget();
  controller = createPersistence({ store, storage: files.storage, backend: () => undefined, target: events });
});

afterEach(() => {
  stop?.();
  stop = undefined;
  store.reset();
  vi.useRealTimers();
});

const toasts = () => store.getState().toasts.map((toast) => [toast.message, toast.tone]);

describe("saving", () => {
  it("saves once for ten edits within 300 ms", async () => {
    stop = await controller.startPersistence();
    const writes = files.state.writes;
    for (let i = 0; i < 10; i++) {
      store.setState({ collections: [...store.getState().collections, collection(`col_${i}`)] });
      vi.advanceTimersByTime(25);
    }
    expect(files.state.writes).toBe(writes);
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(files.state.writes).toBe(writes + 1);
    const saved = JSON.parse(files.entries.get(WORKSPACE_ENTRY)!);
    expect(saved.version).toBe(2);
    expect(saved.collections).toHaveLength(10);
  });

  it.each([
    ["tabs", () => store.getState().newTab()],
    ["toasts", () => store.getState().notify("hello")],
    ["settings", () => store.getState().updateSettings({ wrapLines: true })],
    ["theme", () => store.getState().toggleTheme()],
  ])("does not save for a change of %s", async (_name, change) => {
    stop = await controller.startPersistence();
    change();
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2);
    expect(controller.savePending()).toBe(false);
    expect(files.entries.has(WORKSPACE_ENTRY)).toBe(false);
  });

  it("flushes a pending save when the window unloads", async () => {
    stop = await controller.startPersistence();
    store.setState({ expanded: { col_a: true } });
    events.dispatchEvent(new Event("beforeunload"));
    expect(JSON.parse(files.entries.get(WORKSPACE_ENTRY)!).expanded).toEqual({ col_a: true });
    expect(controller.savePending()).toBe(false);
  });

  it("reports a run of failed saves once, and again after a success", async () => {
    files.state.failWith = "disk full";
    await controller.flushWorkspace();
    await controller.flushWorkspace();
    expect(toasts()).toEqual([["Could not save workspace: disk full", "error"]]);
    files.state.failWith = null;
    await controller.flushWorkspace();
    files.state.failWith = "disk full";
    await controller.flushWorkspace();
    expect(toasts()).toHaveLength(2);
  });
  it("lands a file's writes and its deletion in the order they were asked for, a slow write first", async () => {
    const disk = new Map<string, string>();
    const delays = [30, 0, 0];
    const slowBackend = {
      SaveWorkspaceFile: async (key: unknown, text: unknown) => {
        await new Promise((resolve) => setTimeout(resolve, delays.shift() ?? 0));
        disk.set(String(key), String(text));
      },
      DeleteWorkspaceFile: async (key: unknown) => void disk.delete(String(key)),
    };
    const ordered = createPersistence({ store, backend: () => slowBackend, target: events });
    const writes = [ordered.saveWorkspaceText("base-1", "old"), ordered.saveWorkspaceText("base-1", "new")];
    await vi.advanceTimersByTimeAsync(50);
    await Promise.all(writes);
    expect(disk.get("base-1")).toBe("new");

    const last = [ordered.saveWorkspaceText("base-1", "again"), ordered.deleteWorkspaceText("base-1")];
    await vi.advanceTimersByTimeAsync(50);
    await Promise.all(last);
    expect(disk.has("base-1")).toBe(false);
  });
});

describe("loading", () => {
  it("starts empty and silent when nothing is stored", async () => {
    expect(await controller.loadStoredWorkspace("local")).toBe(false);
    expect(store.getState().collections).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it.each([
    ["not JSON", "{oops"],
    ["version 3", JSON.stringify({ version: 3, collections: [], environments: [] })],
    ["no collections list", JSON.stringify({ version: 2, environments: [] })],
  ])("empties the workspace and keeps the text aside when it is %s", async (_name, text) => {
    files.entries.set(WORKSPACE_ENTRY, text);
    store.setState({ collections: [collection("col_old")] });
    await controller.loadStoredWorkspace("local");
    expect(store.getState().collections).toEqual([]);
    expect(toasts()).toEqual([[UNREADABLE_MESSAGE, "error"]]);
    expect(JSON.parse(files.entries.get("vantory-file-local-unreadable")!)).toBe(text);
  });

  it("keeps the store and holds saves back when the read fails", async () => {
    const failing = createPersistence({
      store,
      backend: () => ({
        LoadWorkspaceFile: async () => {
          throw new Error("permission denied");
        },
        SaveWorkspaceFile: async () => {
          throw new Error("must not be called");
        },
        SaveWorkspace: async () => undefined,
      }),
    });
    store.setState({ collections: [collection("col_keep")] });
    expect(await failing.loadStoredWorkspace("team-7")).toBe(false);
    expect(failing.currentKey()).toBe("team-7");
    expect(store.getState().collections.map((c) => c.id)).toEqual(["col_keep"]);
    expect(toasts()).toEqual([["Could not load workspace: permission denied", "error"]]);
    await failing.flushWorkspace();
    expect(toasts()).toHaveLength(1);
  });

  it("rewrites a version 1 document as version 2 at start-up, without its samples", async () => {
    const v1 = {
      version: 1,
      collections: [collection("col_product"), collection("col_mine")],
      environments: [],
      history: [{ id: "h1", url: "https://jsonplaceholder.typicode.com/users" }],
    };
    files.entries.set(WORKSPACE_ENTRY, JSON.stringify(v1));
    stop = await controller.startPersistence();
    const saved = JSON.parse(files.entries.get(WORKSPACE_ENTRY)!);
    expect(saved.version).toBe(2);
    expect(saved.collections.map((c: Collection) => c.id)).toEqual(["col_mine"]);
    expect(saved.history).toEqual([]);
  });

  it("switches workspaces: saves the old one under its key, loads the new one and writes it back", async () => {
    files.entries.set(
      "vantory-file-team-3",
      serializeWorkspace({ ...emptyWorkspace(), collections: [collection("col_team")] }),
    );
    stop = await controller.startPersistence();
    store.setState({ collections: [collection("col_personal")] });
    await controller.switchWorkspace("team-3");
    expect(JSON.parse(files.entries.get(WORKSPACE_ENTRY)!).collections[0].id).toBe("col_personal");
    expect(store.getState().collections[0].id).toBe("col_team");
    expect(controller.currentKey()).toBe("team-3");
    const writes = files.state.writes;
    await controller.switchWorkspace("team-3");
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(files.state.writes).toBe(writes + 1);
  });
});

describe("hydrateWorkspace", () => {
  it("re-links open tabs to the loaded requests", () => {
    const stored = collection("col_a", [
      { id: "req_clean", name: "Clean stored", url: "https://a.test/clean" },
      { id: "req_dirty", name: "Dirty stored", url: "https://a.test/dirty" },
    ]);
    const clean = makeTab(null, { requestId: "req_clean", name: "old", draft: makeRequestDraft({ url: "old" }) });
    const dirty = makeTab(null, {
      requestId: "req_dirty",
      name: "mine",
      dirty: true,
      draft: makeRequestDraft({ url: "edited" }),
    });
    const gone = makeTab(null, { requestId: "req_gone", name: "gone", draft: makeRequestDraft({ url: "kept" }) });
    const loose = makeTab(null);
    store.setState({ tabs: [clean, dirty, gone, loose] });

    store.getState().hydrateWorkspace({
      ...emptyWorkspace(),
      collections: [stored],
      environments: [{ id: "env_a", name: "A", variables: [] }],
      activeEnvironmentId: "env_missing",
    });

    const [t1, t2, t3, t4] = store.getState().tabs;
    expect([t1.name, t1.draft.url, t1.dirty]).toEqual(["Clean stored", "https://a.test/clean", false]);
    expect(t2).toBe(dirty);
    expect([t3.requestId, t3.draft.url, t3.dirty]).toEqual([null, "kept", false]);
    expect(t4).toBe(loose);
    expect(store.getState().activeEnvironmentId).toBeNull();
    expect(store.getState().collections[0]).toBe(stored);
  });
});
