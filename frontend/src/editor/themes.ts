// The two editor themes, matching the UI's colour tokens. Pure data; defined
// in Monaco once, before the first editor mounts.

import type { editor } from "monaco-editor/esm/vs/editor/editor.api.js";
import type { Theme } from "../store/types";

export const DARK_THEME_NAME = "vantory-dark";
export const LIGHT_THEME_NAME = "vantory-light";

export function editorThemeName(theme: Theme): string {
  return theme === "dark" ? DARK_THEME_NAME : LIGHT_THEME_NAME;
}

export const DARK_THEME: editor.IStandaloneThemeData = {
  base: "vs-dark",
  inherit: true,
  rules: [
    { token: "string.key.json", foreground: "A9C7FF" },
    { token: "string.value.json", foreground: "F2A365" },
    { token: "number", foreground: "7EE0B5" },
    { token: "number.json", foreground: "7EE0B5" },
    { token: "keyword.json", foreground: "C792EA" },
    { token: "delimiter", foreground: "8EA4C1" },
    { token: "delimiter.bracket.json", foreground: "8EA4C1" },
    { token: "comment", foreground: "637B98", fontStyle: "italic" },
    { token: "string", foreground: "F2A365" },
    { token: "keyword", foreground: "C792EA" },
    { token: "identifier", foreground: "E6EDF7" },
    { token: "type", foreground: "7AB8FF" },
    { token: "tag", foreground: "7AB8FF" },
    { token: "attribute.name", foreground: "A9C7FF" },
    { token: "attribute.value", foreground: "F2A365" },
  ],
  colors: {
    "editor.background": "#0B1726",
    "editor.foreground": "#E6EDF7",
    "editorGutter.background": "#0B1726",
    "editorLineNumber.foreground": "#3D5470",
    "editorLineNumber.activeForeground": "#8EA4C1",
    "editor.lineHighlightBackground": "#0F1F33",
    "editor.lineHighlightBorder": "#00000000",
    "editor.selectionBackground": "#1E3F66",
    "editor.inactiveSelectionBackground": "#16304F",
    "editorCursor.foreground": "#2583FF",
    "editorIndentGuide.background1": "#14253A",
    "editorIndentGuide.activeBackground1": "#22395A",
    "editorBracketMatch.background": "#1E3F6680",
    "editorBracketMatch.border": "#2583FF80",
    "editorWidget.background": "#0F1D30",
    "editorWidget.border": "#1D3045",
    "editorSuggestWidget.background": "#0F1D30",
    "editorSuggestWidget.border": "#1D3045",
    "editorSuggestWidget.selectedBackground": "#173055",
    "scrollbarSlider.background": "#1D304599",
    "scrollbarSlider.hoverBackground": "#2A4361B3",
    "scrollbarSlider.activeBackground": "#2A4361",
    focusBorder: "#00000000",
  },
};

export const LIGHT_THEME: editor.IStandaloneThemeData = {
  base: "vs",
  inherit: true,
  rules: [
    { token: "string.key.json", foreground: "1F5FBF" },
    { token: "string.value.json", foreground: "B4541A" },
    { token: "number", foreground: "0B8A5A" },
    { token: "number.json", foreground: "0B8A5A" },
    { token: "keyword.json", foreground: "7C3AED" },
    { token: "delimiter", foreground: "4A5B73" },
    { token: "comment", foreground: "7A8BA3", fontStyle: "italic" },
    { token: "string", foreground: "B4541A" },
    { token: "keyword", foreground: "7C3AED" },
    { token: "tag", foreground: "1F5FBF" },
    { token: "attribute.name", foreground: "1F5FBF" },
    { token: "attribute.value", foreground: "B4541A" },
  ],
  colors: {
    "editor.background": "#FFFFFF",
    "editor.foreground": "#0F1B2D",
    "editorGutter.background": "#FFFFFF",
    "editorLineNumber.foreground": "#A9B6C7",
    "editorLineNumber.activeForeground": "#4A5B73",
    "editor.lineHighlightBackground": "#F3F6FA",
    "editor.lineHighlightBorder": "#00000000",
    "editor.selectionBackground": "#CFE2FF",
    "editorCursor.foreground": "#2583FF",
    "editorIndentGuide.background1": "#EEF2F7",
    "editorIndentGuide.activeBackground1": "#DCE3EC",
    "editorWidget.background": "#FFFFFF",
    "editorWidget.border": "#DCE3EC",
    "scrollbarSlider.background": "#CFD8E399",
    "scrollbarSlider.hoverBackground": "#B4C1D1B3",
    "scrollbarSlider.activeBackground": "#B4C1D1",
    focusBorder: "#00000000",
  },
};
