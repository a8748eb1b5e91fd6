import { afterEach, describe, expect, it, vi } from "vitest";
import { makeKeyValue, makeRequestDraft } from "../request/model";
import { memoryStorage } from "./preferences";
import { makeTab } from "./records";
import { createAppStore } from "./store";
import { TABS_KEY, TABS_SAVE_DELAY_MS, parseTabs, serializeTabs } from "./tabsStorage";

afterEach(() => vi.useRealTimers());

describe("tabs kept across restarts", () => {
  it("come back with drafts, panes and the active tab; never a response", () => {
    vi.useFakeTimers();
    const storage = memoryStorage();
    const first = createAppStore({ storage });
    const tabId = first.getState().tabs[0].id;
    first.getState().updateDraft(tabId, { url: "https://a.test/x?q=1", method: "POST" });
    first.getState().updateTab(tabId, { configTab: "headers", response: null, status: "error", error: "boom" });
    first.getState().newTab();
    first.getState().setActiveTab(tabId);
    expect(storage.getItem(TABS_KEY)).toBeNull();
    vi.advanceTimersByTime(TABS_SAVE_DELAY_MS);

    const second = createAppStore({ storage });
    const { tabs, activeTabId } = second.getState();
    expect(tabs).toHaveLength(2);
    expect(activeTabId).toBe(tabId);
    expect(tabs[0]).toMatchObject({
      id: tabId,
      dirty: true,
      configTab: "headers",
      status: "idle",
      error: null,
      draft: { method: "POST", url: "https://a.test/x?q=1" },
    });
    expect(tabs[0].draft.params.map((row) => [row.key, row.value])).toEqual([["q", "1"]]);
    expect(second.getState().collections).toEqual([]);
  });

  it("keeps fields it does not know, so wider tab records survive", () => {
    const tab = { ...makeTab(null), laterField: { kind: "request", id: "req_1" } };
    const restored = parseTabs(serializeTabs([tab], tab.id))!;
    expect((restored.tabs[0] as unknown as { laterField: unknown }).laterField).toEqual({
      kind: "request",
      id: "req_1",
    });
  });

  it.each([
    ["nothing stored", null],
    ["not JSON", "{"],
    ["another version", JSON.stringify({ version: 9, tabs: [] })],
    ["no usable tab", JSON.stringify({ version: 1, tabs: [null, { id: 3 }, { id: "t", draft: "x" }] })],
  ])("%s gives the usual fresh start", (_name, text) => {
    expect(parseTabs(text)).toBeNull();
  });

  it("repairs damaged tabs and an active id that names none", () => {
    const draft = { ...makeRequestDraft({ url: "u" }), params: [makeKeyValue("legacy", "1")], method: "BREW" };
    const text = JSON.stringify({
      version: 1,
      activeTabId: "gone",
      tabs: [
        { id: "a", draft, configTab: "nonsense", dirty: "yes" },
        { id: "a", draft },
      ],
    });
    const restored = parseTabs(text)!;
    expect(restored.tabs).toHaveLength(1);
    expect(restored.activeTabId).toBe("a");
    expect(restored.tabs[0]).toMatchObject({ configTab: "params", dirty: false, name: "Untitled Request" });
    expect(restored.tabs[0].draft).toMatchObject({ method: "GET", url: "u?legacy=1" });
  });
});
