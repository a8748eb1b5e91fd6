import { useId, useLayoutEffect, useRef } from "react";
import { TriangleAlert, WandSparkles } from "lucide-react";
import { CodeEditor } from "../../editor";
import type { MonacoRuntime } from "../../editor/loadMonaco";
import { attachVariableReferences } from "../../editor/variableDecorations";
import type { GraphqlBody, HttpMethod, KeyValueRow, RawLanguage, RequestBody } from "../../request/model";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Select } from "../../ui/Select";
import {
  BODY_TYPE_OPTIONS,
  INVALID_JSON_MESSAGE,
  RAW_LANGUAGE_OPTIONS,
  beautifyJson,
  bodyWarning,
  rawEditorLanguage,
} from "./body";
import { FileChooser } from "./FileChooser";
import { KeyValueTable } from "./KeyValueTable";
import "./request.css";
import { useScopedVariables } from "./scopedVariables";

export interface BodyEditorProps {
  tabId: string;
  method: HttpMethod;
  body: RequestBody;
}

/** The body kinds side by side in one record: choosing a type keeps the others' contents. */
export function BodyEditor({ tabId, method, body }: BodyEditorProps) {
  const updateDraft = useStore((state) => state.updateDraft);
  const notify = useStore((state) => state.notify);
  const name = useId();
  const set = (fields: Partial<RequestBody>) => updateDraft(tabId, (draft) => ({ body: { ...draft.body, ...fields } }));
  const warning = bodyWarning(method, body.type);
  const variables = useScopedVariables();
  const variablesRef = useRef(variables);
  useLayoutEffect(() => {
    variablesRef.current = variables;
  });
  const withVariables = (instance: Parameters<typeof attachVariableReferences>[0], runtime: MonacoRuntime) =>
    attachVariableReferences(instance, runtime, () => variablesRef.current);

  const graphql: GraphqlBody = body.graphql ?? { query: "", variables: "" };
  const setGraphql = (fields: Partial<GraphqlBody>) =>
    updateDraft(tabId, (draft) => ({
      body: { ...draft.body, graphql: { ...(draft.body.graphql ?? { query: "", variables: "" }), ...fields } },
    }));

  const beautify = () => {
    const text = beautifyJson(body.json);
    if (text === null) notify(INVALID_JSON_MESSAGE, "error");
    else if (text !== body.json) set({ json: text });
  };

  return (
    <div className="vt-body">
      <div className="vt-body__bar">
        <div role="radiogroup" aria-label="Body type" className="vt-body__types">
          {BODY_TYPE_OPTIONS.map((option) => (
            <label key={option.type} className="vt-body__type">
              <input
                type="radio"
                name={name}
                value={option.type}
                checked={body.type === option.type}
                onChange={() => set({ type: option.type })}
              />
              {option.label}
            </label>
          ))}
        </div>
        {warning ? (
          <span className="vt-body__warning">
            <TriangleAlert size={13} aria-hidden="true" />
            {warning}
          </span>
        ) : null}
        {body.type === "raw" ? (
          <Select<RawLanguage>
            label="Raw body language"
            size="sm"
            className="vt-body__language"
            value={body.rawLanguage ?? "text"}
            options={RAW_LANGUAGE_OPTIONS}
            onChange={(rawLanguage) => set({ rawLanguage })}
          />
        ) : null}
        {body.type === "json" ? (
          <Button
            variant="ghost"
            size="sm"
            className="vt-body__beautify"
            icon={<WandSparkles size={13} />}
            onClick={beautify}
          >
            Beautify
          </Button>
        ) : null}
      </div>
      <div className="vt-body__content">
        {body.type === "none" ? <div className="vt-body__none">This request does not have a body</div> : null}
        {body.type === "json" ? (
          <CodeEditor
            value={body.json}
            language="json"
            ariaLabel="JSON body"
            onChange={(json) => set({ json })}
            onEditor={withVariables}
          />
        ) : null}
        {body.type === "raw" ? (
          <CodeEditor
            value={body.raw}
            language={rawEditorLanguage(body.rawLanguage)}
            wordWrap
            ariaLabel="Raw body"
            onChange={(raw) => set({ raw })}
            onEditor={withVariables}
          />
        ) : null}
        {body.type === "form-data" ? (
          <KeyValueTable
            title="Form Data"
            rows={body.formData}
            fileRows
            onChange={(formData: KeyValueRow[]) => set({ formData })}
          />
        ) : null}
        {body.type === "graphql" ? (
          <div className="vt-body__graphql">
            <div className="vt-body__graphql-part">
              <div className="vt-body__part-title">Query</div>
              <CodeEditor
                value={graphql.query}
                language="plaintext"
                ariaLabel="GraphQL query"
                onChange={(query) => setGraphql({ query })}
              />
            </div>
            <div className="vt-body__graphql-part vt-body__graphql-variables">
              <div className="vt-body__part-title">Variables</div>
              <CodeEditor
                value={graphql.variables}
                language="json"
                ariaLabel="GraphQL variables"
                onChange={(variables) => setGraphql({ variables })}
              />
            </div>
          </div>
        ) : null}
        {body.type === "binary" ? (
          <div className="vt-body__binary">
            <FileChooser
              file={body.binaryFile}
              label="Choose the file to send"
              onChange={(binaryFile) => set({ binaryFile })}
            />
            <p className="vt-body__hint">
              The file is read from this device when the request is sent, without loading it whole.
            </p>
          </div>
        ) : null}
        {body.type === "urlencoded" ? (
          <KeyValueTable
            title="URL-encoded Fields"
            rows={body.urlencoded}
            onChange={(urlencoded: KeyValueRow[]) => set({ urlencoded })}
          />
        ) : null}
      </div>
    </div>
  );
}
