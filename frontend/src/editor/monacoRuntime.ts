// The Monaco editor as the UI ships it, loaded lazily by `loadMonaco` so that the
// first draw never waits for it. Importing this module sets everything up once:
// the background workers, the themes, the extra declarations and the find box fix.
// Only the languages in EDITOR_LANGUAGES are bundled; editor.main would pull in
// about eighty and the language-server client.

import * as monaco from "monaco-editor/esm/vs/editor/editor.api.js";
import "monaco-editor/esm/vs/editor/editor.all.js";

import * as typescriptContribution from "monaco-editor/esm/vs/language/typescript/monaco.contribution.js";
import "monaco-editor/esm/vs/language/json/monaco.contribution.js";
import "monaco-editor/esm/vs/language/css/monaco.contribution.js";
import "monaco-editor/esm/vs/language/html/monaco.contribution.js";

// Tokenizers: each contribution only registers its language; the grammar is a
// small chunk of its own, fetched when an editor first uses the language.
import "monaco-editor/esm/vs/basic-languages/javascript/javascript.contribution.js";
import "monaco-editor/esm/vs/basic-languages/typescript/typescript.contribution.js";
import "monaco-editor/esm/vs/basic-languages/html/html.contribution.js";
import "monaco-editor/esm/vs/basic-languages/xml/xml.contribution.js";
import "monaco-editor/esm/vs/basic-languages/css/css.contribution.js";
import "monaco-editor/esm/vs/basic-languages/shell/shell.contribution.js";
import "monaco-editor/esm/vs/basic-languages/powershell/powershell.contribution.js";
import "monaco-editor/esm/vs/basic-languages/python/python.contribution.js";
import "monaco-editor/esm/vs/basic-languages/go/go.contribution.js";
import "monaco-editor/esm/vs/basic-languages/php/php.contribution.js";
import "monaco-editor/esm/vs/basic-languages/csharp/csharp.contribution.js";
import "monaco-editor/esm/vs/basic-languages/cpp/cpp.contribution.js";
import "monaco-editor/esm/vs/basic-languages/dart/dart.contribution.js";
import "monaco-editor/esm/vs/basic-languages/java/java.contribution.js";
import "monaco-editor/esm/vs/basic-languages/kotlin/kotlin.contribution.js";
import "monaco-editor/esm/vs/basic-languages/swift/swift.contribution.js";
import "monaco-editor/esm/vs/basic-languages/ruby/ruby.contribution.js";
import "monaco-editor/esm/vs/basic-languages/rust/rust.contribution.js";
import "monaco-editor/esm/vs/basic-languages/perl/perl.contribution.js";
import "monaco-editor/esm/vs/basic-languages/objective-c/objective-c.contribution.js";
import "monaco-editor/esm/vs/basic-languages/r/r.contribution.js";
import "monaco-editor/esm/vs/basic-languages/elixir/elixir.contribution.js";
import "monaco-editor/esm/vs/basic-languages/clojure/clojure.contribution.js";

import { FindWidget } from "monaco-editor/esm/vs/editor/contrib/find/browser/findWidget.js";

// Each worker is its own asset under /assets, started as a module worker.
import EditorWorker from "monaco-editor/esm/vs/editor/editor.worker.js?worker";
import JsonWorker from "monaco-editor/esm/vs/language/json/json.worker.js?worker";
import CssWorker from "monaco-editor/esm/vs/language/css/css.worker.js?worker";
import HtmlWorker from "monaco-editor/esm/vs/language/html/html.worker.js?worker";
import TsWorker from "monaco-editor/esm/vs/language/typescript/ts.worker.js?worker";

import { PM_DECLARATIONS, PM_DECLARATIONS_FILE_NAME } from "../script/pmDeclarations";
import { addExtraLib, attachExtraLibs } from "./extraLibs";
import { patchFindWidget } from "./findWidgetFix";
import { workerKind, type WorkerKind } from "./languages";
import { DARK_THEME, DARK_THEME_NAME, LIGHT_THEME, LIGHT_THEME_NAME } from "./themes";

// The contribution's own declaration file is empty; its API is typed in the
// package's main declarations (a type-only import: nothing more is bundled).
const { javascriptDefaults, ScriptTarget } =
  typescriptContribution as unknown as typeof import("monaco-editor").typescript;

const WORKERS: Record<WorkerKind, new (options?: { name?: string }) => Worker> = {
  json: JsonWorker,
  css: CssWorker,
  html: HtmlWorker,
  typescript: TsWorker,
  editor: EditorWorker,
};

self.MonacoEnvironment = {
  getWorker(_workerId: string, label: string): Worker {
    return new WORKERS[workerKind(label)]({ name: label });
  },
};

// User scripts are the body of an async function, so a top-level `return` or
// `await` is valid there although the language service sees a plain script.
javascriptDefaults.setDiagnosticsOptions({
  ...javascriptDefaults.getDiagnosticsOptions(),
  diagnosticCodesToIgnore: [1108, 1375, 1378],
});
javascriptDefaults.setCompilerOptions({
  ...javascriptDefaults.getCompilerOptions(),
  target: ScriptTarget.ESNext,
  allowNonTsExtensions: true,
});
attachExtraLibs(javascriptDefaults);
addExtraLib(PM_DECLARATIONS_FILE_NAME, PM_DECLARATIONS);

patchFindWidget(FindWidget);

// Cmd/Ctrl+Enter sends the request from anywhere in the window, also from a body
// or script editor, so Monaco must not take the keys for inserting a line.
monaco.editor.addKeybindingRules([
  { keybinding: monaco.KeyMod.CtrlCmd | monaco.KeyCode.Enter, command: "-editor.action.insertLineAfter" },
  {
    keybinding: monaco.KeyMod.CtrlCmd | monaco.KeyMod.Shift | monaco.KeyCode.Enter,
    command: "-editor.action.insertLineBefore",
  },
]);

let themesDefined = false;

/** Defines both themes; the first editor to mount calls it, later calls do nothing. */
export function defineThemes(): void {
  if (themesDefined) return;
  monaco.editor.defineTheme(DARK_THEME_NAME, DARK_THEME);
  monaco.editor.defineTheme(LIGHT_THEME_NAME, LIGHT_THEME);
  themesDefined = true;
}

export { monaco };
