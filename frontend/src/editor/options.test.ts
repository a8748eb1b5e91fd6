import { describe, expect, it } from "vitest";
import {
  buildEditorOptions,
  documentScale,
  EDITOR_FONT_SIZES,
  HUGE_DOCUMENT_CHARS,
  LARGE_DOCUMENT_CHARS,
  lineHeightFor,
  modelLanguage,
  sanitizeFontSize,
  type EditorOptionInput,
} from "./options";

const base: EditorOptionInput = {
  fontSize: 13,
  readOnly: false,
  wordWrap: false,
  lineNumbers: true,
  ariaLabel: "JSON body",
  scale: "normal",
};

describe("lineHeightFor", () => {
  it.each([
    [11, 18],
    [12, 20],
    [13, 21],
    [14, 23],
  ])("font size %i gives line height %i", (size, height) => {
    expect(lineHeightFor(size)).toBe(height);
  });

  it("covers every size the settings offer", () => {
    expect(EDITOR_FONT_SIZES.map(lineHeightFor)).toEqual([18, 20, 21, 23]);
  });
});

describe("sanitizeFontSize", () => {
  it.each([
    [12, 12],
    [12.4, 12],
    [undefined, 13],
    [Number.NaN, 13],
    ["14", 13],
    [2, 8],
    [400, 32],
  ])("%s becomes %i", (input, expected) => {
    expect(sanitizeFontSize(input)).toBe(expected);
  });
});

describe("buildEditorOptions", () => {
  it("sets the fixed options of an editable editor", () => {
    expect(buildEditorOptions(base)).toMatchObject({
      ariaLabel: "JSON body",
      readOnly: false,
      wordWrap: "off",
      fontFamily: '"JetBrains Mono Variable", "JetBrains Mono", ui-monospace, Menlo, monospace',
      fontSize: 13,
      lineHeight: 21,
      fontLigatures: false,
      automaticLayout: true,
      minimap: { enabled: false, showRegionSectionHeaders: false, showMarkSectionHeaders: false },
      lineNumbers: "on",
      lineNumbersMinChars: 3,
      lineDecorationsWidth: 10,
      glyphMargin: false,
      folding: true,
      showFoldingControls: "mouseover",
      scrollBeyondLastLine: false,
      renderLineHighlight: "line",
      overviewRulerLanes: 0,
      hideCursorInOverviewRuler: true,
      overviewRulerBorder: false,
      padding: { top: 8, bottom: 8 },
      scrollbar: { verticalScrollbarSize: 9, horizontalScrollbarSize: 9, useShadows: false },
      guides: { indentation: true, bracketPairs: false },
      tabSize: 2,
      contextmenu: true,
      fixedOverflowWidgets: true,
      stickyScroll: { enabled: false },
    });
  });

  it.each<[string, Partial<EditorOptionInput>, Record<string, unknown>]>([
    [
      "read-only: no line highlight, no context menu",
      { readOnly: true },
      { readOnly: true, domReadOnly: true, renderLineHighlight: "none", contextmenu: false },
    ],
    ["wrapping", { wordWrap: true }, { wordWrap: "on" }],
    ["no line numbers", { lineNumbers: false }, { lineNumbers: "off" }],
    ["font size 14", { fontSize: 14 }, { fontSize: 14, lineHeight: 23 }],
    ["font size 11", { fontSize: 11 }, { fontSize: 11, lineHeight: 18 }],
  ])("%s", (_name, change, expected) => {
    expect(buildEditorOptions({ ...base, ...change })).toMatchObject(expected);
  });

  it.each(["large", "huge"] as const)("a %s document drops the whole-text features", (scale) => {
    expect(buildEditorOptions({ ...base, scale })).toMatchObject({
      largeFileOptimizations: true,
      folding: false,
      matchBrackets: "never",
      bracketPairColorization: { enabled: false },
      occurrencesHighlight: "off",
      selectionHighlight: false,
      colorDecorators: false,
      links: false,
      guides: { indentation: false, bracketPairs: false },
      quickSuggestions: false,
    });
  });

  it("gives a normal document those features back, so an update from a large one restores them", () => {
    expect(buildEditorOptions(base)).toMatchObject({
      folding: true,
      matchBrackets: "always",
      bracketPairColorization: { enabled: true },
      occurrencesHighlight: "singleFile",
      selectionHighlight: true,
      colorDecorators: true,
      links: true,
    });
  });
});

describe("documentScale and modelLanguage", () => {
  it.each([
    [0, "normal"],
    [LARGE_DOCUMENT_CHARS, "normal"],
    [LARGE_DOCUMENT_CHARS + 1, "large"],
    [HUGE_DOCUMENT_CHARS, "large"],
    [HUGE_DOCUMENT_CHARS + 1, "huge"],
  ])("%i characters are %s", (length, scale) => {
    expect(documentScale(length)).toBe(scale);
  });

  it.each([
    ["json", "normal", "json"],
    ["json", "large", "json"],
    ["json", "huge", "plaintext"],
    ["cobol", "normal", "plaintext"],
  ] as const)("%s at scale %s is shown as %s", (language, scale, expected) => {
    expect(modelLanguage(language, scale)).toBe(expected);
  });
});
