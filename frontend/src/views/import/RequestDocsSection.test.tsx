// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { exampleAsResponse, makeSavedExample } from "../../examples/examples";
import { makeRequestDraft } from "../../request/model";
import { makeTab } from "../../store";
import { resetStore, useStore } from "../../store/store";
import { findRequest, makeRequestNode, type RequestNode } from "../../tree/tree";
import { RequestDocsSection } from "./RequestDocsSection";

const state = () => useStore.getState();
const stored = () => findRequest(state().collections, "req")!;

const IMPORTED = makeSavedExample({
  name: "One user",
  status: 200,
  contentType: "application/json",
  headers: [{ key: "X-Rate", value: "9" }],
  body: '{"id":7,"name":"Ann"}',
});
const RECEIVED = exampleAsResponse(
  makeSavedExample({ name: "x", status: 404, contentType: "text/plain", body: "no such user" }),
);

function setUp(withResponse: boolean, role: "owner" | "viewer" = "owner") {
  const request: RequestNode = {
    ...makeRequestNode("req", "Get user", makeRequestDraft({ url: "https://api.test/u/7" })),
    description: "Reads one user by id.",
    examples: [IMPORTED],
  };
  const tab = { ...makeTab(request, { id: "tab" }), response: withResponse ? RECEIVED : null };
  useStore.setState({
    collections: [{ id: "col", name: "API", children: [request] }],
    tabs: [tab],
    activeTabId: "tab",
    ...(role === "viewer"
      ? { activeWorkspace: { key: "team-1", id: 1, name: "Team", role: "viewer" as const, personal: false } }
      : {}),
  });
  render(<RequestDocsSection />);
}

beforeEach(() => resetStore());
afterEach(() => cleanup());

describe("Examples in the info panel", () => {
  it("shows the description and opens an imported example read-only with its headers and body", async () => {
    setUp(false);
    expect(screen.getByLabelText("Description").textContent).toBe("Reads one user by id.");
    expect((screen.getByRole("button", { name: "Save as example" }) as HTMLButtonElement).disabled).toBe(true);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: 'Open example "One user"' }));
    const dialog = screen.getByRole("dialog", { name: 'Example "One user"' });
    expect(within(dialog).getByText("X-Rate")).toBeTruthy();
    expect(dialog.textContent).toContain("200 OK · application/json");
    // The body is shown by the read-only view of the response viewer; nothing in the dialog edits it.
    expect(dialog.querySelector(".vt-examples__body")?.textContent).not.toBe("");
    expect(within(dialog).getByRole("textbox", { name: "Response body" }).getAttribute("aria-readonly")).toBe("true");
    expect(dialog.querySelector("input, textarea, [contenteditable]")).toBeNull();
  });

  it("saves the tab's response under a name, keeps it through a save of the tab, and deletes it", async () => {
    setUp(true);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Save as example" }));
    const field = screen.getByRole("textbox", { name: "Example name" });
    expect((field as HTMLInputElement).value).toBe("404 Not Found");
    await user.clear(field);
    await user.type(field, "Missing user{Enter}");
    expect(stored().examples!.map((e) => [e.name, e.status, e.body])).toEqual([
      ["One user", 200, '{"id":7,"name":"Ann"}'],
      ["Missing user", 404, "no such user"],
    ]);
    expect(screen.getByRole("button", { name: 'Open example "Missing user"' })).toBeTruthy();

    state().updateDraft("tab", { url: "https://api.test/u/8" });
    state().saveTab("tab");
    expect(stored().url).toBe("https://api.test/u/8");
    expect(stored().examples).toHaveLength(2);
    expect(stored().description).toBe("Reads one user by id.");

    await user.click(screen.getByRole("button", { name: 'Delete example "One user"' }));
    expect(stored().examples!.map((e) => e.name)).toEqual(["Missing user"]);
  });

  it("lets a viewer open examples but neither save nor delete them", () => {
    setUp(true, "viewer");
    expect((screen.getByRole("button", { name: "Save as example" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: /Delete example/ })).toBeNull();
    expect(screen.getByRole("button", { name: 'Open example "One user"' })).toBeTruthy();
  });
});
