// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { makeTab, type ReceivedResponse, type Tab } from "../../store";
import { resetStore, useStore } from "../../store/store";
import { prettyJson } from "../../text/text";
import { LARGE_BODY_CHARS } from "./BodySection";
import { MAX_SCROLL_PX } from "./largeText";
import { ResponsePane } from "./ResponsePane";

const clipboard = vi.fn(async (_text: string) => true);
beforeEach(() => {
  resetStore();
  (globalThis as { vantory?: unknown }).vantory = { clipboardSetText: clipboard };
  clipboard.mockClear();
});
afterEach(() => {
  cleanup();
  delete (globalThis as { vantory?: unknown }).vantory;
});

const ITEMS = 10_000;
const BIG = JSON.stringify({
  marker: "mk",
  items: Array.from({ length: ITEMS }, (_, id) => ({ id, name: `item ${id}` })),
});

function show(body: string, fields: Partial<Tab> = {}) {
  const response: ReceivedResponse = {
    status: 200,
    statusText: "OK",
    headers: [],
    cookies: [],
    body,
    bodyEncoding: "text",
    truncated: false,
    contentType: "application/json",
    timeMs: 1,
    sizeBytes: body.length,
    receivedAt: 0,
  };
  const tab = makeTab(null, { response, ...fields });
  useStore.setState({ tabs: [tab], activeTabId: tab.id });
  render(<ResponsePane />);
  return userEvent.setup();
}

/** Every drawn row as "number|text". */
const drawnRows = (view: HTMLElement) =>
  [...view.querySelectorAll(".vt-big-text__row")].map(
    (row) => `${row.children[0].textContent}|${row.children[1].textContent}`,
  );

async function complete(name: string): Promise<HTMLElement> {
  const view = screen.getByRole("textbox", { name });
  await waitFor(() => expect(view.getAttribute("aria-busy")).toBe("false"));
  return view;
}

it("shows a big JSON body pretty-printed and coloured, only the rows in view, and copies the pretty text", async () => {
  expect(BIG.length).toBeGreaterThan(LARGE_BODY_CHARS);
  const user = show(BIG);
  // The first rows are there at once, before the rest is known.
  const view = screen.getByRole("textbox", { name: "Response body" });
  expect(drawnRows(view).slice(0, 5)).toEqual([
    "1|{",
    '2|  "marker": "mk",',
    '3|  "items": [',
    "4|    {",
    '5|      "id": 0,',
  ]);
  await complete("Response body");
  expect(view.dataset.layout).toBe("pretty");
  expect(drawnRows(view).length).toBeLessThan(60);
  expect(view.querySelector(".vt-big-text__key")?.textContent).toBe('"marker"');
  expect(view.querySelector(".vt-big-text__string")?.textContent).toBe('"mk"');
  expect((screen.getByRole("button", { name: "Wrap long lines" }) as HTMLButtonElement).disabled).toBe(true);

  await user.click(screen.getByRole("button", { name: "Copy response body" }));
  await waitFor(() => expect(clipboard).toHaveBeenCalledWith(prettyJson(BIG)));

  // Folding "items" hides its 40,000 rows and its closing bracket.
  await user.click(within(view).getAllByRole("button", { name: "Fold" })[1]);
  expect(drawnRows(view)).toEqual(["1|{", '2|  "marker": "mk",', '3|  "items": […] 40001 rows', "40005|}"]);
  expect(within(view).getByRole("button", { name: "Unfold" }).getAttribute("aria-expanded")).toBe("false");
});

it("shows the raw text of a big body that is not JSON, and Raw mode its own lines", async () => {
  const broken = `${BIG.slice(0, -2)},}\nend`;
  const user = show(broken);
  const view = await complete("Response body");
  expect(view.dataset.layout).toBe("raw");
  const rows = drawnRows(view);
  expect(rows[0]).toBe(`1|${broken.slice(0, 2000)}`);
  expect(rows[1].startsWith("|")).toBe(true); // a continuation of line 1

  await user.click(screen.getByRole("radio", { name: "Raw" }));
  const raw = await complete("Raw response body");
  fireEvent.keyDown(raw, { key: "End" });
  expect(drawnRows(raw).at(-1)).toBe("2|end");
});

