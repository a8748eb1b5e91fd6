// The open editor tabs: opening, closing, editing drafts and saving them to
// the tree. The rules are in store/logic/tabs.ts.

import * as decide from "../logic/tabs";
import type { DraftChange, SaveTarget } from "../logic/tabs";
import { abortSend } from "../sendAborts";
import type { Slice } from "../store";
import type { Tab } from "../types";
import { runner } from "./apply";

export type { DraftChange, SaveTarget };

export interface TabActions {
  newTab(): void;
  duplicateTab(tabId: string): void;
  /** Aborts the tab's running send first. */
  closeTab(tabId: string): void;
  setActiveTab(tabId: string): void;
  updateDraft(tabId: string, change: DraftChange): void;
  updateTab(tabId: string, fields: Partial<Omit<Tab, "id">>): void;
  saveTab(tabId: string, target?: SaveTarget): void;
  requestSave(tabId: string): void;
  setSavePromptOpen(open: boolean): void;
  openRequest(requestId: string): void;
  /** Closes a clean tab; for one with unsaved changes, asks "Save / Don't save / Cancel" first. */
  requestCloseTab(tabId: string): void;
  /** The answer to that question. */
  resolveClosePrompt(choice: CloseChoice): void;
}

export type CloseChoice = "save" | "discard" | "cancel";

export const createTabSlice: Slice<TabActions> = (set, get) => {
  const run = runner(set, get);
  return {
    newTab: () => run((state) => decide.newTab(state)),
    duplicateTab: (tabId) => run((state) => decide.duplicateTab(state, tabId)),
    closeTab: (tabId) => {
      abortSend(tabId);
      run((state) => decide.closeTab(state, tabId));
    },
    setActiveTab: (tabId) => run((state) => decide.setActiveTab(state, tabId)),
    updateDraft: (tabId, change) => run((state) => decide.updateDraft(state, tabId, change)),
    updateTab: (tabId, fields) => run((state) => decide.updateTab(state, tabId, fields)),
    saveTab: (tabId, target) => {
      run((state) => decide.saveTab(state, tabId, target));
      // A tab whose close waited for the save form goes once it is saved.
      const { closeAfterSaveTabId, tabs } = get();
      if (closeAfterSaveTabId !== tabId) return;
      const saved = tabs.find((tab) => tab.id === tabId);
      if (saved && !saved.dirty && saved.requestId !== null) {
        set({ closeAfterSaveTabId: null });
        get().closeTab(tabId);
      }
    },
    requestSave: (tabId) => run((state) => decide.requestSave(state, tabId)),
    setSavePromptOpen: (open) =>
      set(open ? { savePromptOpen: true } : { savePromptOpen: false, closeAfterSaveTabId: null }),
    openRequest: (requestId) => run((state) => decide.openRequest(state, requestId)),
    requestCloseTab: (tabId) => {
      const tab = get().tabs.find((candidate) => candidate.id === tabId);
      if (!tab) return;
      if (tab.dirty) set({ closePromptTabId: tabId });
      else get().closeTab(tabId);
    },
    resolveClosePrompt: (choice) => {
      const tabId = get().closePromptTabId;
      if (tabId === null) return;
      set({ closePromptTabId: null });
      const tab = get().tabs.find((candidate) => candidate.id === tabId);
      if (!tab || choice === "cancel") return;
      if (choice === "discard") {
        get().closeTab(tabId);
        return;
      }
      if (tab.requestId !== null) {
        get().saveTab(tabId);
        const after = get().tabs.find((candidate) => candidate.id === tabId);
        if (after && !after.dirty) get().closeTab(tabId);
        return;
      }
      // An unsaved request needs a name and a place: the save form asks, and the tab closes after it.
      if (!get().canEdit()) return;
      set({ closeAfterSaveTabId: tabId });
      get().setActiveTab(tabId);
      get().requestSave(tabId);
    },
  };
};
