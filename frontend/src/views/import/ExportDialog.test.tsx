// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { makeSavedExample } from "../../examples/examples";
import { convertPostmanCollection, convertPostmanEnvironment } from "../../importers/postman";
import { defaultAuth, defaultBody, makeKeyValue, makeRequestDraft } from "../../request/model";
import { normalizeDraft } from "../../request/url";
import { resetStore, useStore } from "../../store/store";
import { makeRequestNode, type Collection, type RequestNode } from "../../tree/tree";
import { ExportDialog } from "./ExportDialog";
import { closeExport, openExport } from "./exportDialog";

const saved = vi.fn(async (_name: string, _text: string, _encoding: string): Promise<string | null> => "/tmp/out");
const state = () => useStore.getState();
const toasts = () => state().toasts.map((toast) => [toast.message, toast.tone]);

function request(id: string, name: string, url: string, extra: Partial<RequestNode> = {}): RequestNode {
  return { ...makeRequestNode(id, name, normalizeDraft(makeRequestDraft({ url }))), ...extra };
}

const COLLECTION: Collection = {
  id: "col",
  name: "Shop: API",
  description: "The shop.",
  children: [
    request("r1", "List items", "{{base}}/items?limit=10", {
      description: "All items.",
      examples: [makeSavedExample({ name: "Two items", status: 200, contentType: "application/json", body: "[1,2]" })],
    }),
    {
      kind: "folder",
      id: "fld",
      name: "Orders",
      children: [
        request("r2", "Get order", "{{base}}/orders/{{id}}"),
        request("r3", "Same order", "{{base}}/orders/:id"),
      ],
    },
  ],
};

beforeEach(() => {
  resetStore();
  useStore.setState({
    collections: [COLLECTION],
    environments: [
      {
        id: "env",
        name: "Local",
        variables: [{ id: "v", key: "base", value: "http://localhost:8080", secret: false }],
      },
    ],
    activeEnvironmentId: "env",
  });
  (globalThis as { vantory?: unknown }).vantory = { App: { LoadWorkspace: async () => "", SaveResponseToFile: saved } };
  saved.mockClear();
});
afterEach(() => {
  cleanup();
  act(() => closeExport());
  delete (globalThis as { vantory?: unknown }).vantory;
});

async function exportAs(nodeId: string, label: string) {
  render(<ExportDialog />);
  act(() => openExport(nodeId));
  const user = userEvent.setup();
  await user.click(screen.getByRole("radio", { name: new RegExp(label) }));
  await user.click(screen.getByRole("button", { name: "Export…" }));
  await vi.waitFor(() => expect(saved).toHaveBeenCalledTimes(1));
  const [name, text, encoding] = saved.mock.calls[0];
  expect(encoding).toBe("text");
  return { name, text };
}

