// The one editor component for bodies, scripts, responses and snippets. It
// follows the store's theme and font size; everything else comes from its
// arguments. Monaco arrives lazily: until then a placeholder is shown, and if
// it cannot load at all a plain text area keeps the text usable.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { LoaderCircle } from "lucide-react";
import type { editor } from "monaco-editor/esm/vs/editor/editor.api.js";
import { useStore } from "../store/store";
import { loadMonaco, loadedMonaco, type MonacoRuntime } from "./loadMonaco";
import { buildEditorOptions, documentScale, modelLanguage, modelOptions, type EditorOptionInput } from "./options";
import { streamIntoModel } from "./streamText";
import { editorThemeName } from "./themes";
import "./CodeEditor.css";

const MAX_ECHO_CHARS = 8_000_000;

export interface CodeEditorProps {
  /** The text shown. */
  value: string;
  /** Monaco language id, e.g. "json", "plaintext", "javascript", "xml", "html". */
  language: string;
  /** Called on each edit with the whole text. */
  onChange?: (text: string) => void;
  readOnly?: boolean;
  wordWrap?: boolean;
  lineNumbers?: boolean;
  ariaLabel?: string;
  className?: string;
  /**
   * Called once the editor exists, with the editor and the Monaco runtime,
   * for callers that add decorations or providers; the function it returns
   * runs before the editor is disposed.
   */
  onEditor?: (instance: editor.IStandaloneCodeEditor, runtime: MonacoRuntime) => (() => void) | void;
}