it("searches the big body: counts, marks the current match and brings it into view", async () => {
  const user = show(BIG);
  await complete("Response body");
  await user.click(screen.getByRole("button", { name: "Search in response body" }));
  const field = screen.getByRole("textbox", { name: "Search in response body" });
  fireEvent.change(field, { target: { value: "item 9000" } });
  // The rows are searched off this task: until then there is no count to tell.
  expect(screen.getByText("Searching…")).toBeTruthy();
  await waitFor(() => expect(screen.getByText("1 of 1")).toBeTruthy());
  const view = screen.getByRole("textbox", { name: "Response body" });
  await waitFor(() => expect(view.querySelector("[data-current]")?.textContent).toBe("item 9000"));
  expect(drawnRows(view)).toContain(`${4 * 9000 + 6}|      "name": "item 9000"`);

  await user.clear(field);
  await user.type(field, '"ID": 1');
  await waitFor(() => expect(screen.getByText("1 of 1000+")).toBeTruthy());
  await user.type(field, "{Enter}{Enter}");
  expect(screen.getByText("3 of 1000+")).toBeTruthy();
  // "id": 1, "id": 10, then "id": 11
  await waitFor(() =>
    expect(view.querySelector("[data-current]")?.closest(".vt-big-text__row")?.textContent).toBe(
      `${4 * 11 + 5}      "id": 11,`,
    ),
  );
  expect(view.querySelectorAll("mark.vt-search-match").length).toBeGreaterThan(3);
});

it("moves by rows with the keys and the wheel, and maps the scroll bar once the document is taller than it may be", async () => {
  const count = 300_000;
  show(JSON.stringify(Array.from({ length: count }, (_, i) => i)));
  const view = await complete("Response body");
  const sizer = view.querySelector<HTMLElement>(".vt-big-text__rows")!;
  expect(sizer.style.height).toBe(`${MAX_SCROLL_PX}px`);
  const firstNumber = () => Number(drawnRows(view)[0].split("|")[0]);

  fireEvent.keyDown(view, { key: "End" });
  expect(drawnRows(view).at(-1)).toBe(`${count + 2}|]`);
  fireEvent.keyDown(view, { key: "Home" });
  expect(drawnRows(view)[0]).toBe("1|[");
  // 2,000 pixels of the document are 100 rows of 20 pixels, whatever the scroll bar's scale; 8 more are drawn above.
  fireEvent.wheel(view, { deltaY: 2000 });
  expect(firstNumber()).toBe(100 - 8);
  fireEvent.keyDown(view, { key: "ArrowDown" });
  expect(firstNumber()).toBe(101 - 8);
  fireEvent.keyDown(view, { key: "PageDown" });
  expect(firstNumber()).toBe(101 + 29 - 8);

  view.scrollTop = (MAX_SCROLL_PX - 600) / 2;
  fireEvent.scroll(view);
  expect(Math.abs(firstNumber() - count / 2)).toBeLessThan(100);
});

const SMALL = JSON.stringify({
  name: "short",
  items: [
    { id: 1, tags: ["a"] },
    { id: 2, note: "find me" },
  ],
});

