// Which grant "Get New Access Token" asks the backend for: a request's own, or
// a collection's in its editor pane, with every scope's variables resolved, so
// the token is the one the send looks up.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { OAuth2Config } from "../../bridge/oauth2";
import { defaultAuth, defaultOAuth2Auth, makeKeyValue, makeRequestDraft } from "../../request/model";
import { scopePaneId } from "../../scopes/model";
import type { Collection, RequestNode } from "../../tree/tree";
import { makeTab, memoryStorage } from "..";
import { createAppStore } from "../store";

const grant = {
  ...defaultOAuth2Auth(),
  authUrl: "{{issuer}}/authorize",
  tokenUrl: "{{issuer}}/token",
  clientId: "{{client}}",
};

afterEach(() => {
  delete (globalThis as { vantory?: unknown }).vantory;
});

describe("OAuth 2.0 token actions", () => {
  it.each([
    {
      name: "a request's own grant",
      requestAuth: { ...defaultAuth(), type: "oauth2" as const, oauth2: grant },
      pane: "tab",
    },
    { name: "a grant the request inherits", requestAuth: { ...defaultAuth(), type: "inherit" as const }, pane: "tab" },
    {
      name: "the collection's grant in its pane",
      requestAuth: { ...defaultAuth(), type: "none" as const },
      pane: "scope",
    },
  ])("$name: settings with the collection's and the globals' variables", async ({ requestAuth, pane }) => {
    const asked: OAuth2Config[] = [];
    const details = { present: true, tokenType: "Bearer", scope: "", expiresAt: 0, expired: false, refreshable: false };
    (globalThis as { vantory?: unknown }).vantory = {
      App: { GetNewOAuth2Token: vi.fn(async (config: OAuth2Config) => (asked.push(config), details)) },
    };
    const request: RequestNode = { ...makeRequestDraft({ auth: requestAuth }), kind: "request", id: "req", name: "Me" };
    const collection: Collection = {
      id: "col",
      name: "Identity",
      variables: [makeKeyValue("issuer", "https://id.test")],
      auth: { ...defaultAuth(), type: "oauth2", oauth2: { ...grant, clientId: "{{client}}" } },
      children: [request],
    };
    const store = createAppStore({ storage: memoryStorage() });
    const tab = makeTab(request);
    store.setState({
      collections: [collection],
      tabs: [tab],
      activeTabId: tab.id,
      globals: [{ id: "g", key: "client", value: "desk-app", secret: false }],
    });

    const got = await store.getState().oauth2Token(pane === "tab" ? tab.id : scopePaneId("col"), "get");
    expect(got).toEqual(details);
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatchObject({
      grantType: "authorization_code",
      authUrl: "https://id.test/authorize",
      tokenUrl: "https://id.test/token",
      clientId: "desk-app",
    });
  });

  it("asks nothing for a pane without a grant", async () => {
    const call = vi.fn();
    (globalThis as { vantory?: unknown }).vantory = { App: { GetNewOAuth2Token: call } };
    const store = createAppStore({ storage: memoryStorage() });
    expect(await store.getState().oauth2Token(scopePaneId("missing"), "get")).toBeNull();
    expect(call).not.toHaveBeenCalled();
  });
});
