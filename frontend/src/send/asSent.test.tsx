// @vitest-environment jsdom
// A request that inherits its authorization shows and records what it really
// sends: the code snippet and the history entry get the folder's or
// collection's authorization and headers, and history keeps no secret.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import type { HttpRequest, HttpSender } from "../bridge/backend";
import { defaultAuth, makeKeyValue, makeRequestDraft, type AuthType, type RequestAuth } from "../request/model";
import { makeTab, memoryStorage } from "../store";
import { createAppStore, resetStore, useStore } from "../store/store";
import type { Collection, RequestNode } from "../tree/tree";
import { CodeSnippetDialog } from "../views/snippets/CodeSnippetDialog";
import { closeCodeSnippet, openCodeSnippet } from "../views/snippets/snippetDialog";

vi.mock("../editor", () => ({
  CodeEditor: (props: { value: string; ariaLabel?: string }) => (
    <textarea aria-label={props.ariaLabel} value={props.value} readOnly />
  ),
}));

const auth = (type: AuthType, fields: Partial<RequestAuth> = {}): RequestAuth => ({
  ...defaultAuth(),
  type,
  ...fields,
});

interface Case {
  name: string;
  request: RequestAuth;
  folder?: RequestAuth;
  collection?: RequestAuth;
  /** The Authorization header that goes out (the snippet shows it), or null for none. */
  header: string | null;
  /** The auth type the history entry keeps. */
  recorded: AuthType;
}

const cases: Case[] = [
  {
    name: "inherits the folder's",
    request: auth("inherit"),
    folder: auth("bearer", { bearerToken: "{{token}}" }),
    collection: auth("basic", { basicUsername: "ada", basicPassword: "pw" }),
    header: "Bearer folder-secret",
    recorded: "bearer",
  },
  {
    name: "passes an inheriting folder for the collection's",
    request: auth("inherit"),
    folder: auth("inherit"),
    collection: auth("basic", { basicUsername: "ada", basicPassword: "pw" }),
    header: `Basic ${btoa("ada:pw")}`,
    recorded: "basic",
  },
  { name: "with nothing to inherit sends none", request: auth("inherit"), header: null, recorded: "none" },
  {
    name: "keeps its own",
    request: auth("bearer", { bearerToken: "own" }),
    collection: auth("basic", { basicUsername: "ada", basicPassword: "pw" }),
    header: "Bearer own",
    recorded: "bearer",
  },
];

function workspace(c: Case): { collections: Collection[]; request: RequestNode } {
  const request: RequestNode = {
    ...makeRequestDraft({ url: "{{base}}/orders", auth: c.request }),
    kind: "request",
    id: "req_orders",
    name: "Orders",
  };
  const collection: Collection = {
    id: "col_shop",
    name: "Shop",
    variables: [makeKeyValue("base", "http://shop.test")],
    headers: [makeKeyValue("X-Team", "blue")],
    ...(c.collection ? { auth: c.collection } : {}),
    children: [
      {
        kind: "folder",
        id: "fol_admin",
        name: "Admin",
        variables: [makeKeyValue("token", "folder-secret")],
        ...(c.folder ? { auth: c.folder } : {}),
        children: [request],
      },
    ],
  };
  return { collections: [collection], request };
}

afterEach(() => {
  cleanup();
  act(() => closeCodeSnippet());
});

describe("a request under scopes", () => {
  it.each(cases)("$name: the snippet shows the authorization and headers sent", (c) => {
    resetStore();
    const { collections, request } = workspace(c);
    const tab = makeTab(request);
    useStore.setState({ collections, tabs: [tab], activeTabId: tab.id });
    render(<CodeSnippetDialog />);
    act(() => openCodeSnippet(tab.id));
    const code = (screen.getByRole("textbox", { name: "cURL code" }) as HTMLTextAreaElement).value;
    expect(code).toContain("http://shop.test/orders");
    expect(code).toContain("X-Team: blue");
    if (c.header === null) expect(code).not.toMatch(/Authorization/i);
    else expect(code).toContain(`Authorization: ${c.header}`);
  });

  it.each(cases)("$name: history records the authorization sent, without its secrets", async (c) => {
    const sent: HttpRequest[] = [];
    const sender: HttpSender = async (request) => {
      sent.push(request);
      return {
        status: 200,
        statusText: "OK",
        headers: [],
        cookies: null,
        body: "",
        bodyEncoding: "text",
        contentType: "",
        timeMs: 1,
        sizeBytes: 0,
        truncated: false,
      };
    };
    const store = createAppStore({
      storage: memoryStorage(),
      send: { sender: () => sender, cancelBackend: () => {}, runScript: () => Promise.reject(new Error("none")) },
    });
    const { collections, request } = workspace(c);
    const tab = makeTab(request);
    store.setState({ collections, tabs: [tab], activeTabId: tab.id });
    await store.getState().sendRequest(tab.id);

    const wire = sent[0].headers.find((h) => h.key.toLowerCase() === "authorization")?.value ?? null;
    expect(wire).toBe(c.header);
    const entry = store.getState().history[0];
    expect(entry.request?.auth).toEqual({ type: c.recorded });
    expect(entry.request?.headers.map((h) => `${h.key}: ${h.value}`)).toContain("X-Team: blue");
    expect(JSON.stringify(entry)).not.toMatch(/folder-secret|"pw"/);
  });
});
