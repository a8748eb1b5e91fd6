// A tab's base: the saved request as the tab last knew it (when it was opened,
// last saved or last synced). Saving lays only the fields the user changed
// since then over the stored request, so a colleague's change to another field
// that arrived meanwhile survives the save. Pure: the store and the document
// hydration call these.

import { copyRequestDraft } from "../request/model";
import type { Tab } from "../store/types";
import { makeRequestNode, type RequestNode } from "../tree/tree";
import { mergeFields } from "./merge";

/** Fields merged one level deeper: an edit of the body's JSON and a change of its type both count. */
const NESTED_FIELDS = ["auth", "body"] as const;

type Item = Record<string, unknown>;

/** A request in the form a tab holds it, so defaults filled in on either side never read as changes. */
function normalized(request: RequestNode, name = request.name, id = request.id): RequestNode {
  const node = makeRequestNode(id, name, request);
  if (request.operationKey !== undefined) node.operationKey = request.operationKey;
  return node;
}

/**
 * The request to store when the tab is saved over `stored`: the tab's changes
 * since its base laid over the stored request. Without a base for this request
 * the tab's draft is stored whole.
 */
export function savedRequest(stored: RequestNode, tab: Pick<Tab, "name" | "draft" | "base">): RequestNode {
  const edited = makeRequestNode(stored.id, tab.name, tab.draft);
  if (stored.operationKey !== undefined) edited.operationKey = stored.operationKey;
  if (stored.description !== undefined) edited.description = stored.description;
  if (stored.examples !== undefined) edited.examples = stored.examples;
  if (!tab.base || tab.base.id !== stored.id) return edited;
  const base = normalized(tab.base) as unknown as Item;
  const current = normalized(stored) as unknown as Item;
  const local = edited as unknown as Item;
  const merged = mergeFields(base, current, local);
  for (const field of NESTED_FIELDS) {
    merged[field] = mergeFields(base[field] as Item, current[field] as Item, local[field] as Item);
  }
  return merged as unknown as RequestNode;
}

/**
 * The tab after its stored request changed under it (a sync, a switch back):
 * a clean tab shows the request; a dirty one keeps the user's changes laid
 * over it. Either way the request becomes the tab's base. The same tab when
 * nothing changed for it.
 */
export function rebasedTab(tab: Tab, request: RequestNode): Tab {
  if (tab.base === request) return tab;
  if (!tab.dirty) return { ...tab, name: request.name, draft: copyRequestDraft(request), base: request };
  // Without a base nothing tells the user's changes apart: the tab stays as it is.
  if (!tab.base) return tab;
  const merged = savedRequest(request, tab);
  return { ...tab, name: merged.name, draft: copyRequestDraft(merged), base: request };
}
