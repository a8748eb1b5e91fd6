// The code editor of the UI: the component, the slot for script declarations,
// the lazy loader and the pure helpers views need (language mapping, themes).
export { CodeEditor } from "./CodeEditor";
export type { CodeEditorProps } from "./CodeEditor";
export { addExtraLib } from "./extraLibs";
export { loadMonaco, preloadMonaco } from "./loadMonaco";
export { EDITOR_LANGUAGES, editorLanguage } from "./languages";
export type { EditorLanguage } from "./languages";
export { EDITOR_FONT_FAMILY, EDITOR_FONT_SIZES, lineHeightFor } from "./options";
export { DARK_THEME_NAME, LIGHT_THEME_NAME, editorThemeName } from "./themes";
