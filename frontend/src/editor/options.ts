// The fixed options of every code editor, built from the caller's arguments and
// the settings. Pure: the Monaco types are imported for checking only.

import type { editor } from "monaco-editor/esm/vs/editor/editor.api.js";
import { editorLanguage, type EditorLanguage } from "./languages";

// "JetBrains Mono" is the family the bundled @fontsource package registers; the
// variable build's name comes first so either package serves.
export const EDITOR_FONT_FAMILY = '"JetBrains Mono Variable", "JetBrains Mono", ui-monospace, Menlo, monospace';

/** The font sizes the settings offer. */
export const EDITOR_FONT_SIZES = [11, 12, 13, 14] as const;

/** Used when the stored setting is not a usable number. */
export const DEFAULT_EDITOR_FONT_SIZE = 13;

/** The line height for a font size: 1.65 times it, rounded to whole pixels. */
export function lineHeightFor(fontSize: number): number {
  return Math.round(fontSize * 1.65);
}

/** A stored size that is missing or absurd would make the editor unreadable. */
export function sanitizeFontSize(fontSize: unknown): number {
  if (typeof fontSize !== "number" || !Number.isFinite(fontSize)) return DEFAULT_EDITOR_FONT_SIZE;
  return Math.min(32, Math.max(8, Math.round(fontSize)));
}

/**
 * Above this many characters a document counts as large: the features that
 * walk the whole text on the UI thread (folding, bracket matching, highlights
 * of occurrences and colours) are switched off so that a multi-megabyte
 * response body cannot freeze the window.
 */
export const LARGE_DOCUMENT_CHARS = 1_000_000;

/**
 * Above this size even highlighting is dropped and the text is shown plain:
 * Monaco would stop tokenizing anyway, and the language worker would only
 * parse the whole document for diagnostics nobody reads in a response.
 */
export const HUGE_DOCUMENT_CHARS = 20_000_000;

export type DocumentScale = "normal" | "large" | "huge";

export function documentScale(length: number): DocumentScale {
  if (length > HUGE_DOCUMENT_CHARS) return "huge";
  if (length > LARGE_DOCUMENT_CHARS) return "large";
  return "normal";
}

export interface EditorOptionInput {
  fontSize: number;
  readOnly: boolean;
  wordWrap: boolean;
  lineNumbers: boolean;
  ariaLabel?: string;
  scale: DocumentScale;
}

export type EditorOptions = editor.IStandaloneEditorConstructionOptions;

export function buildEditorOptions(input: EditorOptionInput): EditorOptions {
  const fontSize = sanitizeFontSize(input.fontSize);
  const large = input.scale !== "normal";
  const options: EditorOptions = {
    ariaLabel: input.ariaLabel,
    readOnly: input.readOnly,
    domReadOnly: input.readOnly,
    // Wrapping lays out every line on the UI thread, and again whenever the
    // gutter or the width changes: seconds for a multi-megabyte body.
    wordWrap: input.wordWrap && !large ? "on" : "off",
    fontFamily: EDITOR_FONT_FAMILY,
    fontSize,
    lineHeight: lineHeightFor(fontSize),
    fontLigatures: false,
    automaticLayout: true,
    // Section headers are a minimap feature, but Monaco would still send every
    // document to a worker to look for them.
    minimap: { enabled: false, showRegionSectionHeaders: false, showMarkSectionHeaders: false },
    lineNumbers: input.lineNumbers ? "on" : "off",
    lineNumbersMinChars: 3,
    lineDecorationsWidth: 10,
    glyphMargin: false,
    folding: !large,
    showFoldingControls: "mouseover",
    scrollBeyondLastLine: false,
    renderLineHighlight: input.readOnly ? "none" : "line",
    overviewRulerLanes: 0,
    hideCursorInOverviewRuler: true,
    overviewRulerBorder: false,
    padding: { top: 8, bottom: 8 },
    scrollbar: {
      verticalScrollbarSize: 9,
      horizontalScrollbarSize: 9,
      useShadows: false,
    },
    guides: { indentation: !large, bracketPairs: false },
    tabSize: 2,
    contextmenu: !input.readOnly,
    fixedOverflowWidgets: true,
    stickyScroll: { enabled: false },
    largeFileOptimizations: true,
    // The edit context copies the whole current line into the browser on every
    // change; on a one-line megabyte body that grows with each streamed chunk.
    editContext: !large,
    // Spelled out both ways so that updating an editor from a large document
    // back to a normal one restores these features.
    matchBrackets: large ? "never" : "always",
    bracketPairColorization: { enabled: !large },
    occurrencesHighlight: large ? "off" : "singleFile",
    selectionHighlight: !large,
    colorDecorators: !large,
    links: !large,
    unicodeHighlight: large
      ? { ambiguousCharacters: false, invisibleCharacters: false, nonBasicASCII: false }
      : { ambiguousCharacters: true, invisibleCharacters: true, nonBasicASCII: "inUntrustedWorkspace" },
    quickSuggestions: large ? false : { other: "on", comments: "off", strings: "off" },
    wordBasedSuggestions: large ? "off" : "matchingDocuments",
  };
  return options;
}

/** The language a document is shown in: huge documents lose their highlighting. */
export function modelLanguage(language: string | undefined, scale: DocumentScale): EditorLanguage {
  return scale === "huge" ? "plaintext" : editorLanguage(language);
}

/**
 * Options Monaco keeps on the text model rather than the editor. Bracket pair
 * colouring parses the whole document on the UI thread, so large ones go without.
 */
export function modelOptions(scale: DocumentScale): editor.ITextModelUpdateOptions {
  return { bracketColorizationOptions: { enabled: scale === "normal", independentColorPoolPerBracketType: false } };
}
