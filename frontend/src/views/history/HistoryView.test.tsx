// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetStore, useStore } from "../../store/store";
import { HistoryView } from "./HistoryView";

beforeEach(() => resetStore());
afterEach(cleanup);

/** The rows' own buttons, without each row's "Export … as HAR" button. */
function rowsOf(group: HTMLElement): HTMLElement[] {
  return within(group)
    .getAllByRole("button")
    .filter((button) => !button.getAttribute("aria-label")?.startsWith("Export "));
}

it("shows entries with their status, opens one in a tab and clears", async () => {
  const user = userEvent.setup();
  const { addHistoryEntry } = useStore.getState();
  const base = { requestId: null, timeMs: 12, timestamp: Date.now() };
  addHistoryEntry({ ...base, name: "Get users", method: "GET", url: "https://api.test/users", status: 404 });
  addHistoryEntry({ ...base, name: "Create user", method: "OPTIONS", url: "https://api.test/users", status: null });
  render(<HistoryView />);

  const today = screen.getByRole("group", { name: "Today" });
  const rows = rowsOf(today);
  expect(within(today).getByRole("button", { name: "Export Get users as HAR" })).toBeTruthy();
  expect(rows.map((row) => row.title)).toEqual(["https://api.test/users", "https://api.test/users"]);
  expect(rows[0].textContent).toContain("OPTCreate userERR");
  expect(rows[1].textContent).toContain("GETGet users404");

  await user.click(rows[1]);
  const { tabs, activeTabId } = useStore.getState();
  const opened = tabs.find((tab) => tab.id === activeTabId)!;
  expect(opened).toMatchObject({ name: "Get users", dirty: false });
  expect(opened.draft).toMatchObject({ method: "GET", url: "https://api.test/users" });

  await user.click(screen.getByRole("button", { name: "Clear" }));
  expect(useStore.getState().history).toEqual([]);
  expect(screen.getByText("Requests you send will appear here.")).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
});

it("searches and filters, and reopens the whole request as sent", async () => {
  const user = userEvent.setup();
  const { addHistoryEntry } = useStore.getState();
  const base = { requestId: null, timeMs: 12, timestamp: Date.now() };
  addHistoryEntry({ ...base, name: "Health", method: "GET", url: "https://api.test/health", status: 503 });
  addHistoryEntry({
    ...base,
    name: "Create user",
    method: "POST",
    url: "https://api.test/users?dry=1",
    status: 201,
    sizeBytes: 2048,
    request: {
      method: "POST",
      url: "https://api.test/users?dry=1",
      params: [{ id: "kv_1", key: "dry", value: "1", description: "", enabled: true }],
      headers: [{ id: "kv_2", key: "X-Trace", value: "on", description: "", enabled: true }],
      auth: { type: "bearer" },
      body: { type: "json", json: '{"name":"Ann"}', raw: "", formData: [], urlencoded: [] },
      preRequestScript: "",
      tests: "",
    },
  });
  render(<HistoryView />);
  const entries = () => rowsOf(screen.getByRole("group", { name: "Today" }));

  await user.type(screen.getByRole("searchbox", { name: "Search history" }), "users");
  expect(entries().map((row) => row.textContent)).toEqual([expect.stringContaining("Create user")]);
  await user.clear(screen.getByRole("searchbox", { name: "Search history" }));

  await user.click(screen.getByRole("button", { name: "Filter by status" }));
  await user.click(screen.getByRole("menuitemradio", { name: "5xx" }));
  expect(entries().map((row) => row.textContent)).toEqual([expect.stringContaining("Health")]);
  await user.click(screen.getByRole("button", { name: "Filter by method" }));
  await user.click(screen.getByRole("menuitemradio", { name: "POST" }));
  expect(screen.getByText("No requests match these filters.")).toBeTruthy();
  await user.click(screen.getByRole("button", { name: "Filter by status" }));
  await user.click(screen.getByRole("menuitemradio", { name: "Any status" }));

  await user.click(entries()[0]);
  const { tabs, activeTabId } = useStore.getState();
  const opened = tabs.find((tab) => tab.id === activeTabId)!;
  expect(opened).toMatchObject({ name: "Create user", dirty: false, requestId: null });
  expect(opened.draft).toMatchObject({
    method: "POST",
    url: "https://api.test/users?dry=1",
    auth: { type: "bearer", bearerToken: "" },
    body: { type: "json", json: '{"name":"Ann"}' },
  });
  expect(opened.draft.headers.map((row) => [row.key, row.value])).toEqual([["X-Trace", "on"]]);
  expect(opened.draft.params.map((row) => [row.key, row.value])).toEqual([["dry", "1"]]);
});
