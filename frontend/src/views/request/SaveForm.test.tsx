// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetStore, useStore } from "../../store/store";
import type { Collection } from "../../tree/tree";
import { RequestHeader } from "./RequestHeader";

beforeEach(() => resetStore());
afterEach(cleanup);

const state = () => useStore.getState();
const activeTab = () => state().tabs.find((tab) => tab.id === state().activeTabId)!;

const COLLECTIONS: Collection[] = [
  { id: "col_a", name: "Alpha", children: [{ kind: "folder", id: "fld_users", name: "Users", children: [] }] },
  { id: "col_b", name: "Beta", children: [] },
];

function openForm(collections: Collection[] = COLLECTIONS) {
  useStore.setState({ collections });
  render(<RequestHeader />);
  const user = userEvent.setup();
  act(() => state().requestSave(activeTab().id));
  return user;
}

const nameInput = () => screen.getByPlaceholderText("e.g. Get Users") as HTMLInputElement;
const saveButton = () => screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;

describe("save form", () => {
  it("without collections only asks for one", () => {
    openForm([]);
    expect(screen.getByText("Create a collection first to save this request.")).toBeTruthy();
    expect(screen.queryByPlaceholderText("e.g. Get Users")).toBeNull();
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
  });

  it("starts empty and disabled for an untitled request, focused, on the first collection", () => {
    openForm();
    expect(nameInput().value).toBe("");
    expect(document.activeElement).toBe(nameInput());
    expect(saveButton().disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Save to collection or folder" }).textContent).toContain("Alpha");
  });

  it("starts with the tab's own name", () => {
    act(() => state().updateTab(activeTab().id, { name: "Get users" }));
    openForm();
    expect(nameInput().value).toBe("Get users");
    expect(saveButton().disabled).toBe(false);
  });

  it("saves the trimmed name into the chosen folder, offered indented", async () => {
    const user = openForm();
    await user.type(nameInput(), "  List users  ");
    await user.click(screen.getByRole("button", { name: "Save to collection or folder" }));
    const options = screen.getAllByRole("menuitemradio").map((item) => item.textContent);
    expect(options).toEqual(["Alpha", "\u2003Users", "Beta"]);
    await user.click(screen.getByRole("menuitemradio", { name: "Users" }));
    await user.click(saveButton());

    const tab = activeTab();
    expect(tab).toMatchObject({ name: "List users", dirty: false });
    const folder = state().collections[0].children[0];
    expect(folder.kind === "folder" && folder.children.map((node) => [node.id, node.name])).toEqual([
      [tab.requestId, "List users"],
    ]);
    expect(state().savePromptOpen).toBe(false);
    expect(screen.queryByPlaceholderText("e.g. Get Users")).toBeNull();
  });

  it("saves with Enter and ignores Enter while the name is blank", async () => {
    const user = openForm();
    await user.type(nameInput(), "   {Enter}");
    expect(activeTab().requestId).toBeNull();
    await user.type(nameInput(), "x{Enter}");
    expect(activeTab().requestId).not.toBeNull();
    expect(state().collections[0].children.map((node) => node.name)).toEqual(["Users", "x"]);
  });

  it.each([
    [
      "Cancel",
      async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Cancel" })),
    ],
    ["Escape", async (user: ReturnType<typeof userEvent.setup>) => user.type(nameInput(), "{Escape}")],
  ])("%s closes the form without saving", async (_name, close) => {
    const user = openForm();
    await close(user);
    expect(state().savePromptOpen).toBe(false);
    expect(activeTab().requestId).toBeNull();
    expect(screen.queryByPlaceholderText("e.g. Get Users")).toBeNull();
  });

  it("closes when another tab becomes active", () => {
    openForm();
    act(() => state().newTab());
    expect(state().savePromptOpen).toBe(false);
  });
});
