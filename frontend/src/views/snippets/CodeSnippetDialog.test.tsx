// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { resetStore, useStore } from "../../store/store";
import { RequestHeader } from "../request/RequestHeader";
import { UrlBar } from "../request/UrlBar";
import { CodeSnippetDialog } from "./CodeSnippetDialog";
import { SNIPPET_TARGETS } from "../../snippets/targets";
import { closeCodeSnippet, openCodeSnippet } from "./snippetDialog";

// Monaco needs a real browser; a text area with the same name and text stands in.
vi.mock("../../editor", () => ({
  CodeEditor: (props: { value: string; ariaLabel?: string; language: string }) => (
    <textarea aria-label={props.ariaLabel} value={props.value} data-language={props.language} readOnly />
  ),
}));

const clipboard = vi.fn(async (_text: string) => true);
const state = () => useStore.getState();

beforeEach(() => {
  resetStore();
  (globalThis as { vantory?: unknown }).vantory = { clipboardSetText: clipboard };
  clipboard.mockClear();
  clipboard.mockResolvedValue(true);
  const tabId = state().activeTabId!;
  state().updateDraft(tabId, { url: "{{baseUrl}}/users/{{id}}" });
  state().addEnvironment();
  const env = state().environments[0];
  state().updateEnvironment(env.id, {
    variables: [{ id: "var_1", key: "baseUrl", value: "https://api.example.com", secret: true }],
  });
  state().setActiveEnvironment(env.id);
});
afterEach(() => {
  cleanup();
  act(() => closeCodeSnippet());
  vi.useRealTimers();
  delete (globalThis as { vantory?: unknown }).vantory;
});

function open() {
  render(<CodeSnippetDialog />);
  act(() => openCodeSnippet(state().activeTabId!));
  return screen.getByRole("dialog", { name: "Code snippet" });
}

const code = (label: string) => (screen.getByRole("textbox", { name: `${label} code` }) as HTMLTextAreaElement).value;

describe("Code snippet dialog", () => {
  it("lists the groups and targets, and remembers the chosen target", () => {
    const dialog = open();
    const nav = within(dialog).getByRole("navigation", { name: "Languages" });
    expect(within(nav).getAllByRole("button")).toHaveLength(SNIPPET_TARGETS.length);
    expect(within(nav).getByRole("button", { name: "cURL" }).getAttribute("aria-current")).toBe("true");
    expect(code("cURL")).toBe("curl --location --request GET 'https://api.example.com/users/{{id}}'");

    fireEvent.click(within(nav).getByRole("button", { name: "Python – requests" }));
    expect(state().settings.codeTarget).toBe("python-requests");
    expect(within(nav).getByRole("button", { name: "Python – requests" }).getAttribute("aria-current")).toBe("true");
    expect(screen.getByRole("textbox", { name: "Python – requests code" }).dataset.language).toBe("python");

    act(() => closeCodeSnippet());
    act(() => openCodeSnippet(state().activeTabId!));
    expect(code("Python – requests")).toContain("https://api.example.com/users/{{id}}");
  });

  it("falls back to cURL for a stored target that no longer exists", () => {
    state().updateSettings({ codeTarget: "cobol" });
    open();
    expect(screen.getByRole("button", { name: "cURL" }).getAttribute("aria-current")).toBe("true");
  });

  it("switches between environment values and {{variables}}", () => {
    const dialog = open();
    expect(within(dialog).getByText("(secrets are included)")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("switch", { name: "Use environment values" }));
    expect(state().settings.codeResolveVariables).toBe(false);
    expect(code("cURL")).toBe("curl --location --request GET '{{baseUrl}}/users/{{id}}'");
    expect(within(dialog).getByText("(keeps {{variables}})")).toBeTruthy();
  });

  it("writes the code with the chosen indentation, redirects and time limit, and keeps the choice", () => {
    state().updateSettings({ codeTarget: "js-fetch" });
    const dialog = open();
    const fetchCode = () => code("JavaScript – fetch");
    expect(fetchCode()).toContain('\n  method: "GET",');

    fireEvent.click(within(dialog).getByRole("button", { name: "Indentation" }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Tab" }));
    expect(state().settings.codeIndent).toBe("tab");
    expect(fetchCode()).toContain('\n\tmethod: "GET",');

    fireEvent.click(within(dialog).getByRole("switch", { name: "Follow redirects" }));
    expect(state().settings.codeFollowRedirects).toBe(false);
    expect(fetchCode()).toContain('\tredirect: "manual",');

    const limit = within(dialog).getByRole("spinbutton", { name: "Time limit (ms)" });
    fireEvent.change(limit, { target: { value: "2500" } });
    expect(state().settings.codeTimeoutMs).toBe(2500);
    expect(fetchCode()).toContain("\tsignal: AbortSignal.timeout(2500),");
    fireEvent.change(limit, { target: { value: "" } });
    expect(state().settings.codeTimeoutMs).toBe(0);
    expect(fetchCode()).not.toContain("AbortSignal");

    act(() => closeCodeSnippet());
    act(() => openCodeSnippet(state().activeTabId!));
    expect(fetchCode()).toContain('\tredirect: "manual",');
  });

  it("follows edits of the draft while open", () => {
    open();
    act(() => state().updateDraft(state().activeTabId!, { method: "DELETE" }));
    expect(code("cURL")).toContain("--request DELETE");
  });

  it("copies the shown code and reads Copied for a moment", async () => {
    vi.useFakeTimers();
    open();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Copy code" }));
    });
    expect(clipboard).toHaveBeenCalledWith(code("cURL"));
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.getByRole("button", { name: "Copy code" })).toBeTruthy();
  });

  it("leaves the button as it is when the clipboard refuses", async () => {
    clipboard.mockResolvedValue(false);
    open();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Copy code" }));
    });
    expect(screen.getByRole("button", { name: "Copy code" })).toBeTruthy();
    expect(state().toasts).toEqual([]);
  });
});

describe("Copy as cURL", () => {
  it.each([
    ["the send menu", "More send options", true, "success", "Copied request as cURL"],
    ["the request menu", "More request actions", false, "error", "Could not access the clipboard"],
  ])("from %s", async (_, menu, answer, tone, message) => {
    clipboard.mockResolvedValue(answer);
    state().updateSettings({ codeResolveVariables: false });
    render(
      <>
        <UrlBar tabId={state().activeTabId!} />
        <RequestHeader />
      </>,
    );
    fireEvent.click(screen.getByRole("button", { name: menu }));
    await act(async () => {
      fireEvent.click(screen.getByRole("menuitem", { name: "Copy as cURL" }));
    });
    // Always with the environment's values, whatever the dialog's switch says.
    expect(clipboard).toHaveBeenCalledWith("curl --location --request GET 'https://api.example.com/users/{{id}}'");
    expect(state().toasts.map((toast) => [toast.tone, toast.message])).toEqual([[tone, message]]);
  });

  it.each(["Generate code snippet", "Generate code…"])("%s opens the dialog", (name) => {
    const tabId = state().activeTabId!;
    render(
      <>
        <UrlBar tabId={tabId} />
        <CodeSnippetDialog />
      </>,
    );
    if (name === "Generate code snippet") fireEvent.click(screen.getByRole("button", { name }));
    else {
      fireEvent.click(screen.getByRole("button", { name: "More send options" }));
      fireEvent.click(screen.getByRole("menuitem", { name }));
    }
    expect(screen.getByRole("dialog", { name: "Code snippet" })).toBeTruthy();
  });
});
