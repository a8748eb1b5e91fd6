// The read-only view of big response bodies: only the rows in sight are in the
// DOM, each made from the body text when drawn, with the rows themselves found
// in the format worker. A document taller than the scroller may be keeps a
// capped scroll height; the scroll bar then maps proportionally, and the wheel
// and the keys still move by rows.

import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type RefObject,
} from "react";
import { LoaderCircle } from "lucide-react";
import { EDITOR_FONT_FAMILY, lineHeightFor, sanitizeFontSize } from "../../editor/options";
import { useStore } from "../../store/store";
import { isContinuation, lineNumber, rowSpans, type RowLayout } from "../../text/textRows";
import { cx } from "../../ui/cx";
import type { SearchReport, SearchState } from "./BodySearch";
import { useRowSearch, useTextRows, type TextRows } from "./formatJobs";
import {
  PAD_PX,
  markedPieces,
  marksInRows,
  rowsInView,
  scrollForTop,
  scrollHeightFor,
  topAfterKey,
  topForScroll,
  topToReveal,
  viewColours,
  wheelPixels,
  type MarkedPiece,
} from "./largeText";

/** The busy line shows only when the first rows take longer than this: fast results never flash it. */
const BUSY_AFTER_MS = 100;
const FALLBACK_HEIGHT = 600;
// Gutter: the digits of the highest line number and a blank either side.
const GUTTER_EXTRA_CH = 2;

export interface LargeTextViewProps {
  text: string;
  /** "pretty" lays JSON out indented (the raw text when it is not JSON); "raw" shows the text's own lines. */
  layout: RowLayout;
  ariaLabel: string;
  search?: SearchState | null;
  report?: SearchReport;
}

/** True once `waiting` has held for `ms` for this text. */
function useLate(waiting: boolean, text: string, ms: number): boolean {
  const [lateFor, setLateFor] = useState<string | null>(null);
  useEffect(() => {
    if (!waiting) return;
    const timer = setTimeout(() => setLateFor(text), ms);
    return () => clearTimeout(timer);
  }, [waiting, text, ms]);
  return waiting && lateFor === text;
}

export function LargeTextView({ text, layout, ariaLabel, search = null, report }: LargeTextViewProps) {
  const rows = useTextRows(text, layout);
  const late = useLate(rows === null, text, BUSY_AFTER_MS);
  // Each body is drawn by a fresh view, scrolled to its top.
  const [body, setBody] = useState({ text, layout, generation: 0 });
  if (body.text !== text || body.layout !== layout) setBody({ text, layout, generation: body.generation + 1 });
  if (rows === null) {
    return late ? (
      <div className="vt-response-busy" role="status">
        <LoaderCircle size={16} className="vt-response-spin" aria-hidden="true" />
        Formatting…
      </div>
    ) : (
      <div className="vt-big-text" />
    );
  }
  return (
    <RowsView key={body.generation} text={text} rows={rows} ariaLabel={ariaLabel} search={search} report={report} />
  );
}

function useViewportHeight(ref: RefObject<HTMLElement | null>): number {
  const [height, setHeight] = useState(FALLBACK_HEIGHT);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setHeight(element.clientHeight || FALLBACK_HEIGHT);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return height;
}

function Pieces({ pieces }: { pieces: MarkedPiece[] }) {
  return pieces.map((piece, k) => {
    const kind = piece.kind === "plain" ? undefined : `vt-big-text__${piece.kind}`;
    if (piece.mark === null)
      return kind ? (
        <span key={k} className={kind}>
          {piece.text}
        </span>
      ) : (
        piece.text
      );
    return (
      <mark
        key={k}
        className={cx("vt-search-match", piece.mark === "current" && "vt-search-match--current", kind)}
        data-current={piece.mark === "current" || undefined}
      >
        {piece.text}
      </mark>
    );
  });
}

