import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { AlertTriangle, ArrowLeftRight, Check, Copy, Download, FileText, Filter, Search, WrapText } from "lucide-react";
import { copyToClipboard } from "../../bridge/backend";
import { saveResponseToFile } from "../../bridge/files";
import { type ReceivedResponse, type ResponseFormat, type ResponseMode, type Tab } from "../../store";
import { useStore } from "../../store/store";
import { IconButton } from "../../ui/Button";
import { Select } from "../../ui/Select";
import { Switch } from "../../ui/Switch";
import { cx } from "../../ui/cx";
import { formatSize } from "../../ui/format";
import { LARGE_DOCUMENT_CHARS } from "../../editor/options";
import { isImageMediaType, mediaTypeOf, previewDocument } from "./bodyDisplay";
import { BodySearchBar, MarkedText, type SearchReport, type SearchState } from "./BodySearch";
import { formatBody } from "./formatJobs";
import { applyJsonPath, type JsonPathResult } from "./jsonPath";
import { LARGE_BODY_CHARS } from "./largeText";
import { LargeTextView } from "./LargeTextView";
import { markHtml } from "./search";
import { TableView } from "./TableView";

export const TRUNCATED_NOTICE = "The response is larger than 50 MB; only the first 50 MB is shown.";

export { LARGE_BODY_CHARS };

/** The text Pretty shows before formatting: the filter's result when one applies, else the body. */
function prettySource(body: string, filtered: JsonPathResult | null): string {
  return filtered?.ok ? filtered.text : body;
}

/** Whether Pretty shows a big body, where wrapping does not apply. */
export function prettyIsLarge(response: ReceivedResponse, filtered: JsonPathResult | null): boolean {
  return response.bodyEncoding === "text" && prettySource(response.body, filtered).length >= LARGE_BODY_CHARS;
}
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

/** The text "Copy response body" copies: what Pretty shows for JSON (filtered, when a filter applies), else the body as stored. */
async function copiedText(
  response: ReceivedResponse,
  mode: ResponseMode,
  format: ResponseFormat,
  filtered: JsonPathResult | null,
): Promise<string> {
  if (mode === "pretty" && filtered?.ok) return filtered.text;
  if (mode === "pretty" && format === "json" && response.bodyEncoding === "text")
    return formatBody("pretty", response.body);
  return response.body;
}

/** Whether the JSONPath filter is offered: a JSON text body shown pretty or as a table. */
export function filterApplies(response: ReceivedResponse, mode: ResponseMode, format: ResponseFormat): boolean {
  return (
    response.bodyEncoding === "text" &&
    response.body !== "" &&
    format === "json" &&
    (mode === "pretty" || mode === "visualize")
  );
}

/** The filter's result for the tab, or null when there is none to apply. */
function useJsonPathFilter(tab: Tab, response: ReceivedResponse): JsonPathResult | null {
  const path = tab.responseFilter ?? "";
  const applies = filterApplies(response, tab.responseMode, tab.responseFormat) && path.trim() !== "";
  return useMemo(() => (applies ? applyJsonPath(response.body, path) : null), [applies, response.body, path]);
}

function SaveToFileButton({ response }: { response: ReceivedResponse }) {
  const notify = useStore((state) => state.notify);
  const save = async () => {
    try {
      const path = await saveResponseToFile(response);
      if (path !== null) notify(`Saved response to ${path}`, "success");
    } catch (error) {
      notify(`Could not save response: ${error instanceof Error ? error.message : String(error)}`, "error");
    }
  };
  return <IconButton label="Save response to file" icon={<Download size={15} />} onClick={() => void save()} />;
}

export function BodyToolbar({
  tab,
  response,
  filtered = null,
  onSearch,
}: {
  tab: Tab;
  response: ReceivedResponse;
  filtered?: JsonPathResult | null;
  onSearch?: () => void;
}) {
  const updateTab = useStore((state) => state.updateTab);
  const updateSettings = useStore((state) => state.updateSettings);
  const exportExchange = useStore((state) => state.exportExchange);
  const wrapLines = useStore((state) => state.settings.wrapLines);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const mode = tab.responseMode;
  const onCopy = async () => {
    const ok = await copyToClipboard(await copiedText(response, mode, tab.responseFormat, filtered));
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
        disabled={mode !== "pretty" || prettyIsLarge(response, filtered)}
        onClick={() => updateSettings({ wrapLines: !wrapLines })}
      />
      <span className="vt-body-toolbar__spacer" />
      {filterApplies(response, mode, tab.responseFormat) ? (
        <label className="vt-jsonpath">
          <Filter size={13} aria-hidden="true" />
          <input
            className="vt-jsonpath__input vt-mono"
            aria-label="Filter with JSONPath"
            placeholder="$.data[*].id"
            spellCheck={false}
            autoComplete="off"
            value={tab.responseFilter ?? ""}
            onChange={(event) => updateTab(tab.id, { responseFilter: event.target.value })}
          />
        </label>
      ) : null}
      {onSearch ? <IconButton label="Search in response body" icon={<Search size={15} />} onClick={onSearch} /> : null}
      <SaveToFileButton response={response} />
      <IconButton
        label="Export exchange as HAR"
        icon={<ArrowLeftRight size={15} />}
        onClick={() => void exportExchange(tab.id)}
      />
      <IconButton
        label={copied ? "Copied" : "Copy response body"}
        icon={copied ? <Check size={15} className="vt-tone-success" /> : <Copy size={15} />}
        onClick={() => void onCopy()}
      />
    </div>
  );
}

