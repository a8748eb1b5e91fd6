// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { makeTab, type ReceivedResponse, type Tab } from "../../store";
import { resetStore, useStore } from "../../store/store";
import { previewDocument } from "./bodyDisplay";
import { ResponsePane } from "./ResponsePane";

// The response never reaches the code editor: these stand-ins note it if anything imports them.
const editorImports = vi.hoisted(() => [] as string[]);
vi.mock("../../editor/CodeEditor", () => {
  editorImports.push("CodeEditor");
  return { CodeEditor: () => null };
});
vi.mock("../../editor/loadMonaco", () => {
  editorImports.push("loadMonaco");
  return { loadMonaco: vi.fn(), loadedMonaco: () => null, preloadMonaco: vi.fn() };
});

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

function response(fields: Partial<ReceivedResponse> = {}): ReceivedResponse {
  return {
    status: 200,
    statusText: "OK",
    headers: [
      { key: "Content-Type", value: "application/json" },
      { key: "X-Trace", value: "abc" },
    ],
    cookies: [],
    body: '{"a":1}',
    bodyEncoding: "text",
    truncated: false,
    contentType: "application/json",
    timeMs: 42,
    sizeBytes: 7,
    receivedAt: 0,
    ...fields,
  };
}

function show(fields: Partial<Tab>): string {
  const tab = makeTab(null, fields);
  useStore.setState({ tabs: [tab], activeTabId: tab.id });
  render(<ResponsePane />);
  return tab.id;
}

const tabOf = () => useStore.getState().tabs[0];

/** The text a body view draws, a line per row. */
const bodyText = (name: string) =>
  [...screen.getByRole("textbox", { name }).querySelectorAll(".vt-big-text__line")]
    .map((line) => line.textContent)
    .join("\n");

it("hints how to send, and shows the overlay while sending", () => {
  show({});
  expect(screen.getByText("Enter a URL and click Send to get a response")).toBeTruthy();
  expect(screen.getByText("Ctrl")).toBeTruthy();
  cleanup();
  show({ status: "sending" });
  expect(screen.getByRole("status").textContent).toBe("Sending request…");
  expect(screen.queryByText("Enter a URL and click Send to get a response")).toBeNull();
});

it("shows the failure with its logs and sends again from Try again", async () => {
  const sendRequest = vi.fn(async () => undefined);
  useStore.setState({ sendRequest });
  const id = show({
    status: "error",
    error: "Pre-request script error: boom",
    scriptLogs: [{ level: "error", phase: "pre-request", message: "oops" }],
  });
  expect(screen.getByRole("heading", { name: "Could not send request" })).toBeTruthy();
  expect(screen.getByText("Pre-request script error: boom")).toBeTruthy();
  expect(within(screen.getByRole("region", { name: "Script console" })).getByText("oops")).toBeTruthy();
  await userEvent.click(screen.getByRole("button", { name: "Try again" }));
  expect(sendRequest).toHaveBeenCalledWith(id);
});

it("labels the sections with counts, the status summary and the test tally", async () => {
  show({
    response: response({ status: 404, statusText: "Not Found", sizeBytes: 1536 }),
    testResults: [
      { name: "one", passed: true, error: null },
      { name: "two", passed: false, error: "expected 1 to equal 2" },
      { name: "three", passed: true, error: null },
    ],
    scriptLogs: [{ level: "warn", phase: "tests", message: "careful" }],
  });
  const tabs = within(screen.getByRole("tablist", { name: "Response sections" })).getAllByRole("tab");
  expect(tabs.map((tab) => tab.textContent)).toEqual(["Body", "Cookies(0)", "Headers(2)", "Test Results(2/3)"]);
  expect(tabs[3].querySelector(".vt-tone-danger")).toBeTruthy();
  expect(screen.getByTitle("Status").textContent).toBe("404 Not Found");
  expect(screen.getByTitle("Response time").textContent).toBe("42 ms");
  expect(screen.getByTitle(`${(1536).toLocaleString()} bytes`).textContent).toBe("1.5 KB");

  await userEvent.click(tabs[3]);
  expect(tabOf().responseTab).toBe("tests");
  expect(screen.getByText("2/3 passed").className).toContain("vt-tone-danger");
  expect(screen.getAllByText(/^(PASS|FAIL)$/).map((label) => label.textContent)).toEqual(["PASS", "FAIL", "PASS"]);
  expect(screen.getByText("expected 1 to equal 2")).toBeTruthy();
  expect(screen.getByText("careful").className).toContain("vt-tone-warning");

  await userEvent.click(tabs[2]);
  expect(screen.getByRole("row", { name: "X-Trace abc" })).toBeTruthy();
  await userEvent.click(tabs[1]);
  expect(screen.getByText("No cookies received")).toBeTruthy();
});

it("lists cookies with their flags", () => {
  show({
    responseTab: "cookies",
    response: response({
      cookies: [
        { name: "sid", value: "v1", domain: "api.test", path: "/", expires: "", httpOnly: true, secure: false },
      ],
    }),
  });
  const rows = screen.getAllByRole("row");
  expect(rows.map((row) => row.textContent)).toEqual([
    "NameValueDomainPathExpiresHttpOnlySecure",
    "sidv1api.test/truefalse",
  ]);
});

const modes = ["pretty", "raw", "preview", "visualize"] as const;

