// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetStore, useStore } from "../../store/store";
import type { ConfigTab } from "../../store/types";
import { RequestPane } from "./RequestPane";

beforeEach(() => resetStore());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const state = () => useStore.getState();
const activeTab = () => state().tabs.find((tab) => tab.id === state().activeTabId)!;

function renderPane(configTab?: ConfigTab) {
  if (configTab) act(() => state().updateTab(activeTab().id, { configTab }));
  render(<RequestPane />);
  return userEvent.setup();
}

describe("request editor", () => {
  it("closing the active tab with the middle button activates its right neighbour", () => {
    act(() => {
      state().newTab();
      state().newTab();
      state().setActiveTab(state().tabs[1].id);
    });
    const [, middle, right] = state().tabs;
    renderPane();
    const tabs = within(screen.getByRole("tablist", { name: "Open requests" })).getAllByRole("tab");
    expect(tabs.map((tab) => tab.getAttribute("aria-selected"))).toEqual(["false", "true", "false"]);
    fireEvent(tabs[1], new MouseEvent("auxclick", { bubbles: true, button: 1 }));
    expect(state().tabs.map((tab) => tab.id)).not.toContain(middle.id);
    expect(state().activeTabId).toBe(right.id);
  });

  it("marks dirty tabs and names the close button after the tab", async () => {
    const user = renderPane();
    expect(screen.queryByRole("img", { name: "Unsaved changes" })).toBeNull();
    await user.type(screen.getByRole("textbox", { name: "Request URL" }), "http://x");
    expect(activeTab().draft.url).toBe("http://x");
    expect(screen.getByRole("img", { name: "Unsaved changes" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Close Untitled Request" }));
    // Unsaved changes are never dropped without asking.
    await user.click(screen.getByRole("button", { name: "Don't save" }));
    expect(state().tabs).toHaveLength(0);
  });

  it("picks the method from the menu", async () => {
    const user = renderPane();
    await user.click(screen.getByRole("button", { name: "HTTP method: GET" }));
    const items = screen.getAllByRole("menuitemradio");
    expect(items.map((item) => item.textContent)).toEqual(["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"]);
    await user.click(screen.getByRole("menuitemradio", { name: "PATCH" }));
    expect(activeTab().draft.method).toBe("PATCH");
    expect(screen.getByRole("button", { name: "HTTP method: PATCH" })).toBeTruthy();
  });

  it("Enter in the URL field sends once, and not again while sending", async () => {
    const sendRequest = vi.fn(async (tabId: string) => {
      state().updateTab(tabId, { status: "sending" });
    });
    useStore.setState({ sendRequest });
    const user = renderPane();
    const url = screen.getByRole("textbox", { name: "Request URL" });
    await user.type(url, "http://x{Enter}");
    expect(sendRequest).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Send" })).toBeNull();
    await user.type(url, "{Enter}");
    expect(sendRequest).toHaveBeenCalledTimes(1);
  });

  it("counts enabled headers with a key in the Headers tab", async () => {
    const user = renderPane("headers");
    const tab = () =>
      within(screen.getByRole("tablist", { name: "Request configuration" })).getByRole("tab", { name: /Headers/ });
    expect(tab().textContent).toBe("Headers");
    await user.type(screen.getByRole("textbox", { name: "Header" }), "Accept");
    expect(tab().textContent).toBe("Headers(1)");
    expect(screen.getByRole("tabpanel", { name: "Headers" })).toBeTruthy();
  });

  it("switching auth type from Basic to None and back keeps the credentials", async () => {
    const user = renderPane("authorization");
    const choose = async (label: string) => {
      await user.click(screen.getByRole("button", { name: "Authorization type" }));
      await user.click(screen.getByRole("menuitemradio", { name: label }));
    };
    await choose("Basic Auth");
    await user.type(screen.getByLabelText("Username"), "ann");
    await user.type(screen.getByLabelText("Password"), "pw");
    expect((screen.getByLabelText("Password") as HTMLInputElement).type).toBe("password");
    await user.click(screen.getByRole("button", { name: "Show value" }));
    expect((screen.getByLabelText("Password") as HTMLInputElement).type).toBe("text");

    await choose("No Auth");
    expect(screen.getByText("No authorization")).toBeTruthy();
    expect(activeTab().draft.auth).toMatchObject({ type: "none", basicUsername: "ann", basicPassword: "pw" });
    await choose("Basic Auth");
    expect((screen.getByLabelText("Username") as HTMLInputElement).value).toBe("ann");
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("pw");
    // Whether the value shows is not kept.
    expect((screen.getByLabelText("Password") as HTMLInputElement).type).toBe("password");
  });

  it("warns that a body is not sent with GET, and not with POST", async () => {
    const user = renderPane("body");
    expect(screen.getByText("This request does not have a body")).toBeTruthy();
    await user.click(screen.getByRole("radio", { name: "form-data" }));
    expect(activeTab().draft.body.type).toBe("form-data");
    expect(screen.getByText("Not sent with GET requests")).toBeTruthy();
    expect(screen.getByRole("region", { name: "Form Data" })).toBeTruthy();
    act(() => state().updateDraft(activeTab().id, { method: "POST" }));
    expect(screen.queryByText(/Not sent with/)).toBeNull();
  });

  it("Beautify rewrites valid JSON and reports invalid JSON without changing it", async () => {
    const id = activeTab().id;
    act(() =>
      state().updateDraft(id, (draft) => ({
        method: "POST",
        body: { ...draft.body, type: "json", json: '{"a":[1]}' },
      })),
    );
    const user = renderPane("body");
    await user.click(screen.getByRole("button", { name: "Beautify" }));
    expect(activeTab().draft.body.json).toBe('{\n  "a": [\n    1\n  ]\n}');
    act(() => state().updateDraft(id, (draft) => ({ body: { ...draft.body, json: "{oops" } })));
    await user.click(screen.getByRole("button", { name: "Beautify" }));
    expect(activeTab().draft.body.json).toBe("{oops");
    expect(state().toasts.map((toast) => [toast.message, toast.tone])).toEqual([["Body is not valid JSON", "error"]]);
  });

  it("inserts snippets at the end of the script, marks the tab and clears it", async () => {
    const user = renderPane("tests");
    const clear = screen.getByRole("button", { name: "Clear" }) as HTMLButtonElement;
    expect(clear.disabled).toBe(true);
    expect(screen.queryByRole("img", { name: "has script" })).toBeNull();
    for (const label of ["Status code is 200", "Save a token from the response"]) {
      await user.click(screen.getByRole("button", { name: "Snippets" }));
      await user.click(screen.getByRole("menuitem", { name: label }));
    }
    expect(activeTab().draft.tests).toBe(
      'pm.test("Status code is 200", () => {\n  pm.response.to.have.status(200);\n});\n\n' +
        'const json = pm.response.json();\npm.environment.set("token", json.token);\n',
    );
    expect(screen.getByRole("img", { name: "has script" })).toBeTruthy();
    expect(activeTab().dirty).toBe(true);
    await user.click(screen.getByRole("button", { name: "Clear" }));
    expect(activeTab().draft.tests).toBe("");
  });
});