export function BinaryBodyView({ response }: { response: ReceivedResponse }) {
  const notify = useStore((state) => state.notify);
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
      <button
        type="button"
        className="vt-link"
        onClick={() =>
          void saveResponseToFile(response).then(
            (path) => path !== null && notify(`Saved response to ${path}`, "success"),
            (error: unknown) =>
              notify(`Could not save response: ${error instanceof Error ? error.message : String(error)}`, "error"),
          )
        }
      >
        Save to a file
      </button>
    </div>
  );
}

const NO_REPORT: SearchReport = { onCount: () => undefined };

interface SearchProps {
  search?: SearchState | null;
  report?: SearchReport;
}

function PrettyBody({
  body,
  format,
  filtered,
  search = null,
  report = NO_REPORT,
}: { body: string; format: ResponseFormat; filtered: JsonPathResult | null } & SearchProps) {
  const wrapLines = useStore((state) => state.settings.wrapLines);
  const source = prettySource(body, filtered);
  // JSON (and a filter's result, which is JSON) gets the indented rows; other formats their own lines.
  const json = filtered?.ok || format === "json";
  const markup = json ? null : format === "xml" || format === "html" ? format : null;
  return (
    <LargeTextView
      text={source}
      layout={json ? "pretty" : "raw"}
      markup={markup}
      wrap={wrapLines}
      ariaLabel="Response body"
      search={search}
      report={report}
    />
  );
}

function RawBody({ body, search = null, report = NO_REPORT }: { body: string } & SearchProps) {
  // Raw wraps whatever the setting, as it always has (big bodies never do).
  return <LargeTextView text={body} layout="raw" wrap ariaLabel="Raw response body" search={search} report={report} />;
}

function HtmlPreview({ body, search = null, report = NO_REPORT }: { body: string } & SearchProps) {
  // Each preview asks for itself; nothing remote loads until the user says so.
  const [loadRemote, setLoadRemote] = useState(false);
  const query = search?.query ?? "";
  const marked = useMemo(() => (query === "" ? { html: body, count: 0 } : markHtml(body, query)), [body, query]);
  useEffect(() => {
    if (query !== "") report.onCount(marked.count);
  });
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
        srcDoc={previewDocument(marked.html, loadRemote)}
      />
    </>
  );
}

function PreviewBody({
  body,
  format,
  search = null,
  report = NO_REPORT,
}: { body: string; format: ResponseFormat } & SearchProps) {
  if (format === "html") return <HtmlPreview body={body} search={search} report={report} />;
  // Laying out megabytes of wrapped text would freeze the window; the big body
  // view draws only what is in view.
  if (body.length > LARGE_DOCUMENT_CHARS) return <RawBody body={body} search={search} report={report} />;
  return <MarkedText text={body} search={search} report={report} />;
}

export function BodyView({
  response,
  mode,
  format,
  filtered = null,
  search = null,
  report = NO_REPORT,
}: {
  response: ReceivedResponse;
  mode: ResponseMode;
  format: ResponseFormat;
  filtered?: JsonPathResult | null;
} & SearchProps) {
  if (response.body === "") return <p className="vt-response-note">Response has no body</p>;
  if (response.bodyEncoding === "base64") return <BinaryBodyView response={response} />;
  switch (mode) {
    case "raw":
      return <RawBody body={response.body} search={search} report={report} />;
    case "preview":
      return <PreviewBody body={response.body} format={format} search={search} report={report} />;
    case "visualize":
      return <TableView body={filtered?.ok ? filtered.text : response.body} search={search} report={report} />;
    default:
      return <PrettyBody body={response.body} format={format} filtered={filtered} search={search} report={report} />;
  }
}

const isFindKey = (event: KeyboardEvent) =>
  (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "f";

export function BodySection({ tab, response }: { tab: Tab; response: ReceivedResponse }) {
  const [search, setSearch] = useState<SearchState | null>(null);
  // Null while the view searches: a new query has no count until the view reports one.
  const [count, setCount] = useState<number | null>(null);
  const filtered = useJsonPathFilter(tab, response);
  const searchable = response.bodyEncoding === "text" && response.body !== "";
  const open = () => setSearch((current) => current ?? { query: "", current: 0 });
  const report: SearchReport = { onCount: (next) => setCount((current) => (current === next ? current : next)) };
  const active = search !== null && search.query !== "" ? search : null;
  return (
    <div
      className="vt-body-section"
      onKeyDownCapture={(event) => {
        // Ctrl/Cmd+F searches the body in every mode.
        if (!searchable || !isFindKey(event)) return;
        event.preventDefault();
        event.stopPropagation();
        open();
      }}
    >
      <BodyToolbar tab={tab} response={response} filtered={filtered} onSearch={searchable ? open : undefined} />
      {search !== null ? (
        <BodySearchBar
          search={search}
          count={active ? count : 0}
          onChange={(next) => {
            if (next.query !== search.query) setCount(null);
            setSearch(next);
          }}
          onClose={() => setSearch(null)}
        />
      ) : null}
      {filtered && !filtered.ok ? (
        <div className="vt-jsonpath__error" role="alert">
          {filtered.error}
        </div>
      ) : null}
      {filtered?.ok ? (
        <div className="vt-jsonpath__count" role="status">
          {filtered.count === 1 ? "1 match" : `${filtered.count} matches`}
        </div>
      ) : null}
      {response.truncated ? (
        <div className="vt-truncated" role="note">
          <AlertTriangle size={14} aria-hidden="true" />
          {TRUNCATED_NOTICE}
        </div>
      ) : null}
      <div className="vt-body-section__view">
        <BodyView
          response={response}
          mode={tab.responseMode}
          format={tab.responseFormat}
          filtered={filtered}
          search={active}
          report={report}
        />
      </div>
    </div>
  );
}
