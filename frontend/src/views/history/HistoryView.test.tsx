// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetStore, useStore } from "../../store/store";
import { HistoryView } from "./HistoryView";

beforeEach(() => resetStore());
afterEach(cleanup);

it("shows entries with their status, opens one in a tab and clears", async () => {
  const user = userEvent.setup();
  const { addHistoryEntry } = useStore.getState();
  const base = { requestId: null, timeMs: 12, timestamp: Date.now() };
  addHistoryEntry({ ...base, name: "Get users", method: "GET", url: "https://api.test/users", status: 404 });
  addHistoryEntry({ ...base, name: "Create user", method: "OPTIONS", url: "https://api.test/users", status: null });
  render(<HistoryView />);

  const today = screen.getByRole("group", { name: "Today" });
  const rows = within(today).getAllByRole("button");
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
