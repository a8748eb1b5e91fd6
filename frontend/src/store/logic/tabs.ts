// The decisions of the tab actions: which tab becomes active, what makes a tab
// dirty, and the save rules (in place, or as a new request under a parent).

import { copyRequestDraft, type RequestDraft } from "../../request/model";
import { savedRequest } from "../../sync/tabBase";
import { normalizeDraft } from "../../request/url";
import { findRequest, insertChild, makeRequestNode, pathToNode, updateNode } from "../../tree/tree";
import { makeTab, replaceTab } from "../records";
import type { StoreData } from "../state";
import type { Tab } from "../types";
import { UNCHANGED, canEdit, changed, makeId, viewOnlyRefusal, type IdMaker, type Outcome } from "./outcome";

/** Where `saveTab` puts a new request. */
export interface SaveTarget {
  name: string;
  parentId: string;
}

export type DraftChange = Partial<RequestDraft> | ((draft: RequestDraft) => Partial<RequestDraft>);

type TabState = Pick<StoreData, "tabs" | "activeTabId">;
type SaveState = Pick<StoreData, "tabs" | "collections" | "expanded" | "activeWorkspace">;

export function savedMessage(name: string): string {
  return `Saved "${name}"`;
}

const findTab = (state: Pick<StoreData, "tabs">, tabId: string) => state.tabs.find((tab) => tab.id === tabId);

/** The tab appended and made active. */
export function appendTab(state: Pick<StoreData, "tabs">, tab: Tab): Outcome {
  return changed({ tabs: [...state.tabs, tab], activeTabId: tab.id });
}

export function newTab(state: Pick<StoreData, "tabs">, ids: IdMaker = makeId): Outcome {
  return appendTab(state, makeTab(null, { id: ids("tab") }));
}

/** An unsaved, dirty copy named "${name} Copy", not linked to the saved request. */
export function duplicateTab(state: Pick<StoreData, "tabs">, tabId: string, ids: IdMaker = makeId): Outcome {
  const tab = findTab(state, tabId);
  if (!tab) return UNCHANGED;
  return appendTab(
    state,
    makeTab(null, { id: ids("tab"), name: `${tab.name} Copy`, draft: copyRequestDraft(tab.draft), dirty: true }),
  );
}

/**
 * Removes the tab. If it was active, the tab that moves into its place becomes
 * active, else the new last one, else none.
 */
export function closeTab(state: TabState, tabId: string): Outcome {
  const { tabs, activeTabId } = state;
  const index = tabs.findIndex((tab) => tab.id === tabId);
  if (index === -1) return UNCHANGED;
  const remaining = tabs.filter((tab) => tab.id !== tabId);
  if (activeTabId !== tabId) return changed({ tabs: remaining });
  const next = remaining[index] ?? remaining[remaining.length - 1];
  return changed({ tabs: remaining, activeTabId: next ? next.id : null });
}

export function setActiveTab(state: TabState, tabId: string): Outcome {
  if (state.activeTabId === tabId || !findTab(state, tabId)) return UNCHANGED;
  return changed({ activeTabId: tabId });
}

/**
 * Lays the change over the draft; any change, even to the same value, makes
 * the tab dirty. A change of the URL or the rows that leaves them apart (an
 * import that sets both) is brought back in step: the rows are the URL's query.
 */
export function updateDraft(state: Pick<StoreData, "tabs">, tabId: string, change: DraftChange): Outcome {
  const tabs = replaceTab(state.tabs, tabId, (tab) => {
    const fields = typeof change === "function" ? change(tab.draft) : change;
    const draft = { ...tab.draft, ...fields };
    const touchesUrl = "url" in fields || "params" in fields || "pathVariables" in fields;
    return { ...tab, draft: touchesUrl ? normalizeDraft(draft) : draft, dirty: true };
  });
  return tabs === state.tabs ? UNCHANGED : changed({ tabs });
}

/**
 * Lays the fields over the tab. Panes and modes never make a tab dirty; a new
 * name does. Only a save clears the flag, so `dirty: false` here is ignored.
 */
export function updateTab(state: Pick<StoreData, "tabs">, tabId: string, fields: Partial<Omit<Tab, "id">>): Outcome {
  const tabs = replaceTab(state.tabs, tabId, (tab) => {
    const renamed = fields.name !== undefined && fields.name !== tab.name;
    return { ...tab, ...fields, id: tab.id, dirty: tab.dirty || renamed || fields.dirty === true };
  });
  return tabs === state.tabs ? UNCHANGED : changed({ tabs });
}

/**
 * Saves the tab: in place when it is linked to a request and no target is
 * given (keeping the stored `operationKey`, description and examples), or as a new request under the
 * target's parent, which is opened up to it and revealed.
 */
export function saveTab(state: SaveState, tabId: string, target?: SaveTarget, ids: IdMaker = makeId): Outcome {
  const tab = findTab(state, tabId);
  if (!tab) return UNCHANGED;
  if (!canEdit(state)) return viewOnlyRefusal(state);
  const { collections } = state;

  if (target === undefined) {
    if (tab.requestId === null) return UNCHANGED;
    const stored = findRequest(collections, tab.requestId);
    // A link to a request that is gone (it is unlinked on delete) saves nowhere.
    if (!stored) return UNCHANGED;
    // The tab edits only the draft and the name: what else the request holds
    // (its operation key, description and saved examples) stays as stored, and
    // only the fields changed in the tab replace a colleague's change synced meanwhile.
    const node = savedRequest(stored, tab);
    return changed(
      {
        collections: updateNode(collections, stored.id, () => node),
        tabs: replaceTab(state.tabs, tabId, (current) => ({
          ...current,
          name: node.name,
          draft: copyRequestDraft(node),
          base: node,
          dirty: false,
        })),
      },
      { message: savedMessage(tab.name), tone: "success" },
    );
  }

  const name = target.name.trim() || tab.name;
  const id = ids("req");
  const created = makeRequestNode(id, name, tab.draft);
  const nextCollections = insertChild(collections, target.parentId, created);
  // A parent that is gone (or is a request) takes nothing; linking the tab
  // to a request that was never stored would lose the draft on the next save.
  if (nextCollections === collections) return UNCHANGED;
  const expanded = { ...state.expanded };
  for (const ancestor of pathToNode(collections, target.parentId) ?? []) expanded[ancestor] = true;
  expanded[target.parentId] = true;
  return changed(
    {
      collections: nextCollections,
      expanded,
      revealNodeId: id,
      tabs: replaceTab(state.tabs, tabId, (current) => ({
        ...current,
        requestId: id,
        name,
        base: created,
        dirty: false,
      })),
      savePromptOpen: false,
    },
    { message: savedMessage(name), tone: "success" },
  );
}

/** Saves a linked tab in place; for an unsaved one, opens the save form in the info panel. */
export function requestSave(state: SaveState, tabId: string): Outcome {
  const tab = findTab(state, tabId);
  if (!tab) return UNCHANGED;
  if (!canEdit(state)) return viewOnlyRefusal(state);
  if (tab.requestId !== null) return saveTab(state, tabId);
  return changed({ savePromptOpen: true, infoPanelOpen: true });
}

/** Activates the tab that shows the request, or opens the request in a new tab. */
export function openRequest(
  state: TabState & Pick<StoreData, "collections">,
  requestId: string,
  ids: IdMaker = makeId,
): Outcome {
  const open = state.tabs.find((tab) => tab.requestId === requestId);
  if (open) return setActiveTab(state, open.id);
  const request = findRequest(state.collections, requestId);
  return request ? appendTab(state, makeTab(request, { id: ids("tab") })) : UNCHANGED;
}
