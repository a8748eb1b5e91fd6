// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { makeTab, type ReceivedResponse, type Tab } from "../../store";
import { resetStore, useStore } from "../../store/store";
import { ResponsePane } from "./ResponsePane";

const clipboard = vi.fn(async (_text: string) => true);
const saved = vi.fn(
  async (_name: string, _body: string, _encoding: string, _title: string): Promise<string | null> => "/tmp/out.pdf",
);

beforeEach(() => {
  resetStore();
  (globalThis as { vantory?: unknown }).vantory = {
    clipboardSetText: clipboard,
    App: { LoadWorkspace: async () => "", SaveResponseToFile: saved },
  };
  clipboard.mockClear();
  saved.mockClear();
});
afterEach(() => {
  cleanup();
  delete (globalThis as { vantory?: unknown }).vantory;
});

const USERS = JSON.stringify({
  users: [
    { id: 1, name: "Ann" },
    { id: 2, name: "Bob" },
  ],
});

function response(fields: Partial<ReceivedResponse> = {}): ReceivedResponse {
  return {
    status: 200,
    statusText: "OK",
    headers: [{ key: "X-Trace", value: "abc-123" }],
    cookies: [],
    body: USERS,
    bodyEncoding: "text",
    truncated: false,
    contentType: "application/json",
    timeMs: 42,
    sizeBytes: USERS.length,
    receivedAt: 0,
    ...fields,
  };
}

function show(fields: Partial<Tab>) {
  const tab = makeTab(null, { response: response(), ...fields });
  useStore.setState({ tabs: [tab], activeTabId: tab.id });
  render(<ResponsePane />);
  return userEvent.setup();
}

const bodyText = () =>
  [...screen.getByRole("textbox", { name: "Response body" }).querySelectorAll(".vt-big-text__line")]
    .map((line) => line.textContent)
    .join("\n");

describe("the response, worked with", () => {
  it("filters a JSON body with JSONPath, and tells a bad path", async () => {
    const user = show({});
    const filter = screen.getByRole("textbox", { name: "Filter with JSONPath" });
    fireEvent.change(filter, { target: { value: "$.users[*].name" } });
    expect(JSON.parse(bodyText())).toEqual(["Ann", "Bob"]);
    expect(screen.getByText("2 matches")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Copy response body" }));
    expect(JSON.parse(clipboard.mock.calls[0][0])).toEqual(["Ann", "Bob"]);
    fireEvent.change(filter, { target: { value: "$.users[?(@.id ==" } });
    expect(screen.getByRole("alert").textContent).toMatch(/^Invalid JSONPath/);
    expect(bodyText()).toContain('"users"');
  });

  it("offers no filter for a body that is not JSON", () => {
    show({ response: response({ body: "<a/>", contentType: "application/xml" }), responseFormat: "xml" });
    expect(screen.queryByRole("textbox", { name: "Filter with JSONPath" })).toBeNull();
  });

  it("searches the body with Ctrl+F in Preview, marking and stepping through matches", async () => {
    const user = show({
      responseMode: "preview",
      responseFormat: "text",
      response: response({ body: "one two ONE three one" }),
    });
    fireEvent.keyDown(screen.getByRole("radiogroup", { name: "Response display mode" }), { key: "f", ctrlKey: true });
    const field = screen.getByRole("textbox", { name: "Search in response body" });
    expect(document.activeElement).toBe(field);
    await user.type(field, "one");
    const marks = () => Array.from(document.querySelectorAll("mark"));
    expect(marks().map((mark) => mark.textContent)).toEqual(["one", "ONE", "one"]);
    expect(screen.getByText("1 of 3")).toBeTruthy();
    await user.keyboard("{Enter}");
    expect(screen.getByText("2 of 3")).toBeTruthy();
    expect(marks()[1].className).toContain("vt-search-match--current");
    await user.click(screen.getByRole("button", { name: "Previous match" }));
    await user.click(screen.getByRole("button", { name: "Previous match" }));
    expect(screen.getByText("3 of 3")).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("search")).toBeNull();
    expect(marks()).toEqual([]);
  });

  it("searches the table in Visualize", async () => {
    const people = JSON.stringify([
      { id: 1, name: "Ann" },
      { id: 2, name: "Bob" },
    ]);
    const user = show({ responseMode: "visualize", response: response({ body: people }) });
    await user.click(screen.getByRole("button", { name: "Search in response body" }));
    await user.type(screen.getByRole("textbox", { name: "Search in response body" }), "bob");
    const table = screen.getByRole("table", { name: "Response table" });
    const hits = within(table)
      .getAllByRole("cell")
      .filter((cell) => cell.className.includes("vt-search-match"))
      .map((cell) => cell.textContent);
    expect(hits).toEqual(["Bob"]);
    expect(screen.getByText("1 of 1")).toBeTruthy();
  });

  it("copies a header's value", async () => {
    const user = show({ responseTab: "headers" });
    await user.click(screen.getByRole("button", { name: "Copy value of X-Trace" }));
    expect(clipboard).toHaveBeenCalledWith("abc-123");
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
  });

  it("saves the body as received, also a binary one the viewer cannot show", async () => {
    const user = show({
      response: response({ body: "JVBERi0=", bodyEncoding: "base64", contentType: "application/pdf" }),
    });
    await user.click(screen.getByRole("button", { name: "Save response to file" }));
    expect(saved).toHaveBeenCalledWith("response.pdf", "JVBERi0=", "base64", "Save response");
    expect(useStore.getState().toasts.map((toast) => toast.message)).toEqual(["Saved response to /tmp/out.pdf"]);
    saved.mockResolvedValueOnce(null);
    await user.click(screen.getByRole("button", { name: "Save to a file" }));
    expect(saved).toHaveBeenCalledTimes(2);
    expect(useStore.getState().toasts).toHaveLength(1);
  });

  it("shows the timing breakdown from the response time", async () => {
    const timings = {
      redirectUs: 0,
      dnsUs: 1200,
      connectUs: 800,
      tlsUs: 0,
      firstByteUs: 30000,
      downloadUs: 10000,
      totalUs: 42000,
    };
    const user = show({ response: response({ timings, httpVersion: "2" }) });
    await user.click(screen.getByRole("button", { name: "42 ms" }));
    const popover = screen.getByRole("dialog", { name: "Response timing" });
    const rows = within(popover)
      .getAllByRole("row")
      .map((row) => row.textContent);
    expect(rows).toEqual([
      "DNS lookup1.20 ms",
      "TCP connect0.80 ms",
      "Time to first byte30.0 ms",
      "Download10.0 ms",
      "Total42.0 ms",
    ]);
    expect(popover.textContent).toContain("HTTP/2");
    act(() => undefined);
  });
});
