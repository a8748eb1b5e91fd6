import { useEffect, useRef, useState } from "react";
import { AlertTriangle, Check, Copy, FileText, LoaderCircle, WrapText } from "lucide-react";
import { copyToClipboard } from "../../bridge/backend";
import { CodeEditor, responseLanguage } from "../../editor";
import { type ReceivedResponse, type ResponseFormat, type ResponseMode, type Tab } from "../../store";
import { useStore } from "../../store/store";
import { IconButton } from "../../ui/Button";
import { Select } from "../../ui/Select";
import { Switch } from "../../ui/Switch";
import { cx } from "../../ui/cx";
import { formatSize } from "../../ui/format";
import { LARGE_DOCUMENT_CHARS } from "../../editor/options";
import { isImageMediaType, mediaTypeOf, previewDocument } from "./bodyDisplay";
import { formatBody, useFormattedBody } from "./formatJobs";
import { TableView } from "./TableView";

export const TRUNCATED_NOTICE = "The response is larger than 50 MB; only the first 50 MB is shown.";
const COPIED_MS = 1500;

const MODES: { id: ResponseMode; label: string }[] = [
  { id: "pretty", label: "Pretty" },
  { id: "raw", label: "Raw" },
  { id: "preview", label: "Preview" },
  { id: "visualize", label: "Visualize" },
];

const FORMATS: { value: ResponseFormat; label: string }[] = [
  { value: "json", label: "JSON" },
  { value: "xml", label: "XML" },
  { value: "html", label: "HTML" },
  { value: "text", label: "Text" },
];

/** The text "Copy response body" copies: what Pretty shows for JSON, else the body as stored. */
async function copiedText(response: ReceivedResponse, mode: ResponseMode, format: ResponseFormat): Promise<string> {
  if (mode === "pretty" && format === "json" && response.bodyEncoding === "text")
    return formatBody("pretty", response.body);
  return response.body;
}

export function BodyToolbar({ tab, response }: { tab: Tab; response: ReceivedResponse }) {
  const updateTab = useStore((state) => state.updateTab);
  const updateSettings = useStore((state) => state.updateSettings);
  const wrapLines = useStore((state) => state.settings.wrapLines);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const mode = tab.responseMode;
  const onCopy = async () => {
    const ok = await copyToClipboard(await copiedText(response, mode, tab.responseFormat));
    if (!ok) return;
    clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <div className="vt-body-toolbar">
      <div role="radiogroup" aria-label="Response display mode" className="vt-segmented">
        {MODES.map((entry) => (
          <button
            key={entry.id}
            type="button"
            role="radio"
            aria-checked={mode === entry.id}
            tabIndex={mode === entry.id ? 0 : -1}
            className={cx("vt-segmented__item", mode === entry.id && "vt-segmented__item--on")}
            onClick={() => updateTab(tab.id, { responseMode: entry.id })}
            onKeyDown={(event) => {
              const step =
                event.key === "ArrowRight" || event.key === "ArrowDown"
                  ? 1
                  : event.key === "ArrowLeft" || event.key === "ArrowUp"
                    ? -1
                    : 0;
              if (step === 0) return;
              event.preventDefault();
              const index = (MODES.findIndex((m) => m.id === mode) + step + MODES.length) % MODES.length;
              updateTab(tab.id, { responseMode: MODES[index].id });
              const buttons = event.currentTarget.parentElement?.querySelectorAll<HTMLElement>('[role="radio"]');
              buttons?.[index]?.focus();
            }}
          >
            {entry.label}
          </button>
        ))}
      </div>
      <Select
        label="Response format"
        size="sm"
        value={tab.responseFormat}
        options={FORMATS}
        onChange={(format) => updateTab(tab.id, { responseFormat: format })}
      />
      <IconButton
        label={wrapLines ? "Disable line wrap" : "Wrap long lines"}
        icon={<WrapText size={15} />}
        active={wrapLines}
        aria-pressed={wrapLines}
        disabled={mode !== "pretty"}
        onClick={() => updateSettings({ wrapLines: !wrapLines })}
      />
      <span className="vt-body-toolbar__spacer" />
      <IconButton
        label={copied ? "Copied" : "Copy response body"}
        icon={copied ? <Check size={15} className="vt-tone-success" /> : <Copy size={15} />}
        onClick={() => void onCopy()}
      />
    </div>
  );
}

