import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { SearchReport, SearchState } from "./BodySearch";
import { MAX_MATCHES } from "./search";
import { LoaderCircle, Table2 } from "lucide-react";
import { EmptyState } from "./EmptyState";
import { useFormattedBody } from "./formatJobs";

/** Every line is one text line high, so only the lines in view are drawn. */
const ROW_HEIGHT = 28;
const OVERSCAN = 10;

function useViewportHeight(ref: RefObject<HTMLElement | null>): number {
  const [height, setHeight] = useState(600);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    setHeight(element.clientHeight || 600);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setHeight(element.clientHeight || 600));
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return height;
}

/** JSON objects, or an array of them, as a table of their first eight keys. */
export function TableView({
  body,
  search = null,
  report,
}: {
  body: string;
  search?: SearchState | null;
  report?: SearchReport;
}) {
  const model = useFormattedBody("table", body, true);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const viewport = useViewportHeight(scrollRef);
  const query = search?.query.toLowerCase() ?? "";
  // The cells whose text holds the query, as "row:column", in reading order.
  const hits = useMemo(() => {
    const found: string[] = [];
    if (!model || query === "") return found;
    model.rows.forEach((cells, row) => {
      cells.forEach((cell, column) => {
        if (found.length < MAX_MATCHES && cell.toLowerCase().includes(query)) found.push(`${row}:${column}`);
      });
    });
    return found;
  }, [model, query]);
  const current = hits.length === 0 ? null : hits[Math.min(search?.current ?? 0, hits.length - 1)];
  const hitSet = useMemo(() => new Set(hits), [hits]);
  useEffect(() => {
    if (query === "") return;
    // A big body's table is still in the worker: no count yet.
    report?.onCount(model === undefined ? null : hits.length);
    const element = scrollRef.current;
    if (current === null || !element) return;
    const top = Number(current.split(":")[0]) * ROW_HEIGHT;
    if (top < element.scrollTop || top + ROW_HEIGHT > element.scrollTop + element.clientHeight) {
      element.scrollTop = Math.max(0, top - element.clientHeight / 2);
    }
  });

  if (model === undefined) {
    return (
      <div className="vt-response-busy" role="status">
        <LoaderCircle size={16} className="vt-response-spin" aria-hidden="true" />
        Preparing table…
      </div>
    );
  }
  if (model === null) {
    return (
      <EmptyState
        icon={<Table2 size={28} />}
        title="Nothing to visualize"
        description="Visualize renders JSON objects and arrays of objects as a table."
      />
    );
  }

  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(model.rows.length, Math.ceil((scrollTop + viewport) / ROW_HEIGHT) + OVERSCAN);
  const template = `repeat(${model.columns.length}, var(--vt-cell-width))`;

  return (
    <div
      ref={scrollRef}
      className="vt-response-table"
      role="table"
      aria-label="Response table"
      aria-rowcount={model.rows.length + 1}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <div className="vt-response-table__head" role="row" aria-rowindex={1} style={{ gridTemplateColumns: template }}>
        {model.columns.map((column) => (
          <div key={column} role="columnheader" className="vt-response-table__cell" title={column}>
            {column}
          </div>
        ))}
      </div>
      <div className="vt-response-table__body" style={{ height: model.rows.length * ROW_HEIGHT }}>
        {model.rows.slice(first, last).map((cells, offset) => {
          const index = first + offset;
          return (
            <div
              key={index}
              role="row"
              aria-rowindex={index + 2}
              className="vt-response-table__row"
              style={{ top: index * ROW_HEIGHT, height: ROW_HEIGHT, gridTemplateColumns: template }}
            >
              {cells.map((cell, column) => (
                <div key={column} role="cell" className={cellClass(hitSet, current, `${index}:${column}`)} title={cell}>
                  {cell}
                </div>
              ))}
            </div>
          );
        })}
      </div>
    </div>
  );
}

function cellClass(hits: ReadonlySet<string>, current: string | null, key: string): string {
  if (!hits.has(key)) return "vt-response-table__cell";
  return key === current
    ? "vt-response-table__cell vt-search-match vt-search-match--current"
    : "vt-response-table__cell vt-search-match";
}