it("folds a small body's objects and arrays from the gutter, and a match that becomes current opens its fold", async () => {
  const user = show(SMALL);
  const view = screen.getByRole("textbox", { name: "Response body" });
  // Rows 1, 3, 4, 6 and 10 open something.
  const toggles = within(view).getAllByRole("button", { name: "Fold" });
  expect(toggles.map((button) => button.closest(".vt-big-text__row")?.children[0].textContent)).toEqual([
    "1",
    "3",
    "4",
    "6",
    "10",
  ]);
  await user.click(toggles[1]);
  expect(drawnRows(view)).toEqual(["1|{", '2|  "name": "short",', '3|  "items": […] 11 rows', "15|}"]);
  const unfold = within(view).getByRole("button", { name: "Unfold" });
  expect(unfold.getAttribute("aria-expanded")).toBe("false");

  await user.click(screen.getByRole("button", { name: "Search in response body" }));
  await user.type(screen.getByRole("textbox", { name: "Search in response body" }), "find me");
  expect(screen.getByText("1 of 1")).toBeTruthy();
  expect(drawnRows(view)).toHaveLength(15);
  expect(view.querySelector("[data-current]")?.textContent).toBe("find me");

  await user.click(within(view).getAllByRole("button", { name: "Fold" })[0]);
  expect(drawnRows(view)).toEqual(["1|{…} 14 rows"]);
  await user.click(within(view).getByRole("button", { name: "Unfold" }));
  expect(drawnRows(view)).toHaveLength(15);
});

it("wraps a small body's long rows to the view's width when asked, and recomputes as the setting changes", () => {
  // 400 pixels wide, characters of 8: 47 columns less the 24 pixels of padding and a gutter of 5.
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("vt-big-text") ? 400 : 0;
  });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    return { width: this.classList.contains("vt-big-text__probe") ? 80 : 0 } as DOMRect;
  });
  useStore.setState((state) => ({ settings: { ...state.settings, wrapLines: true } }));
  const body = JSON.stringify({ text: "w".repeat(100) });
  show(body);
  const view = screen.getByRole("textbox", { name: "Response body" });
  const line = `  "text": "${"w".repeat(100)}"`;
  expect(drawnRows(view)).toEqual([
    "1|{",
    `2|${line.slice(0, 42)}`,
    `|${line.slice(42, 84)}`,
    `|${line.slice(84)}`,
    "3|}",
  ]);
  act(() => useStore.getState().updateSettings({ wrapLines: false }));
  expect(drawnRows(view)).toEqual(["1|{", `2|${line}`, "3|}"]);
  vi.restoreAllMocks();
});

it("puts the whole body on the clipboard with Ctrl+A, and leaves Ctrl+C to the selection otherwise", async () => {
  const user = show(SMALL);
  const view = screen.getByRole("textbox", { name: "Response body" });
  fireEvent.keyDown(view, { key: "a", ctrlKey: true });
  await waitFor(() => expect(clipboard).toHaveBeenCalledWith(prettyJson(SMALL)));
  expect(view.className).toContain("vt-big-text--all");
  clipboard.mockClear();
  fireEvent.keyDown(view, { key: "c", ctrlKey: true });
  await waitFor(() => expect(clipboard).toHaveBeenCalledWith(prettyJson(SMALL)));

  clipboard.mockClear();
  fireEvent.mouseDown(view);
  expect(view.className).not.toContain("vt-big-text--all");
  expect(fireEvent.keyDown(view, { key: "c", ctrlKey: true })).toBe(true);
  await act(async () => undefined);
  expect(clipboard).not.toHaveBeenCalled();

  await user.click(screen.getByRole("radio", { name: "Raw" }));
  fireEvent.keyDown(screen.getByRole("textbox", { name: "Raw response body" }), { key: "a", ctrlKey: true });
  await waitFor(() => expect(clipboard).toHaveBeenCalledWith(SMALL));
});

it("tells a search of a big body's table is running until the worker's table comes", async () => {
  show(BIG, { responseMode: "visualize" });
  fireEvent.click(screen.getByRole("button", { name: "Search in response body" }));
  fireEvent.change(screen.getByRole("textbox", { name: "Search in response body" }), {
    target: { value: "item 9999" },
  });
  expect(screen.getByText("Searching…")).toBeTruthy();
  await waitFor(() => expect(screen.getByText("1 of 1")).toBeTruthy());
});