describe("Export dialog", () => {
  it("writes a collection as Postman v2.1 that our importer reads back with its folders, descriptions and examples", async () => {
    const { name, text } = await exportAs("col", "Postman Collection");
    expect(name).toBe("Shop API.postman_collection.json");
    expect(screen.queryByRole("dialog")).toBeNull();
    const back = convertPostmanCollection(text, [], []);
    expect(back.requestCount).toBe(3);
    expect(back.collection.description).toBe("The shop.");
    const [list, folder] = back.collection.children;
    // The importer gives the query as rows; the workspace writes them into the URL on load.
    expect(list.kind === "request" && normalizeDraft(list)).toMatchObject({
      name: "List items",
      url: "{{base}}/items?limit=10",
      description: "All items.",
    });
    expect(list.kind === "request" && list.examples?.map((e) => [e.name, e.status, e.body])).toEqual([
      ["Two items", 200, "[1,2]"],
    ]);
    expect(folder.kind === "folder" && folder.children.map((child) => child.name)).toEqual(["Get order", "Same order"]);
    await vi.waitFor(() => expect(toasts()).toEqual([["Exported to /tmp/out", "success"]]));
  });

  it("writes OpenAPI 3.1 with the environment's server and says which request was left out", async () => {
    const { name, text } = await exportAs("col", "OpenAPI 3.1");
    expect(name).toBe("Shop API.openapi.json");
    const document = JSON.parse(text);
    expect(document.openapi).toMatch(/^3\.1/);
    expect(Object.keys(document.paths).sort()).toEqual(["/items", "/orders/{id}"]);
    await vi.waitFor(() =>
      expect(toasts()[0][0]).toMatch(/^Exported to \/tmp\/out; 1 request left out \(Same order: /),
    );
  });

  it("writes a folder as a shell script with the active environment's values", async () => {
    const { name, text } = await exportAs("fld", "Shell script");
    expect(name).toBe("Orders.sh");
    expect(text).toMatch(/^#!\/bin\/sh\n/);
    expect(text).toContain("http://localhost:8080/orders/");
    expect(text).not.toContain("List items");
  });

  it("says nothing when the save dialog is cancelled", async () => {
    saved.mockResolvedValueOnce(null);
    await exportAs("col", "Postman Collection");
    await Promise.resolve();
    expect(toasts()).toEqual([]);
  });

  it("tells a failed write and keeps the workspace as it was", async () => {
    saved.mockRejectedValueOnce(new Error('write "x": permission denied'));
    await exportAs("col", "Postman Collection");
    await vi.waitFor(() => expect(toasts()).toEqual([['Export failed: write "x": permission denied', "error"]]));
    expect(state().collections).toEqual([COLLECTION]);
  });
});

describe("Export of an environment and of the history", () => {
  it("writes the environment as a Postman environment our importer reads back", async () => {
    await state().exportEnvironment("env");
    const [name, text] = saved.mock.calls[0];
    expect(name).toBe("Local.postman_environment.json");
    const back = convertPostmanEnvironment(text, []);
    expect(back.variables.map((v) => [v.key, v.value])).toEqual([["base", "http://localhost:8080"]]);
  });

  it("writes the history as HAR 1.2", async () => {
    useStore.setState({
      history: [
        {
          id: "h",
          requestId: null,
          name: "Ping",
          method: "GET",
          url: "http://a.test/p",
          status: 200,
          timeMs: 5,
          timestamp: 0,
        },
      ],
    });
    await state().exportHistory();
    const [name, text] = saved.mock.calls[0];
    expect(name).toBe("history.har");
    const har = JSON.parse(text);
    expect(har.log.version).toBe("1.2");
    expect(har.log.entries.map((e: { request: { url: string } }) => e.request.url)).toEqual(["http://a.test/p"]);

    await state().exportHistoryEntry("h");
    expect(saved.mock.calls[1][0]).toBe("Ping.har");
    expect(JSON.parse(saved.mock.calls[1][1]).log.entries).toHaveLength(1);
  });

  it("writes one exchange as HAR 1.2 without credentials or secret values", async () => {
    const tabId = state().activeTabId!;
    useStore.setState({
      environments: [
        {
          id: "env",
          name: "Local",
          variables: [
            { id: "v", key: "base", value: "http://localhost:8080", secret: false },
            { id: "k", key: "key", value: "s3cret", secret: true },
          ],
        },
      ],
      activeEnvironmentId: "env",
    });
    state().updateDraft(tabId, {
      method: "POST",
      url: "{{base}}/items?key={{key}}",
      headers: [makeKeyValue("X-Trace", "1"), makeKeyValue("Cookie", "sid=abc")],
      auth: { ...defaultAuth(), type: "bearer", bearerToken: "tok" },
      body: { ...defaultBody(), type: "raw", raw: "hello" },
    });
    state().updateTab(tabId, {
      response: {
        status: 201,
        statusText: "Created",
        headers: [
          { key: "Content-Type", value: "text/plain" },
          { key: "Set-Cookie", value: "sid=new" },
        ],
        cookies: [],
        body: "made",
        bodyEncoding: "text",
        truncated: false,
        contentType: "text/plain",
        timeMs: 40,
        sizeBytes: 4,
        receivedAt: Date.UTC(2026, 0, 2, 3, 4, 5),
      },
    });
    await state().exportExchange(tabId);
    const [name, text] = saved.mock.calls[0];
    expect(name).toBe("Untitled Request.har");
    expect(text).not.toMatch(/s3cret|tok|sid=/);
    const [entry] = JSON.parse(text).log.entries;
    expect(entry.startedDateTime).toBe("2026-01-02T03:04:04.960Z");
    expect(entry.request).toMatchObject({ method: "POST", url: "http://localhost:8080/items?key={{key}}" });
    const names = entry.request.headers.map((h: { name: string }) => h.name.toLowerCase());
    expect(names).toContain("x-trace");
    expect(names).not.toContain("cookie");
    expect(names).not.toContain("authorization");
    expect(entry.request.postData).toMatchObject({ text: "hello" });
    expect(entry.response).toMatchObject({ status: 201, content: { text: "made" } });
    expect(entry.response.headers).toEqual([{ name: "Content-Type", value: "text/plain" }]);
  });
});
