// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { makeRequestDraft } from "../../request/model";
import { resetStore, useStore } from "../../store/store";
import { makeRequestNode } from "../../tree/tree";
import { CollectionsView, EMPTY_FOLDER_TEXT, EMPTY_TREE_TEXT } from "./CollectionsView";

beforeEach(() => {
  resetStore();
  // jsdom draws nothing, so there is nothing to scroll.
  Element.prototype.scrollIntoView = () => undefined;
});
afterEach(cleanup);

const state = () => useStore.getState();
const row = (name: string) => screen.getByRole("treeitem", { name });

function seed() {
  useStore.setState({
    collections: [
      {
        id: "col_a",
        name: "Shop",
        children: [
          { kind: "folder", id: "fld_empty", name: "Drafts", children: [] },
          makeRequestNode("req_a", "List orders", makeRequestDraft({ method: "OPTIONS" })),
        ],
      },
    ],
    expanded: { col_a: true, fld_empty: true },
  });
}

it("creates a collection in rename mode and renames it with Enter, once", async () => {
  const user = userEvent.setup();
  render(<CollectionsView />);
  expect(screen.getByText(EMPTY_TREE_TEXT)).toBeTruthy();
  await user.click(screen.getByRole("button", { name: "New Collection" }));
  const field = screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement;
  expect(document.activeElement).toBe(field);
  expect([field.selectionStart, field.selectionEnd]).toEqual([0, "New Collection".length]);
  await user.keyboard("Orders API{Enter}");
  expect(state().collections.map((c) => c.name)).toEqual(["Orders API"]);
  expect(state().renamingNodeId).toBeNull();
  expect(document.activeElement).toBe(row("Orders API"));
});

it.each([
  ["Escape cancels", (field: HTMLElement) => fireEvent.keyDown(field, { key: "Escape" }), "Shop"],
  ["losing focus commits", (field: HTMLElement) => fireEvent.blur(field), "Shop 2"],
])("%s", (_name, finish, expected) => {
  seed();
  render(<CollectionsView />);
  fireEvent.doubleClick(row("Shop"));
  const field = screen.getByRole("textbox", { name: "Name" });
  fireEvent.change(field, { target: { value: "Shop 2" } });
  finish(field);
  expect(state().collections[0].name).toBe(expected);
  expect(state().renamingNodeId).toBeNull();
});

it("draws rows by depth, opens requests and toggles folders", async () => {
  const user = userEvent.setup();
  seed();
  render(<CollectionsView />);
  expect(row("Shop").style.paddingLeft).toBe("8px");
  expect(row("List orders").style.paddingLeft).toBe("22px");
  expect(row("List orders").textContent).toContain("OPT");
  expect((screen.getByText(EMPTY_FOLDER_TEXT) as HTMLElement).style.paddingLeft).toBe(`${30 + 2 * 14}px`);

  await user.click(row("List orders"));
  expect(row("List orders").getAttribute("aria-selected")).toBe("true");
  await user.click(row("Drafts"));
  expect(row("Drafts").getAttribute("aria-expanded")).toBe("false");
  expect(screen.queryByText(EMPTY_FOLDER_TEXT)).toBeNull();
});

it("offers the row menu's actions without toggling the row", async () => {
  const user = userEvent.setup();
  seed();
  render(<CollectionsView />);
  await user.click(screen.getByRole("button", { name: "Shop actions" }));
  expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
    "Add Request",
    "Add Folder",
    "Settings",
    "Run",
    "Rename",
    "Export…",
    "Delete",
  ]);
  await user.click(screen.getByRole("menuitem", { name: "Delete" }));
  expect(state().collections).toEqual([]);
  expect(state().expanded.col_a).toBe(true);
  expect(state().toasts.map((t) => t.message)).toEqual(["Deleted from collection"]);
});

it("draws only the rows in sight of a long tree, and keys, scrolling and reveal reach the rest", async () => {
  const requests = Array.from({ length: 1000 }, (_, i) =>
    makeRequestNode(`req_${i}`, `Request ${i}`, makeRequestDraft()),
  );
  useStore.setState({
    collections: [
      {
        id: "col_big",
        name: "Big",
        children: [{ kind: "folder", id: "fld_none", name: "Nothing", children: [] }, ...requests],
      },
    ],
    expanded: { col_big: true, fld_none: true },
  });
  // jsdom has no layout: the scrolling box reports a 300-pixel viewport and
  // the tree moves up as it scrolls.
  const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");
  const rect = Element.prototype.getBoundingClientRect;
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.style.overflowY === "auto" ? 300 : 0;
    },
  });
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const scroller = this.getAttribute("role") === "tree" ? this.closest<HTMLElement>('[style*="overflow-y"]') : null;
    return { ...rect.call(this), top: scroller ? -scroller.scrollTop : 0 } as DOMRect;
  };
  try {
    const { container } = render(
      <div style={{ overflowY: "auto" }}>
        <CollectionsView />
      </div>,
    );
    const scroller = container.firstElementChild as HTMLElement;
    const drawn = () => screen.getAllByRole("treeitem").map((item) => item.getAttribute("aria-label"));
    expect(drawn().length).toBeLessThan(40);
    expect(drawn()).toContain("Request 0");
    expect(screen.getByText(EMPTY_FOLDER_TEXT)).toBeTruthy();

    // End goes to the last row, which is drawn for it; Home comes back.
    row("Big").focus();
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Request 999");
    expect(drawn()).not.toContain("Request 0");
    fireEvent.keyDown(document.activeElement!, { key: "Home" });
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Big");
    // The placeholder is skipped.
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Request 0");

    // Scrolling draws the rows now in sight.
    scroller.scrollTop = 500 * 30;
    fireEvent.scroll(scroller);
    expect(drawn()).toContain("Request 500");

    // A node to reveal far away is drawn.
    act(() => useStore.setState({ revealNodeId: "req_42" }));
    expect(drawn()).toContain("Request 42");
  } finally {
    if (height) Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
    Element.prototype.getBoundingClientRect = rect;
  }
});
