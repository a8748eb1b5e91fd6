import { useId, useMemo, useState, type FormEvent } from "react";
import { Plus, Trash2 } from "lucide-react";
import { exampleAsResponse, type SavedExample } from "../../examples/examples";
import { selectActiveTab, selectWritable } from "../../store";
import { useStore } from "../../store/store";
import type { ResponseFormat } from "../../store/types";
import { findRequest } from "../../tree/tree";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { statusTone, statusToneToken } from "../../ui/tokens";
import { BodyView } from "../response/BodySection";
import { HeadersTable } from "../response/ResponseTables";
import "./import.css";

function formatOf(contentType: string): ResponseFormat {
  const media = contentType.split(";", 1)[0].trim().toLowerCase();
  if (media.endsWith("json")) return "json";
  if (media.endsWith("xml")) return "xml";
  if (media === "text/html") return "html";
  return "text";
}

function StatusCode({ status }: { status: number }) {
  if (status <= 0) return <span className="vt-examples__status">—</span>;
  return (
    <span className="vt-examples__status" style={{ color: `var(--${statusToneToken(statusTone(status))})` }}>
      {status}
    </span>
  );
}

/**
 * The open request's description and saved examples in the info panel: the
 * examples imports brought and those saved from a response ("Save as
 * example"), each opened read-only.
 */
export function RequestDocsSection() {
  const tab = useStore(selectActiveTab);
  const request = useStore((state) => (tab?.requestId ? findRequest(state.collections, tab.requestId) : undefined));
  const writable = useStore(selectWritable);
  const saveExample = useStore((state) => state.saveExample);
  const deleteExample = useStore((state) => state.deleteExample);
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState("");
  const [open, setOpen] = useState<SavedExample | null>(null);
  const titleId = useId();

  if (!tab || !request) return null;
  const examples = request.examples ?? [];
  const canSave = writable && tab.response !== null;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    saveExample(tab.id, name);
    setNaming(false);
    setName("");
  };

  return (
    <section className="vt-panel-section" aria-labelledby={titleId}>
      <div className="vt-panel-section__head">
        <h3 id={titleId} className="vt-panel-section__title">
          Examples
        </h3>
        <div className="vt-panel-section__action">
          <Button
            size="sm"
            variant="ghost"
            icon={<Plus size={14} aria-hidden="true" />}
            disabled={!canSave}
            title={tab.response ? "Keep the response as a named example" : "Send the request first"}
            onClick={() => {
              setName(tab.response ? `${tab.response.status} ${tab.response.statusText}`.trim() : "");
              setNaming(true);
            }}
          >
            Save as example
          </Button>
        </div>
      </div>
      {request.description ? (
        <p className="vt-examples__description" aria-label="Description">
          {request.description}
        </p>
      ) : null}
      {naming ? (
        <form className="vt-examples__form" onSubmit={submit}>
          <input
            className="vt-examples__name"
            aria-label="Example name"
            value={name}
            autoFocus
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape") setNaming(false);
            }}
          />
          <Button size="sm" variant="primary" type="submit">
            Save
          </Button>
        </form>
      ) : null}
      {examples.length === 0 ? (
        <p className="vt-info__muted">No saved examples.</p>
      ) : (
        <ul className="vt-examples__list">
          {examples.map((example) => (
            <li key={example.id} className="vt-examples__item">
              <button
                type="button"
                className="vt-examples__open"
                aria-label={`Open example "${example.name}"`}
                onClick={() => setOpen(example)}
              >
                <StatusCode status={example.status} />
                <span className="vt-examples__label">{example.name}</span>
              </button>
              {writable ? (
                <button
                  type="button"
                  className="vt-examples__delete"
                  aria-label={`Delete example "${example.name}"`}
                  title="Delete example"
                  onClick={() => deleteExample(request.id, example.id)}
                >
                  <Trash2 size={13} aria-hidden="true" />
                </button>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      {open ? <ExampleDialog example={open} onClose={() => setOpen(null)} /> : null}
    </section>
  );
}

/** One saved example, read-only: status, headers and the body as the response viewer shows it. */
function ExampleDialog({ example, onClose }: { example: SavedExample; onClose: () => void }) {
  const response = useMemo(() => exampleAsResponse(example), [example]);
  return (
    <Dialog open title={`Example "${example.name}"`} width={760} onClose={onClose}>
      <p className="vt-examples__line">
        <StatusCode status={example.status} /> {example.statusText}
        {example.contentType ? <span className="vt-examples__type"> · {example.contentType}</span> : null}
      </p>
      {example.headers.length > 0 ? <HeadersTable headers={example.headers} /> : null}
      <div className="vt-examples__body">
        <BodyView response={response} mode="pretty" format={formatOf(example.contentType)} />
      </div>
    </Dialog>
  );
}
