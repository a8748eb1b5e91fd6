// OAuth 2.0 tokens for the request in a tab, or for a collection's or folder's
// grant in its editor pane; failures become toasts.

import {
  cancelOAuth2Grant,
  deleteOAuth2Token,
  getNewOAuth2Token,
  hasOAuth2Tokens,
  oauth2TokenDetails,
  refreshOAuth2Token,
  type OAuth2Config,
  type OAuth2TokenDetails,
} from "../../bridge/oauth2";
import { defaultAuth, makeRequestDraft, newId } from "../../request/model";
import { scopeIdOfPane } from "../../scopes/model";
import { oauth2Settings } from "../../request/prepare";
import { requestAsSent } from "../../scopes/resolve";
import { selectActiveVariables } from "../selectors";
import type { GetState, Slice } from "../store";

export type OAuth2TokenAction = "get" | "refresh" | "details" | "delete";

export interface OAuth2Actions {
  /** Whether this build keeps OAuth 2.0 tokens (only the desktop app does). */
  hasOAuth2Tokens(): boolean;
  /**
   * Runs one token action for the tab's request and answers the token's
   * details, or null when it failed (the failure is shown) or was cancelled.
   */
  oauth2Token(tabId: string, action: OAuth2TokenAction): Promise<OAuth2TokenDetails | null>;
  /** Ends a "get" under way for the tab, such as one waiting on the browser. */
  cancelOAuth2Token(tabId: string): void;
}

const running = new Map<string, string>();
const CANCELLED = ["authorization was cancelled", "token request cancelled"];

const FAILURE_TEXT: Record<OAuth2TokenAction, string> = {
  get: "Could not get a new access token",
  refresh: "Could not refresh the access token",
  details: "Could not read the access token",
  delete: "Could not remove the access token",
};

/**
 * The grant's settings of a tab's request as it is sent (an inherited grant
 * included, every scope's variables), or of a collection's or folder's own
 * grant in its editor pane: the grant a request inheriting from it uses.
 */
function configFor(get: GetState, paneId: string, id: string): OAuth2Config | null {
  const state = get();
  const scopes = { collections: state.collections, globals: state.globals, environment: selectActiveVariables(state) };
  const tab = state.tabs.find((candidate) => candidate.id === paneId);
  const nodeId = scopeIdOfPane(paneId);
  let sent;
  if (tab) sent = requestAsSent(tab.draft, tab.requestId, scopes);
  else if (nodeId !== null)
    sent = requestAsSent(makeRequestDraft({ auth: { ...defaultAuth(), type: "inherit" } }), nodeId, scopes);
  else return null;
  if (sent.draft.auth.type !== "oauth2") return null;
  return oauth2Settings(sent.draft, sent.variables, id) as OAuth2Config;
}

export const createOAuth2Slice: Slice<OAuth2Actions> = (_set, get) => ({
  hasOAuth2Tokens,
  oauth2Token: async (tabId, action) => {
    const id = newId("oauth");
    const config = configFor(get, tabId, id);
    if (config === null) return null;
    if (action === "get") running.set(tabId, id);
    try {
      switch (action) {
        case "get":
          return await getNewOAuth2Token(config);
        case "refresh":
          return await refreshOAuth2Token(config);
        case "details":
          return await oauth2TokenDetails(config);
        case "delete":
          await deleteOAuth2Token(config);
          return await oauth2TokenDetails(config);
      }
    } catch (err) {
      const message = (err as Error).message;
      if (!CANCELLED.includes(message)) get().notify(`${FAILURE_TEXT[action]}: ${message}`, "error");
      return null;
    } finally {
      if (running.get(tabId) === id) running.delete(tabId);
    }
  },
  cancelOAuth2Token: (tabId) => {
    const id = running.get(tabId);
    if (id !== undefined) void cancelOAuth2Grant(id);
  },
});