export function CodeEditor({
  value: rawValue,
  language,
  onChange,
  readOnly = false,
  wordWrap = false,
  lineNumbers = true,
  ariaLabel,
  className,
  onEditor,
}: CodeEditorProps) {
  const value = rawValue ?? "";
  const theme = useStore((state) => state.theme);
  const fontSize = useStore((state) => state.settings.editorFontSize);

  const [runtime, setRuntime] = useState<MonacoRuntime | null>(loadedMonaco);
  const [loadError, setLoadError] = useState<string | null>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<editor.IStandaloneCodeEditor | null>(null);
  // The text the model holds as far as this component knows, so that a value
  // passed back after an edit is recognised without reading the whole model.
  const modelTextRef = useRef(value);
  const applyingRef = useRef(false);
  // Texts reported through onChange that the caller has not passed back yet.
  // When one comes back as `value` it is an echo of the user's own edit, even
  // if the user has typed further since, and must not overwrite the model.
  const echoesRef = useRef<string[]>([]);
  const stopStreamRef = useRef<(() => void) | null>(null);
  const onChangeRef = useRef(onChange);
  const onEditorRef = useRef(onEditor);
  useLayoutEffect(() => {
    onChangeRef.current = onChange;
    onEditorRef.current = onEditor;
  });

  const scale = documentScale(value.length);
  const optionInput: EditorOptionInput = { fontSize, readOnly, wordWrap, lineNumbers, ariaLabel, scale };
  const optionKey = JSON.stringify(optionInput);
  const languageId = modelLanguage(language, scale);

  // Puts a text from the caller into the model without reporting it back as an
  // edit. Large texts in read-only editors (response bodies) are streamed in.
  const showText = (instance: editor.IStandaloneCodeEditor, model: editor.ITextModel, text: string) => {
    echoesRef.current = [];
    stopStreamRef.current?.();
    stopStreamRef.current = null;
    modelTextRef.current = text;
    const quietly = (change: () => void) => {
      applyingRef.current = true;
      try {
        change();
      } finally {
        applyingRef.current = false;
      }
    };
    if (readOnly && documentScale(text.length) !== "normal") {
      stopStreamRef.current = streamIntoModel(model, text, { wrap: quietly });
    } else if (readOnly) {
      quietly(() => model.setValue(text));
    } else {
      // An edit rather than setValue keeps the caller's change undoable.
      quietly(() => {
        instance.executeEdits("vantory", [{ range: model.getFullModelRange(), text, forceMoveMarkers: true }]);
        instance.pushUndoStop();
      });
    }
  };

  useEffect(() => {
    if (runtime) return;
    let live = true;
    loadMonaco().then(
      (loaded) => live && setRuntime(loaded),
      (error: unknown) => live && setLoadError(error instanceof Error ? error.message : String(error)),
    );
    return () => {
      live = false;
    };
  }, [runtime]);

  // Create the editor once Monaco is there. The other effects keep it in step
  // with later changes; this one reads the arguments of the render that made it.
  useEffect(() => {
    const host = hostRef.current;
    if (!runtime || !host) return;
    const { monaco, defineThemes } = runtime;
    defineThemes();
    const streamed = readOnly && scale !== "normal";
    const model = monaco.editor.createModel(streamed ? "" : value, languageId);
    const instance = monaco.editor.create(host, {
      ...buildEditorOptions(optionInput),
      model,
      theme: editorThemeName(theme),
    });
    model.updateOptions(modelOptions(scale));
    editorRef.current = instance;
    modelTextRef.current = value;
    if (streamed) showText(instance, model, value);
    const changes = instance.onDidChangeModelContent(() => {
      if (applyingRef.current) return;
      const text = instance.getValue();
      modelTextRef.current = text;
      const echoes = echoesRef.current;
      echoes.push(text);
      // Bounded by count and size: each entry is a whole document.
      let chars = 0;
      for (const echo of echoes) chars += echo.length;
      while (echoes.length > 1 && (echoes.length > 64 || chars > MAX_ECHO_CHARS)) chars -= echoes.shift()!.length;
      onChangeRef.current?.(text);
    });
    // Measured before the web font arrived, the cursor and selection would be
    // off by a fraction per character.
    let disposed = false;
    void document.fonts?.ready.then(() => {
      if (!disposed) monaco.editor.remeasureFonts();
    });
    const detach = onEditorRef.current?.(instance, runtime);
    return () => {
      disposed = true;
      detach?.();
      stopStreamRef.current?.();
      stopStreamRef.current = null;
      changes.dispose();
      instance.dispose();
      model.dispose();
      editorRef.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [runtime]);

  // Layout effects, so that no keystroke can reach the editor between a render
  // and its effects. Options and language go before the text: a new large text
  // must meet the large-document options, or Monaco lays it out twice.
  useLayoutEffect(() => {
    editorRef.current?.updateOptions(buildEditorOptions(optionInput));
    editorRef.current?.getModel()?.updateOptions(modelOptions(scale));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [optionKey]);

  useLayoutEffect(() => {
    const model = editorRef.current?.getModel();
    if (runtime && model && model.getLanguageId() !== languageId) {
      runtime.monaco.editor.setModelLanguage(model, languageId);
    }
  }, [runtime, languageId]);

  useLayoutEffect(() => {
    const instance = editorRef.current;
    const model = instance?.getModel();
    if (!instance || !model) return;
    const echoes = echoesRef.current;
    const echo = echoes.lastIndexOf(value);
    if (echo >= 0) {
      echoes.splice(0, echo + 1);
      return;
    }
    if (value === modelTextRef.current) return;
    showText(instance, model, value);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value, runtime]);

  // Monaco has one theme for all editors, so this recolours every one at once.
  useEffect(() => {
    runtime?.monaco.editor.setTheme(editorThemeName(theme));
  }, [runtime, theme]);

  if (loadError !== null) {
    return (
      <div className={["code-editor", className].filter(Boolean).join(" ")}>
        <textarea
          className="code-editor-fallback"
          aria-label={ariaLabel}
          value={value}
          readOnly={readOnly}
          wrap={wordWrap ? "soft" : "off"}
          spellCheck={false}
          style={{ fontSize }}
          onChange={(event) => onChange?.(event.target.value)}
        />
      </div>
    );
  }

  return (
    <div className={["code-editor", className].filter(Boolean).join(" ")}>
      <div ref={hostRef} className="code-editor-host" />
      {!runtime && (
        <div className="code-editor-loading" role="status">
          <LoaderCircle className="code-editor-spinner" size={16} aria-hidden="true" />
          <span>Loading editor…</span>
        </div>
      )}
    </div>
  );
}
