// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { makeRequestDraft } from "../../request/model";
import { makeTab, type SyncStatus } from "../../store";
import { resetStore, useStore } from "../../store/store";
import { makeRequestNode } from "../../tree/tree";
import { GlobalSearch } from "./GlobalSearch";
import { RecentRequestsSection, VariablesSection } from "./InfoPanel";
import { StatusBar } from "./Sidebar";
import { ToastStack } from "./ToastStack";

beforeEach(() => resetStore());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("StatusBar", () => {
  it.each([
    [0, "off", "Ready", null],
    [1, "synced", "Sending 1 request…", "Synced"],
    [3, "error", "Sending 3 requests…", "Sync error"],
    [0, "offline", "Ready", "Offline"],
  ] as [number, SyncStatus, string, string | null][])("%d sending, sync %s", (sending, syncStatus, text, button) => {
    const tabs = Array.from({ length: 3 }, (_, i) => makeTab(null, { status: i < sending ? "sending" : "idle" }));
    useStore.setState({ tabs, syncStatus });
    render(<StatusBar />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole("button")?.textContent ?? null).toBe(button);
  });
});

it("dismisses a toast", () => {
  useStore.getState().notify("Could not save workspace: disk full", "error");
  render(<ToastStack />);
  fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
  expect(useStore.getState().toasts).toEqual([]);
});

describe("VariablesSection", () => {
  it("masks secrets until shown and marks a copied value for a moment", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    useStore.setState({
      environments: [
        {
          id: "env_a",
          name: "Dev",
          variables: [
            { id: "var_1", key: "token", value: "s3cret", secret: true },
            { id: "var_2", key: "empty", value: "", secret: false },
          ],
        },
      ],
      activeEnvironmentId: "env_a",
    });
    render(<VariablesSection />);
    expect(screen.getByText("••••••••••••")).toBeTruthy();
    expect(screen.getByText("empty", { selector: ".vt-info-vars__value" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show token" }));
    expect(screen.getByText("s3cret")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Hide token" }));

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy token" })));
    expect(writeText).toHaveBeenCalledWith("s3cret");
    expect(document.querySelector(".vt-info-vars__copied")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1200));
    expect(document.querySelector(".vt-info-vars__copied")).toBeNull();
  });

  it("offers to choose an environment when none is active", () => {
    render(<VariablesSection />);
    fireEvent.click(screen.getByRole("button", { name: "Choose one" }));
    expect(useStore.getState().sidebarView).toBe("environments");
  });
});

it("lists five recent requests and links to the whole history", () => {
  const { addHistoryEntry } = useStore.getState();
  for (let i = 0; i < 6; i++) {
    addHistoryEntry({
      requestId: null,
      name: `Call ${i}`,
      method: "GET",
      url: `https://a.test/${i}`,
      status: 200,
      timeMs: 1,
      timestamp: Date.now(),
    });
  }
  render(<RecentRequestsSection />);
  expect(screen.getAllByRole("button", { name: /Call/ }).map((b) => b.title)).toEqual(
    [5, 4, 3, 2, 1].map((i) => `https://a.test/${i}`),
  );
  fireEvent.click(screen.getByRole("button", { name: "View all" }));
  expect(useStore.getState().sidebarView).toBe("history");
});

describe("GlobalSearch", () => {
  beforeEach(() => {
    useStore.setState({
      collections: [
        {
          id: "col_a",
          name: "Users",
          children: [
            { kind: "folder", id: "fld_a", name: "User admin", children: [] },
            makeRequestNode("req_a", "Get user", makeRequestDraft({ url: "https://a.test/users/1" })),
          ],
        },
      ],
    });
  });

  it("moves the highlight within the results and stops at the ends", () => {
    render(<GlobalSearch />);
    const field = screen.getByRole("combobox", { name: "Search requests and collections" });
    fireEvent.change(field, { target: { value: "user" } });
    const selected = () => screen.getAllByRole("option").findIndex((o) => o.getAttribute("aria-selected") === "true");
    expect(screen.getAllByRole("option")).toHaveLength(3);
    for (const [key, index] of [
      ["ArrowUp", 0],
      ["ArrowDown", 1],
      ["ArrowDown", 2],
      ["ArrowDown", 2],
      ["ArrowUp", 1],
    ] as const) {
      fireEvent.keyDown(field, { key });
      expect(selected()).toBe(index);
    }
    fireEvent.keyDown(field, { key: "Enter" });
    expect(useStore.getState().expanded).toEqual({ col_a: true, fld_a: true });
    expect((field as HTMLInputElement).value).toBe("");
  });

  it("clears and closes on Escape", () => {
    render(<GlobalSearch />);
    const field = screen.getByRole("combobox", { name: "Search requests and collections" });
    fireEvent.change(field, { target: { value: "get" } });
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect((field as HTMLInputElement).value).toBe("");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
