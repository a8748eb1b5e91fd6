import { describe, expect, it } from "vitest";
import { emptyWorkspace } from "../persistence/document";
import { defaultBody, makeRequestDraft, type RequestDraft } from "../request/model";
import { makeTab } from "../store/records";
import { memoryStorage } from "../store/preferences";
import { createAppStore } from "../store/store";
import { findRequest, makeRequestNode, type Collection, type RequestNode } from "../tree/tree";
import { rebasedTab, savedRequest } from "./tabBase";

const json = (text: string) => ({ ...defaultBody(), type: "json" as const, json: text });
const node = (fields: Partial<RequestDraft> & { name?: string; operationKey?: string } = {}): RequestNode => {
  const { name = "Get user", operationKey, ...draft } = fields;
  const request = makeRequestNode(
    "r1",
    name,
    makeRequestDraft({ url: "https://a.test/users/1", body: json("{}"), ...draft }),
  );
  if (operationKey !== undefined) request.operationKey = operationKey;
  return request;
};

/** A tab opened on `base`, then edited by the user. */
const edited = (base: RequestNode, changes: Partial<RequestDraft> & { name?: string }) => {
  const { name, ...draft } = changes;
  const tab = makeTab(base);
  return { ...tab, name: name ?? tab.name, draft: { ...tab.draft, ...draft }, dirty: true };
};

describe("savedRequest", () => {
  it.each([
    {
      case: "my body, their URL",
      mine: { body: json('{"a":1}') },
      theirs: { url: "https://b.test/users/1" },
      expected: { url: "https://b.test/users/1", body: json('{"a":1}') },
    },
    {
      case: "both changed the URL: mine wins",
      mine: { url: "https://mine.test" },
      theirs: { url: "https://theirs.test" },
      expected: { url: "https://mine.test" },
    },
    {
      case: "my JSON text, their body type",
      mine: { body: json('{"mine":true}') },
      theirs: { body: { ...json("{}"), type: "raw" as const } },
      expected: { body: { ...json('{"mine":true}'), type: "raw" } },
    },
    {
      case: "my rename, their method",
      mine: { name: "Fetch user" },
      theirs: { method: "POST" as const },
      expected: { name: "Fetch user", method: "POST" },
    },
    {
      case: "nothing changed by me",
      mine: {},
      theirs: { url: "https://theirs.test", operationKey: "get /users/{id}" },
      expected: { url: "https://theirs.test", operationKey: "get /users/{id}" },
    },
  ])("$case", ({ mine, theirs, expected }) => {
    const base = node();
    const saved = savedRequest(node(theirs), edited(base, mine));
    expect(saved).toMatchObject({ kind: "request", id: "r1", ...expected });
  });

  it("without a base the draft is stored whole", () => {
    const tab = { ...edited(node(), { body: json('{"a":1}') }), base: null };
    expect(savedRequest(node({ url: "https://theirs.test" }), tab).url).toBe("https://a.test/users/1");
  });
});

describe("rebasedTab", () => {
  it("a clean tab shows the request as it now stands", () => {
    const tab = makeTab(node());
    const now = node({ url: "https://b.test" });
    expect(rebasedTab(tab, now)).toMatchObject({ draft: { url: "https://b.test" }, base: now, dirty: false });
    expect(rebasedTab(tab, tab.base!)).toBe(tab);
  });

  it("a dirty tab keeps its changes over the request as it now stands", () => {
    const tab = edited(node(), { body: json('{"a":1}') });
    const now = node({ url: "https://b.test" });
    const rebased = rebasedTab(tab, now);
    expect(rebased).toMatchObject({ draft: { url: "https://b.test", body: json('{"a":1}') }, base: now, dirty: true });
    // Saved later, the colleague's URL is not reverted.
    expect(savedRequest(now, rebased)).toMatchObject({ url: "https://b.test", body: json('{"a":1}') });
  });
});

describe("saving a stale tab", () => {
  it("I edit the body, a colleague changes the URL, the pull arrives, I save: both stay", () => {
    const store = createAppStore({ storage: memoryStorage() });
    const withRequest = (request: RequestNode): Collection[] => [{ id: "c", name: "Main", children: [request] }];
    store.getState().hydrateWorkspace({ ...emptyWorkspace(), collections: withRequest(node()) });
    store.getState().openRequest("r1");
    const tabId = store.getState().activeTabId!;
    store.getState().updateDraft(tabId, { body: json('{"mine":1}') });

    store
      .getState()
      .hydrateWorkspace({ ...emptyWorkspace(), collections: withRequest(node({ url: "https://colleague.test" })) });
    store.getState().saveTab(tabId);

    const saved = findRequest(store.getState().collections, "r1")!;
    expect([saved.url, saved.body.json]).toEqual(["https://colleague.test", '{"mine":1}']);
    expect(store.getState().tabs.find((tab) => tab.id === tabId)).toMatchObject({ dirty: false, base: saved });
  });
});
