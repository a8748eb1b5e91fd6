// @vitest-environment jsdom
// Monaco does not run in jsdom, so the editor module is replaced by a small
// stand-in that records what the component asks of it. What Monaco itself does
// with those calls is checked in the browser.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { resetStore, useStore } from "../store/store";

type Listener = () => void;

class FakeModel {
  constructor(
    public text: string,
    public language: string,
  ) {}
  options: unknown[] = [];
  getValue = () => this.text;
  setValue = vi.fn((text: string) => {
    this.text = text;
    this.fire();
  });
  getFullModelRange = () => ({});
  getLanguageId = () => this.language;
  updateOptions = (options: unknown) => this.options.push(options);
  dispose = vi.fn();
  listeners: Listener[] = [];
  fire() {
    for (const listener of this.listeners) listener();
  }
}

class FakeEditor {
  constructor(
    public model: FakeModel,
    public options: Record<string, unknown>,
  ) {}
  updates: Record<string, unknown>[] = [];
  getModel = () => this.model;
  getValue = () => this.model.text;
  onDidChangeModelContent = (listener: Listener) => {
    this.model.listeners.push(listener);
    return { dispose: () => (this.model.listeners = this.model.listeners.filter((l) => l !== listener)) };
  };
  executeEdits = vi.fn((_source: string, edits: { text: string }[]) => {
    this.model.text = edits[0].text;
    this.model.fire();
  });
  pushUndoStop = vi.fn();
  updateOptions = (options: Record<string, unknown>) => this.updates.push(options);
  dispose = vi.fn();
  /** What a keystroke does: the model changes and Monaco reports it. */
  type(text: string) {
    this.model.text += text;
    this.model.fire();
  }
}

const editors: FakeEditor[] = [];
const setTheme = vi.fn();
const defineThemes = vi.fn();
const fakeRuntime = {
  defineThemes,
  monaco: {
    editor: {
      createModel: (text: string, language: string) => new FakeModel(text, language),
      create: (_host: HTMLElement, options: Record<string, unknown> & { model: FakeModel }) => {
        const editor = new FakeEditor(options.model, options);
        editors.push(editor);
        return editor;
      },
      setTheme,
      setModelLanguage: (model: FakeModel, language: string) => (model.language = language),
      remeasureFonts: vi.fn(),
    },
  },
};

let loadResult: () => Promise<unknown> = () => Promise.resolve(fakeRuntime);
vi.mock("./loadMonaco", () => ({
  loadMonaco: () => loadResult(),
  loadedMonaco: () => null,
}));

const { CodeEditor } = await import("./CodeEditor");

beforeEach(() => {
  editors.length = 0;
  setTheme.mockClear();
  loadResult = () => Promise.resolve(fakeRuntime);
});
afterEach(() => {
  cleanup();
  resetStore();
});

async function mounted() {
  await screen.findByRole("status");
  await act(async () => {});
  expect(editors).toHaveLength(1);
  return editors[0];
}

describe("CodeEditor", () => {
  it("shows the placeholder until Monaco is there, then an editor with the settings' font", async () => {
    render(<CodeEditor value="{}" language="json" ariaLabel="JSON body" />);
    expect(screen.getByRole("status").textContent).toBe("Loading editor…");
    const editor = await mounted();
    expect(screen.queryByRole("status")).toBeNull();
    expect(defineThemes).toHaveBeenCalled();
    expect(editor.model).toMatchObject({ text: "{}", language: "json" });
    expect(editor.options).toMatchObject({
      theme: "vantory-light",
      fontSize: 12,
      lineHeight: 20,
      ariaLabel: "JSON body",
      readOnly: false,
    });
  });

  it("follows the store's theme and font size", async () => {
    render(<CodeEditor value="" language="plaintext" />);
    const editor = await mounted();
    act(() => useStore.getState().toggleTheme());
    expect(setTheme).toHaveBeenLastCalledWith("vantory-dark");
    act(() => useStore.getState().updateSettings({ editorFontSize: 14 }));
    expect(editor.updates.at(-1)).toMatchObject({ fontSize: 14, lineHeight: 23 });
  });

  it("reports each edit with the whole text and ignores its echo, even a late one", async () => {
    const changes: string[] = [];
    const { rerender } = render(<CodeEditor value="a" language="json" onChange={(text) => changes.push(text)} />);
    const editor = await mounted();
    act(() => editor.type("b"));
    act(() => editor.type("c"));
    expect(changes).toEqual(["ab", "abc"]);
    // The caller passes back the first edit only after the second was typed.
    rerender(<CodeEditor value="ab" language="json" onChange={(text) => changes.push(text)} />);
    rerender(<CodeEditor value="abc" language="json" onChange={(text) => changes.push(text)} />);
    expect(editor.executeEdits).not.toHaveBeenCalled();
    expect(editor.model.text).toBe("abc");
  });

  it("puts a new value from the caller into the model without reporting it", async () => {
    const changes: string[] = [];
    const { rerender } = render(<CodeEditor value="one" language="json" onChange={(text) => changes.push(text)} />);
    const editor = await mounted();
    rerender(<CodeEditor value="two" language="json" onChange={(text) => changes.push(text)} />);
    expect(editor.executeEdits).toHaveBeenCalledTimes(1);
    expect(editor.pushUndoStop).toHaveBeenCalled();
    expect(editor.model.text).toBe("two");
    expect(changes).toEqual([]);
  });

  it("replaces a read-only editor's text and switches its language", async () => {
    const { rerender } = render(<CodeEditor value="<a/>" language="xml" readOnly />);
    const editor = await mounted();
    rerender(<CodeEditor value="[1]" language="json" readOnly />);
    expect(editor.model.setValue).toHaveBeenCalledWith("[1]");
    expect(editor.model.language).toBe("json");
    expect(editor.options).toMatchObject({ readOnly: true, renderLineHighlight: "none", contextmenu: false });
  });

  it("disposes the editor and its model on unmount", async () => {
    const { unmount } = render(<CodeEditor value="" language="plaintext" />);
    const editor = await mounted();
    unmount();
    expect(editor.dispose).toHaveBeenCalled();
    expect(editor.model.dispose).toHaveBeenCalled();
  });

  it("falls back to a plain text area when Monaco cannot load", async () => {
    loadResult = () => Promise.reject(new Error("chunk missing"));
    const changes: string[] = [];
    render(
      <CodeEditor value="keep me" language="json" ariaLabel="JSON body" onChange={(text) => changes.push(text)} />,
    );
    const area = (await screen.findByRole("textbox", { name: "JSON body" })) as HTMLTextAreaElement;
    expect(area.value).toBe("keep me");
    fireEvent.change(area, { target: { value: "changed" } });
    expect(changes).toEqual(["changed"]);
  });
});
