// {{name}} references in a code editor: marked like the one-line fields
// (resolved, or unresolved in the danger colour), with the value and scope on
// hover and names completed after "{{". Only the editor's own model gets the
// hover and completions, so script editors are left alone.

import type { editor } from "monaco-editor";
import {
  completeNames,
  completionContext,
  splitReferences,
  variablesByName,
  type ScopedVariable,
} from "../request/variableRefs";
import type { MonacoRuntime } from "./loadMonaco";

/** Attaches the marks, hover and completion; `variables` is read at each use, so it follows the store. */
export function attachVariableReferences(
  instance: editor.IStandaloneCodeEditor,
  { monaco }: MonacoRuntime,
  variables: () => readonly ScopedVariable[],
): () => void {
  const marks = instance.createDecorationsCollection();
  const ownModel = (model: editor.ITextModel) => instance.getModel() === model;

  const refresh = () => {
    const model = instance.getModel();
    if (!model) return;
    const byName = variablesByName(variables());
    const found: editor.IModelDeltaDecoration[] = [];
    const lines = model.getLineCount();
    for (let line = 1; line <= lines; line += 1) {
      const text = model.getLineContent(line);
      if (!text.includes("{{")) continue;
      for (const part of splitReferences(text, byName)) {
        if (part.kind !== "ref") continue;
        const hover = part.variable
          ? `**${part.name}** = \`${part.variable.secret ? "••••••" : part.variable.value}\` — ${part.variable.scope}`
          : `**${part.name}** is not defined in any scope`;
        found.push({
          range: new monaco.Range(line, part.start + 1, line, part.start + part.text.length + 1),
          options: {
            inlineClassName: part.variable ? "vt-code-ref" : "vt-code-ref vt-code-ref--missing",
            hoverMessage: { value: hover },
          },
        });
      }
    }
    marks.set(found);
  };
  refresh();
  const onChange = instance.onDidChangeModelContent(refresh);

  const completion = monaco.languages.registerCompletionItemProvider(
    ["json", "plaintext", "xml", "html", "javascript"],
    {
      triggerCharacters: ["{"],
      provideCompletionItems(model, position) {
        if (!ownModel(model)) return { suggestions: [] };
        const text = model.getLineContent(position.lineNumber);
        const context = completionContext(text, position.column - 1);
        if (!context) return { suggestions: [] };
        const closes = /^[A-Za-z0-9_.-]*\s*\}\}/.exec(text.slice(position.column - 1));
        const range = new monaco.Range(
          position.lineNumber,
          context.start + 1,
          position.lineNumber,
          position.column + (closes ? closes[0].length : 0),
        );
        return {
          suggestions: completeNames(context.prefix, variables()).map((variable) => ({
            label: variable.key,
            kind: monaco.languages.CompletionItemKind.Variable,
            detail: variable.scope,
            insertText: `{{${variable.key}}}`,
            filterText: `{{${variable.key}`,
            range,
          })),
        };
      },
    },
  );

  return () => {
    completion.dispose();
    onChange.dispose();
    marks.clear();
  };
}
