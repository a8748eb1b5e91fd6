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
}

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
    saveTab: (tabId, target) => run((state) => decide.saveTab(state, tabId, target)),
    requestSave: (tabId) => run((state) => decide.requestSave(state, tabId)),
    setSavePromptOpen: (open) => set({ savePromptOpen: open }),
    openRequest: (requestId) => run((state) => decide.openRequest(state, requestId)),
  };
};