describe.each(modes)("in %s mode", (responseMode) => {
  it("an empty body says so", () => {
    show({ responseMode, response: response({ body: "" }) });
    expect(screen.getByText("Response has no body")).toBeTruthy();
  });

  it("a PNG shows the image and a PDF the binary line", () => {
    show({
      responseMode,
      response: response({ body: "iVBORw0KGgo=", bodyEncoding: "base64", contentType: "image/png; q=1" }),
    });
    expect(screen.getByRole("img", { name: "Response image" }).getAttribute("src")).toBe(
      "data:image/png;base64,iVBORw0KGgo=",
    );
    cleanup();
    show({
      responseMode,
      response: response({ body: "JVBERi0=", bodyEncoding: "base64", contentType: "application/pdf", sizeBytes: 2048 }),
    });
    expect(screen.getByText("Binary response · application/pdf · 2.0 KB")).toBeTruthy();
    expect(screen.queryByRole("img")).toBeNull();
  });
});

it("shows the truncation banner", () => {
  show({ response: response({ truncated: true }) });
  expect(screen.getByText("The response is larger than 50 MB; only the first 50 MB is shown.")).toBeTruthy();
});

it("pretty-prints JSON in the same render without the code editor, keeps invalid JSON as it is, and copies what is shown", async () => {
  show({ response: response({ body: '{"a":[1]}' }) });
  expect(bodyText("Response body")).toBe('{\n  "a": [\n    1\n  ]\n}');
  expect(screen.queryByText("Formatting…")).toBeNull();
  expect(editorImports).toEqual([]);
  await userEvent.click(screen.getByRole("button", { name: "Copy response body" }));
  expect(clipboard).toHaveBeenLastCalledWith('{\n  "a": [\n    1\n  ]\n}');
  expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
  cleanup();

  show({ response: response({ body: "{oops" }) });
  expect(bodyText("Response body")).toBe("{oops");
  await userEvent.click(screen.getByRole("button", { name: "Copy response body" }));
  expect(clipboard).toHaveBeenLastCalledWith("{oops");
});

it("switches mode and format, and wraps only in Pretty mode", async () => {
  show({ response: response({ body: "<b>x</b>", contentType: "text/html" }), responseFormat: "html" });
  const pretty = screen.getByRole("textbox", { name: "Response body" });
  expect(pretty.querySelector(".vt-big-text__tag")?.textContent).toBe("b");
  expect(pretty.dataset.wrap).toBeUndefined();
  const wrap = screen.getByRole("button", { name: "Wrap long lines" });
  await userEvent.click(wrap);
  expect(useStore.getState().settings.wrapLines).toBe(true);
  expect(screen.getByRole("textbox", { name: "Response body" }).dataset.wrap).toBe("true");
  expect(screen.getByRole("button", { name: "Disable line wrap" })).toBeTruthy();

  await userEvent.click(screen.getByRole("radio", { name: "Raw" }));
  expect(tabOf().responseMode).toBe("raw");
  const raw = screen.getByRole("textbox", { name: "Raw response body" });
  expect(raw.dataset.wrap).toBe("true");
  expect(raw.querySelector(".vt-big-text__tag")).toBeNull();
  expect((screen.getByRole("button", { name: "Disable line wrap" }) as HTMLButtonElement).disabled).toBe(true);

  await userEvent.click(screen.getByRole("radio", { name: "Preview" }));
  const frame = screen.getByTitle("Response preview");
  expect(frame.getAttribute("sandbox")).toBe("");
  expect(frame.getAttribute("srcdoc")).toBe(previewDocument("<b>x</b>", false));
  expect(frame.getAttribute("srcdoc")).toMatch(
    /^<meta http-equiv="Content-Security-Policy" content="default-src 'none';.*<b>x<\/b>$/,
  );
  await userEvent.click(screen.getByRole("switch", { name: "Load remote resources" }));
  expect(screen.getByTitle("Response preview").getAttribute("srcdoc")).toBe(previewDocument("<b>x</b>", true));

  await userEvent.click(screen.getByRole("button", { name: "Response format" }));
  await userEvent.click(await screen.findByRole("menuitemradio", { name: "Text" }));
  expect(tabOf().responseFormat).toBe("text");
  expect(screen.getByText("<b>x</b>").tagName).toBe("PRE");
});

it("visualizes arrays of objects as a table and says when there is nothing to draw", async () => {
  show({ responseMode: "visualize", response: response({ body: '[{"id":1,"name":"a"},{"id":2,"extra":{"x":1}}]' }) });
  const table = await screen.findByRole("table", { name: "Response table" });
  expect(
    within(table)
      .getAllByRole("columnheader")
      .map((cell) => cell.textContent),
  ).toEqual(["id", "name", "extra"]);
  expect(
    within(table)
      .getAllByRole("row")
      .slice(1)
      .map((row) => row.textContent),
  ).toEqual(["1a—", '2—{"x":1}']);
  cleanup();
  show({ responseMode: "visualize", response: response({ body: "plain text" }) });
  await waitFor(() => expect(screen.getByText("Nothing to visualize")).toBeTruthy());
});

it("dims the last response while a new send runs", () => {
  show({ status: "sending", response: response() });
  expect(screen.getByRole("status").textContent).toBe("Sending request…");
  expect(screen.getByRole("textbox", { name: "Response body" }).closest("[aria-busy]")).toBeTruthy();
});
