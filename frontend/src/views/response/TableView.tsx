import { useLayoutEffect, useRef, useState, type RefObject } from "react";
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
export function TableView({ body }: { body: string }) {
  const model = useFormattedBody("table", body, true);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const viewport = useViewportHeight(scrollRef);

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
                <div key={column} role="cell" className="vt-response-table__cell" title={cell}>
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
