// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetStore, useStore } from "../../store/store";
import { RequestPane } from "../request/RequestPane";
import { CurlImportDialog } from "./CurlImportDialog";
import { closeCurlImport, openCurlImport } from "./curlDialog";

const state = () => useStore.getState();
const activeTab = () => state().tabs.find((tab) => tab.id === state().activeTabId)!;
const COMMAND = "curl -X POST 'https://api.example.com/items?x=1' -H 'Accept: application/json' --data-raw '{\"a\":1}'";

beforeEach(() => resetStore());
afterEach(() => {
  cleanup();
  act(() => closeCurlImport());
});

function renderDialog() {
  const tabId = activeTab().id;
  render(<CurlImportDialog />);
  act(() => openCurlImport(tabId));
  return screen.getByRole("textbox", { name: "cURL command" });
}

describe("Import cURL dialog", () => {
  it("opens focused, with Import disabled while the text is blank", () => {
    const field = renderDialog();
    expect(screen.getByRole("dialog", { name: "Import cURL" })).toBeTruthy();
    expect(document.activeElement).toBe(field);
    expect((screen.getByRole("button", { name: "Import" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: "   " } });
    expect((screen.getByRole("button", { name: "Import" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["Ctrl+Enter", { ctrlKey: true }],
    ["Cmd+Enter", { metaKey: true }],
  ])("imports with %s and closes", (_, keys) => {
    const field = renderDialog();
    fireEvent.change(field, { target: { value: COMMAND } });
    const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, ...keys });
    act(() => {
      field.dispatchEvent(event);
    });
    // Taken by the dialog, so the window's send shortcut stays out of it.
    expect(event.defaultPrevented).toBe(true);
    // The query is the Params rows: it shows in the URL and as a row.
    expect(activeTab().draft).toMatchObject({ method: "POST", url: "https://api.example.com/items?x=1" });
    expect(activeTab().draft.params.map((row) => [row.key, row.value])).toEqual([["x", "1"]]);
    expect(activeTab().dirty).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(state().toasts.map((toast) => toast.message)).toEqual(["Imported from cURL: POST, 1 header, JSON body"]);
  });

  it("keeps the text and stays open after a failure; plain Enter imports nothing", async () => {
    const field = renderDialog();
    const before = activeTab().draft;
    const user = userEvent.setup();
    await user.type(field, "curl -H");
    await user.keyboard("{Enter}");
    expect(state().toasts).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Import" }));
    expect(screen.getByRole("dialog", { name: "Import cURL" })).toBeTruthy();
    expect((field as HTMLTextAreaElement).value).toBe("curl -H\n");
    expect(activeTab().draft).toBe(before);
    expect(state().toasts.map((toast) => [toast.tone, toast.message])).toEqual([
      ["error", "Could not read cURL command: Missing value for -H"],
    ]);
  });

  it("Cancel closes without touching the tab", async () => {
    const field = renderDialog();
    fireEvent.change(field, { target: { value: COMMAND } });
    await userEvent.setup().click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(activeTab().dirty).toBe(false);
  });
});

describe("pasting into the URL field", () => {
  function paste(text: string) {
    render(<RequestPane />);
    const url = screen.getByRole("textbox", { name: "Request URL" });
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.assign(event, { clipboardData: { getData: (type: string) => (type === "text/plain" ? text : "") } });
    act(() => {
      url.dispatchEvent(event);
    });
    return event;
  }

  it("imports a cURL command instead of inserting it", () => {
    const event = paste("  curl https://api.example.com/users -u ada:secret");
    expect(event.defaultPrevented).toBe(true);
    expect(activeTab().draft.url).toBe("https://api.example.com/users");
    expect(activeTab().draft.auth).toMatchObject({ type: "basic", basicUsername: "ada", basicPassword: "secret" });
  });

  it("inserts nothing and says why when the command cannot be read", () => {
    const event = paste("curl 'https://unterminated");
    expect(event.defaultPrevented).toBe(true);
    expect(activeTab().draft.url).toBe("");
    expect(state().toasts[0].message).toBe("Could not read cURL command: Unterminated single quote in cURL command");
  });

  it.each(["curlx https://a.example", "https://a.example/curl x"])("lets %s paste normally", (text) => {
    expect(paste(text).defaultPrevented).toBe(false);
    expect(state().toasts).toEqual([]);
  });
});