function RowsView({
  text,
  rows,
  ariaLabel,
  search,
  report,
}: {
  text: string;
  rows: TextRows;
  ariaLabel: string;
  search: SearchState | null;
  report?: SearchReport;
}) {
  const fontSize = sanitizeFontSize(useStore((state) => state.settings.editorFontSize));
  const theme = useStore((state) => state.theme);
  const lineHeight = lineHeightFor(fontSize);
  const { index } = rows;
  // Until every row is known the last one may still grow: it waits.
  const count = rows.complete ? index.count : Math.max(0, index.count - 1);
  const content = count * lineHeight + 2 * PAD_PX;
  const scrollHeight = scrollHeightFor(content);
  const capped = scrollHeight < content;

  const ref = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLSpanElement>(null);
  const height = useViewportHeight(ref);
  // `top` is the document's top in view; `scrollTop` the scroller's, which differs once capped.
  const [view, setView] = useState({ top: 0, scrollTop: 0 });
  // A scroll position this view set itself, so its scroll event keeps the exact top.
  const setByView = useRef<number | null>(null);

  const moveTo = (top: number) => {
    const element = ref.current;
    if (!element) return;
    const next = Math.max(0, Math.min(top, Math.max(0, content - height)));
    const scrollTop = scrollForTop(next, content, height);
    setByView.current = scrollTop;
    element.scrollTop = scrollTop;
    setView({ top: next, scrollTop: element.scrollTop });
  };
  const digits = count === 0 ? 1 : String(lineNumber(index, count - 1)).length;
  const gutterCh = digits + GUTTER_EXTRA_CH;
  // What the window's listeners and the reveal read: the values of the last render.
  const snapshot = { moveTo, top: view.top, capped, lineHeight, height, content, gutterCh };
  const latest = useRef(snapshot);
  useLayoutEffect(() => {
    latest.current = snapshot;
  });

  // While rows arrive a capped document grows under the scroll bar: keep the rows in view where they are.
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || !capped) return;
    const wanted = scrollForTop(view.top, content, height);
    if (Math.abs(element.scrollTop - wanted) <= 1) return;
    setByView.current = wanted;
    element.scrollTop = wanted;
  }, [capped, content, height, view.top]);

  // Once capped, a native wheel step would jump by thousands of rows; it moves by pixels of the document instead.
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      const now = latest.current;
      if (!now.capped || event.ctrlKey) return;
      event.preventDefault();
      const dx = wheelPixels(event.deltaX, event.deltaMode, now.lineHeight, now.height);
      const dy = wheelPixels(event.deltaY, event.deltaMode, now.lineHeight, now.height);
      if (event.shiftKey && dx === 0) element.scrollLeft += dy;
      else {
        if (dx !== 0) element.scrollLeft += dx;
        if (dy !== 0) now.moveTo(now.top + dy);
      }
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, []);

  const query = search?.query ?? "";
  const matches = useRowSearch(query === "" ? null : rows.job, query);
  const found = matches ? matches.length / 3 : 0;
  const currentMatch = found === 0 ? -1 : Math.min(search?.current ?? 0, found - 1);
  const reportRef = useRef(report);
  useLayoutEffect(() => {
    reportRef.current = report;
  });
  useEffect(() => {
    if (query !== "" && matches) reportRef.current?.onCount(matches.length / 3);
  }, [query, matches]);
  // The current match comes into view when it changes, not on every scroll.
  useEffect(() => {
    if (!matches || currentMatch < 0) return;
    const now = latest.current;
    const top = topToReveal(matches[3 * currentMatch], now.top, now.height, now.lineHeight, now.content);
    if (top !== now.top) now.moveTo(top);
    const element = ref.current;
    const charWidth = (probeRef.current?.getBoundingClientRect().width ?? 0) / 10;
    if (!element || charWidth === 0) return;
    const gutter = now.gutterCh * charWidth;
    const left = gutter + matches[3 * currentMatch + 1] * charWidth;
    const right = left + matches[3 * currentMatch + 2] * charWidth;
    if (left < element.scrollLeft + gutter || right > element.scrollLeft + element.clientWidth)
      element.scrollLeft = Math.max(0, left - gutter - element.clientWidth / 3);
  }, [matches, currentMatch]);

  const onScroll = () => {
    const element = ref.current;
    if (!element) return;
    const scrollTop = element.scrollTop;
    const own = setByView.current;
    setByView.current = null;
    if (own !== null && Math.abs(scrollTop - own) <= 1) setView((last) => ({ ...last, scrollTop }));
    else setView({ top: topForScroll(scrollTop, content, height), scrollTop });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.metaKey) return;
    const element = ref.current;
    if (event.ctrlKey && event.key.toLowerCase() === "a" && element) {
      // Select what is drawn, not the whole page.
      event.preventDefault();
      const range = document.createRange();
      range.selectNodeContents(element.querySelector(".vt-big-text__rows") ?? element);
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
      return;
    }
    if (event.shiftKey) return;
    const top = topAfterKey(event.key, view.top, height, lineHeight, content);
    if (top === null) return;
    event.preventDefault();
    if (event.key === "Home" && element) element.scrollLeft = 0;
    moveTo(top);
  };

  const [first, last] = rowsInView(view.top, height, lineHeight, count);
  const marks = marksInRows(matches, currentMatch, first, last);
  const drawn = [];
  for (let row = first; row < last; row++) {
    const continued = isContinuation(index, row);
    drawn.push(
      <div
        key={row}
        className="vt-big-text__row"
        style={{ top: view.scrollTop + PAD_PX + row * lineHeight - view.top }}
      >
        <span className="vt-big-text__gutter" aria-hidden="true">
          {continued ? "" : lineNumber(index, row)}
        </span>
        <span className="vt-big-text__line">
          <Pieces pieces={markedPieces(rowSpans(text, index, row), marks.get(row) ?? [])} />
        </span>
      </div>,
    );
  }

  return (
    <div
      ref={ref}
      className="vt-big-text"
      role="textbox"
      aria-label={ariaLabel}
      aria-readonly="true"
      aria-multiline="true"
      aria-busy={!rows.complete}
      tabIndex={0}
      data-layout={rows.layout}
      style={
        {
          ...viewColours(theme),
          "--vt-big-gutter-width": `${gutterCh}ch`,
          fontFamily: EDITOR_FONT_FAMILY,
          fontSize,
          lineHeight: `${lineHeight}px`,
        } as CSSProperties
      }
      onScroll={onScroll}
      onKeyDown={onKeyDown}
    >
      <div
        className="vt-big-text__rows"
        style={{ height: scrollHeight, width: `calc(${gutterCh + rows.longest}ch + 24px)` }}
      >
        {drawn}
      </div>
      <span ref={probeRef} className="vt-big-text__probe" aria-hidden="true">
        0000000000
      </span>
    </div>
  );
}
