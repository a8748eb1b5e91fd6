// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { makeRequestDraft } from "../../request/model";
import { resetStore, useStore } from "../../store/store";
import { makeRequestNode } from "../../tree/tree";
import { RequestHeader } from "./RequestHeader";
import { RequestPane } from "./RequestPane";

beforeEach(() => resetStore());
afterEach(() => cleanup());

const state = () => useStore.getState();

function withTabs() {
  act(() => {
    useStore.setState({
      collections: [
        {
          id: "col_1",
          name: "API",
          children: [makeRequestNode("req_1", "Saved", makeRequestDraft({ url: "https://a.test" }))],
        },
      ],
    });
    state().openRequest("req_1");
    state().updateDraft(state().activeTabId!, { url: "https://a.test/edited" });
    state().newTab();
    state().updateDraft(state().activeTabId!, { url: "https://b.test" });
  });
  const [, saved, unsaved] = state().tabs;
  return { saved, unsaved };
}

const closeButton = (name: string) => screen.getByRole("button", { name: `Close ${name}` });

describe("closing a tab with unsaved changes", () => {
  it("closes a clean tab at once", async () => {
    render(<RequestPane />);
    const first = state().tabs[0];
    await userEvent.setup().click(closeButton(first.name));
    expect(state().tabs.map((tab) => tab.id)).not.toContain(first.id);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["Cancel", true, "https://a.test"],
    ["Don't save", false, "https://a.test"],
    ["Save", false, "https://a.test/edited"],
  ])("%s", async (button, stays, stored) => {
    const { saved } = withTabs();
    render(<RequestPane />);
    const user = userEvent.setup();
    await user.click(closeButton("Saved"));
    expect(screen.getByRole("dialog", { name: "Save changes to “Saved”?" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: button }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(state().tabs.some((tab) => tab.id === saved.id)).toBe(stays);
    const node = state().collections[0].children[0] as { url: string };
    expect(node.url).toBe(stored);
  });

  it("Save on an unsaved request asks for a name and place, then closes", async () => {
    const { unsaved } = withTabs();
    act(() => state().setActiveTab(state().tabs[0].id));
    render(
      <>
        <RequestPane />
        <RequestHeader />
      </>,
    );
    const user = userEvent.setup();
    const closeButtons = screen.getAllByRole("button", { name: "Close Untitled Request" });
    await user.click(closeButtons[closeButtons.length - 1]);
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(state().activeTabId).toBe(unsaved.id);
    expect(state().tabs.some((tab) => tab.id === unsaved.id)).toBe(true);
    await user.type(screen.getByPlaceholderText("e.g. Get Users"), "Second");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(state().tabs.some((tab) => tab.id === unsaved.id)).toBe(false);
    expect(state().collections[0].children.map((node) => node.name)).toEqual(["Saved", "Second"]);
  });
});
