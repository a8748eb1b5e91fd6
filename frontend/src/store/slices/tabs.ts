// The open editor tabs: opening, closing, editing drafts and saving them to
// the tree.

import { copyRequestDraft, newId, type RequestDraft } from "../../request/model";
import { findRequest, insertChild, makeRequestNode, pathToNode, updateNode } from "../../tree/tree";
import { makeTab, replaceTab } from "../records";
import { abortSend } from "../sendAborts";
import type { Slice } from "../store";
import type { Tab } from "../types";

/** Where `saveTab` puts a new request. */
export interface SaveTarget {
  name: string;
  parentId: string;
}

export type DraftChange = Partial<RequestDraft> | ((draft: RequestDraft) => Partial<RequestDraft>);

export interface TabActions {
  newTab(): void;
  duplicateTab(tabId: string): void;
  closeTab(tabId: string): void;
  setActiveTab(tabId: string): void;
  updateDraft(tabId: string, change: DraftChange): void;
  updateTab(tabId: string, fields: Partial<Omit<Tab, "id">>): void;
  saveTab(tabId: string, target?: SaveTarget): void;
  requestSave(tabId: string): void;
  setSavePromptOpen(open: boolean): void;
  openRequest(requestId: string): void;
}

function savedMessage(name: string): string {
  return `Saved "${name}"`;
}

export const createTabSlice: Slice<TabActions> = (set, get) => {
  const findTab = (tabId: string) => get().tabs.find((tab) => tab.id === tabId);

  const appendTab = (tab: Tab) => set({ tabs: [...get().tabs, tab], activeTabId: tab.id });

  const saveTab = (tabId: string, target?: SaveTarget) => {
    const tab = findTab(tabId);
    if (!tab || !get().canEdit()) return;
    const { collections } = get();

    if (target === undefined) {
      if (tab.requestId === null) return;
      const stored = findRequest(collections, tab.requestId);
      // A link to a request that is gone (it is unlinked on delete) saves nowhere.
      if (!stored) return;
      const node = makeRequestNode(stored.id, tab.name, tab.draft);
      if (stored.operationKey !== undefined) node.operationKey = stored.operationKey;
      set({
        collections: updateNode(collections, stored.id, () => node),
        tabs: replaceTab(get().tabs, tabId, (current) => ({ ...current, dirty: false })),
      });
      get().notify(savedMessage(tab.name), "success");
      return;
    }

    const name = target.name.trim() || tab.name;
    const id = newId("req");
    const nextCollections = insertChild(collections, target.parentId, makeRequestNode(id, name, tab.draft));
    // A parent that is gone (or is a request) takes nothing; linking the tab
    // to a request that was never stored would lose the draft on the next save.
    if (nextCollections === collections) return;
    const expanded = { ...get().expanded };
    for (const ancestor of pathToNode(collections, target.parentId) ?? []) expanded[ancestor] = true;
    expanded[target.parentId] = true;
    set({
      collections: nextCollections,
      expanded,
      revealNodeId: id,
      tabs: replaceTab(get().tabs, tabId, (current) => ({ ...current, requestId: id, name, dirty: false })),
      savePromptOpen: false,
    });
    get().notify(savedMessage(name), "success");
  };

  return {
    newTab: () => appendTab(makeTab(null)),

    duplicateTab: (tabId) => {
      const tab = findTab(tabId);
      if (!tab) return;
      appendTab(makeTab(null, { name: `${tab.name} Copy`, draft: copyRequestDraft(tab.draft), dirty: true }));
    },

    closeTab: (tabId) => {
      abortSend(tabId);
      const { tabs, activeTabId } = get();
      const index = tabs.findIndex((tab) => tab.id === tabId);
      if (index === -1) return;
      const remaining = tabs.filter((tab) => tab.id !== tabId);
      if (activeTabId !== tabId) {
        set({ tabs: remaining });
        return;
      }
      // The tab that moves into the closed one's place, else the new last one.
      const next = remaining[index] ?? remaining[remaining.length - 1];
      set({ tabs: remaining, activeTabId: next ? next.id : null });
    },

    setActiveTab: (tabId) => {
      if (get().activeTabId === tabId || !findTab(tabId)) return;
      set({ activeTabId: tabId });
    },

    updateDraft: (tabId, change) => {
      const tabs = replaceTab(get().tabs, tabId, (tab) => {
        const fields = typeof change === "function" ? change(tab.draft) : change;
        return { ...tab, draft: { ...tab.draft, ...fields }, dirty: true };
      });
      if (tabs !== get().tabs) set({ tabs });
    },

    updateTab: (tabId, fields) => {
      const tabs = replaceTab(get().tabs, tabId, (tab) => {
        // Panes and modes never make a tab dirty; a rename does. Only a save
        // clears the flag, so an explicit `dirty: false` here is ignored.
        const renamed = fields.name !== undefined && fields.name !== tab.name;
        return { ...tab, ...fields, id: tab.id, dirty: tab.dirty || renamed || fields.dirty === true };
      });
      if (tabs !== get().tabs) set({ tabs });
    },

    saveTab,

    requestSave: (tabId) => {
      const tab = findTab(tabId);
      if (!tab || !get().canEdit()) return;
      if (tab.requestId !== null) saveTab(tabId);
      else set({ savePromptOpen: true, infoPanelOpen: true });
    },

    setSavePromptOpen: (open) => set({ savePromptOpen: open }),

    openRequest: (requestId) => {
      const { tabs, collections } = get();
      const open = tabs.find((tab) => tab.requestId === requestId);
      if (open) {
        if (get().activeTabId !== open.id) set({ activeTabId: open.id });
        return;
      }
      const request = findRequest(collections, requestId);
      if (request) appendTab(makeTab(request));
    },
  };
};