export function BinaryBodyView({ response }: { response: ReceivedResponse }) {
  const mediaType = mediaTypeOf(response.contentType);
  return (
    <div className="vt-binary-body">
      {isImageMediaType(mediaType) ? (
        <img className="vt-binary-body__image" src={`data:${mediaType};base64,${response.body}`} alt="Response image" />
      ) : (
        <FileText size={48} className="vt-binary-body__icon" aria-hidden="true" />
      )}
      <p className="vt-binary-body__caption">
        Binary response · {mediaType} · {formatSize(response.sizeBytes)}
      </p>
    </div>
  );
}

function Busy({ label }: { label: string }) {
  return (
    <div className="vt-response-busy" role="status">
      <LoaderCircle size={16} className="vt-response-spin" aria-hidden="true" />
      {label}
    </div>
  );
}

function PrettyBody({ body, format }: { body: string; format: ResponseFormat }) {
  const wrapLines = useStore((state) => state.settings.wrapLines);
  const pretty = useFormattedBody("pretty", body, format === "json");
  const text = format === "json" ? pretty : body;
  if (text === undefined) return <Busy label="Formatting…" />;
  return (
    <CodeEditor
      value={text}
      language={responseLanguage(format)}
      readOnly
      wordWrap={wrapLines}
      ariaLabel="Response body"
    />
  );
}

function RawBody({ body }: { body: string }) {
  return <CodeEditor value={body} language="plaintext" readOnly wordWrap ariaLabel="Raw response body" />;
}

function HtmlPreview({ body }: { body: string }) {
  // Each preview asks for itself; nothing remote loads until the user says so.
  const [loadRemote, setLoadRemote] = useState(false);
  return (
    <>
      <div className="vt-preview-bar">
        <span className="vt-preview-bar__label">Load remote resources</span>
        <Switch label="Load remote resources" checked={loadRemote} onChange={setLoadRemote} />
      </div>
      {/* An empty sandbox list turns every restriction on: no scripts, no forms,
          no same-origin access, no navigation of the app. The document's own
          policy blocks every load; the switch allows remote images, nothing else. */}
      <iframe
        className="vt-preview-frame"
        title="Response preview"
        sandbox=""
        srcDoc={previewDocument(body, loadRemote)}
      />
    </>
  );
}

function PreviewBody({ body, format }: { body: string; format: ResponseFormat }) {
  if (format === "html") return <HtmlPreview body={body} />;
  // Laying out megabytes of wrapped text would freeze the window; the editor
  // draws only what is in view.
  if (body.length > LARGE_DOCUMENT_CHARS) return <RawBody body={body} />;
  return <pre className="vt-preview-text">{body}</pre>;
}

export function BodyView({
  response,
  mode,
  format,
}: {
  response: ReceivedResponse;
  mode: ResponseMode;
  format: ResponseFormat;
}) {
  if (response.body === "") return <p className="vt-response-note">Response has no body</p>;
  if (response.bodyEncoding === "base64") return <BinaryBodyView response={response} />;
  switch (mode) {
    case "raw":
      return <RawBody body={response.body} />;
    case "preview":
      return <PreviewBody body={response.body} format={format} />;
    case "visualize":
      return <TableView body={response.body} />;
    default:
      return <PrettyBody body={response.body} format={format} />;
  }
}

export function BodySection({ tab, response }: { tab: Tab; response: ReceivedResponse }) {
  return (
    <div className="vt-body-section">
      <BodyToolbar tab={tab} response={response} />
      {response.truncated ? (
        <div className="vt-truncated" role="note">
          <AlertTriangle size={14} aria-hidden="true" />
          {TRUNCATED_NOTICE}
        </div>
      ) : null}
      <div className="vt-body-section__view">
        <BodyView response={response} mode={tab.responseMode} format={tab.responseFormat} />
      </div>
    </div>
  );
}
