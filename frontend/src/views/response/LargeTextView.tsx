// The read-only view of response bodies, of every size: only the rows in sight
// are in the DOM, each made from the body text when drawn. A short body's rows
// are found in the render, a long one's in the format worker. Pretty JSON
// folds, short bodies wrap, XML and HTML are coloured a row at a time. A
// document taller than the scroller may be keeps a capped scroll height; the
// scroll bar then maps proportionally, and the wheel and the keys still move by rows.

import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type RefObject,
} from "react";
import { ChevronDown, ChevronRight, LoaderCircle } from "lucide-react";
import { copyToClipboard } from "../../bridge/backend";
import { EDITOR_FONT_FAMILY, lineHeightFor, sanitizeFontSize } from "../../editor/options";
import { useStore } from "../../store/store";
import { MarkupStates, markupSpans, type MarkupFlavour } from "../../text/markupRows";
import {
  foldEnd,
  isContinuation,
  lineNumber,
  opensFold,
  rowLength,
  rowSpans,
  rowText,
  type RowIndex,
  type RowLayout,
  type RowSpan,
} from "../../text/textRows";
import { cx } from "../../ui/cx";
import type { SearchReport, SearchState } from "./BodySearch";
import { formatBody, useRowSearch, useTextRows, type TextRows } from "./formatJobs";
import {
  LARGE_BODY_CHARS,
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
import { foldedRows, foldsHiding, outerFolds, piecesBetween, wrappedRows, type Fold } from "./viewRows";

/** The busy line shows only when the first rows take longer than this: fast results never flash it. */
const BUSY_AFTER_MS = 100;
const FALLBACK_HEIGHT = 600;
// Gutter: the digits of the highest line number and a blank either side, then the fold toggles' column.
const GUTTER_EXTRA_CH = 2;
const FOLD_CH = 2;
// The line's padding, left and right (response.css).
const LINE_PAD_PX = 24;
const PROBE_CHARS = 10;

export interface LargeTextViewProps {
  text: string;
  /** "pretty" lays JSON out indented (the raw text when it is not JSON); "raw" shows the text's own lines. */
  layout: RowLayout;
  /** Colours a raw layout as XML or HTML. */
  markup?: MarkupFlavour | null;
  /** Splits rows wider than the view into several (unnumbered after the first); big bodies never wrap. */
  wrap?: boolean;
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

export function LargeTextView({
  text,
  layout,
  markup = null,
  wrap = false,
  ariaLabel,
  search = null,
  report,
}: LargeTextViewProps) {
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
    <RowsView
      key={body.generation}
      text={text}
      rows={rows}
      layout={layout}
      markup={markup}
      wrap={wrap}
      ariaLabel={ariaLabel}
      search={search}
      report={report}
    />
  );
}

function useViewportSize(ref: RefObject<HTMLElement | null>): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: FALLBACK_HEIGHT });
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const width = element.clientWidth;
      const height = element.clientHeight || FALLBACK_HEIGHT;
      setSize((last) => (last.width === width && last.height === height ? last : { width, height }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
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
  layout,
  markup,
  wrap,
  ariaLabel,
  search,
  report,
}: {
  text: string;
  rows: TextRows;
  layout: RowLayout;
  markup: MarkupFlavour | null;
  wrap: boolean;
  ariaLabel: string;
  search: SearchState | null;
  report?: SearchReport;
}) {
  const fontSize = sanitizeFontSize(useStore((state) => state.settings.editorFontSize));
  const theme = useStore((state) => state.theme);
  const lineHeight = lineHeightFor(fontSize);
  const { index } = rows;
  const markupStates = useMemo(
    () => (markup && index.layout === "raw" ? new MarkupStates(text, index, markup) : null),
    [text, index, markup],
  );
  // Until every row is known the last one may still grow: it waits.
  const count = rows.complete ? index.count : Math.max(0, index.count - 1);

  const ref = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLSpanElement>(null);
  const { width, height } = useViewportSize(ref);
  // The font is monospace: one character's width, measured once per size, sets the wrap column.
  const [charWidth, setCharWidth] = useState(0);
  useLayoutEffect(() => {
    setCharWidth((probeRef.current?.getBoundingClientRect().width ?? 0) / PROBE_CHARS);
  }, [fontSize]);

  // Folding: pretty JSON once every row is known and it is JSON indeed.
  const foldable = rows.layout === "pretty" && rows.complete && rows.valid;
  const [folded, setFolded] = useState<readonly Fold[]>([]);
  const folds = useMemo(() => (foldable ? outerFolds(folded) : []), [foldable, folded]);
  const foldAt = new Map(folds.map((fold) => [fold.start, fold]));
  const toggleFold = (row: number) => {
    const open = folded.find((fold) => fold.start === row);
    if (open) setFolded(folded.filter((fold) => fold !== open));
    else {
      const end = foldEnd(index, row);
      if (end > row) setFolded([...folded, { start: row, end }]);
    }
  };

  const digits = count === 0 ? 1 : String(lineNumber(index, count - 1)).length;
  const gutterCh = digits + GUTTER_EXTRA_CH + (rows.layout === "pretty" ? FOLD_CH : 0);
  // Wrapping lists every screen row: big bodies never wrap.
  const wraps = wrap && text.length < LARGE_BODY_CHARS;
  const columns = wraps && charWidth > 0 && width > 0 ? Math.floor((width - LINE_PAD_PX) / charWidth) - gutterCh : 0;
  const wrapping = columns > 0;
  const lengths = useMemo(() => {
    if (!wraps) return null;
    const all = new Uint32Array(index.count);
    for (let row = 0; row < index.count; row++) all[row] = rowLength(text, index, row);
    return all;
  }, [wraps, text, index]);
  const viewRows = useMemo(
    () => (wrapping && lengths ? wrappedRows(count, folds, lengths, columns) : foldedRows(count, folds)),
    [wrapping, lengths, count, folds, columns],
  );

  const content = viewRows.count * lineHeight + 2 * PAD_PX;
  const scrollHeight = scrollHeightFor(content);
  const capped = scrollHeight < content;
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
  // What the window's listeners and the reveal read: the values of the last render.
  const snapshot = {
    moveTo,
    top: view.top,
    capped,
    lineHeight,
    height,
    content,
    viewRows,
    charWidth,
    wrapping,
    gutterCh,
  };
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
  const matches = useRowSearch(text, rows, query);
  const found = matches ? matches.length / 3 : 0;
  const currentMatch = found === 0 ? -1 : Math.min(search?.current ?? 0, found - 1);
  const reportRef = useRef(report);
  useLayoutEffect(() => {
    reportRef.current = report;
  });
  // Null while the worker searches, so the bar says so rather than "No results".
  useLayoutEffect(() => {
    if (query !== "") reportRef.current?.onCount(matches ? matches.length / 3 : null);
  }, [query, matches]);
  // A fold hiding the current match opens when the match becomes current, before it is drawn.
  const [openedFor, setOpenedFor] = useState<{ matches: Uint32Array; current: number } | null>(null);
  if (matches && currentMatch >= 0 && (openedFor?.matches !== matches || openedFor.current !== currentMatch)) {
    setOpenedFor({ matches, current: currentMatch });
    const hiding = foldsHiding(folded, matches[3 * currentMatch]);
    if (hiding.length > 0) setFolded(folded.filter((fold) => !hiding.includes(fold)));
  }
  // The current match comes into view when it changes, not on every scroll.
  useEffect(() => {
    if (!matches || currentMatch < 0) return;
    const now = latest.current;
    const column = matches[3 * currentMatch + 1];
    const screen = now.viewRows.screenOf(matches[3 * currentMatch], column);
    const top = topToReveal(screen, now.top, now.height, now.lineHeight, now.content);
    if (top !== now.top) now.moveTo(top);
    const element = ref.current;
    if (!element || now.charWidth === 0 || now.wrapping) return;
    const gutter = now.gutterCh * now.charWidth;
    const left = gutter + column * now.charWidth;
    const right = left + matches[3 * currentMatch + 2] * now.charWidth;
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

  // Ctrl+A takes the whole body, not the few rows drawn: it goes to the clipboard as "Copy response body" puts it.
  const [allSelected, setAllSelected] = useState(false);
  const copyAll = () => {
    void (async () => {
      await copyToClipboard(layout === "pretty" ? await formatBody("pretty", text) : text);
    })();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.metaKey) return;
    const element = ref.current;
    const key = event.key.toLowerCase();
    if (event.ctrlKey && !event.shiftKey && key === "a") {
      event.preventDefault();
      window.getSelection()?.removeAllRanges();
      setAllSelected(true);
      copyAll();
      return;
    }
    if (event.ctrlKey && !event.shiftKey && key === "c" && allSelected) {
      event.preventDefault();
      copyAll();
      return;
    }
    if (event.shiftKey || event.ctrlKey) return;
    const top = topAfterKey(event.key, view.top, height, lineHeight, content);
    if (top === null) return;
    event.preventDefault();
    if (event.key === "Home" && element) element.scrollLeft = 0;
    moveTo(top);
  };

  const [first, last] = rowsInView(view.top, height, lineHeight, viewRows.count);
  const firstRow = first < last ? viewRows.at(first).row : 0;
  const lastRow = first < last ? viewRows.at(last - 1).row + 1 : 0;
  const marks = marksInRows(matches, currentMatch, firstRow, lastRow);
  const pieces = [];
  for (let screen = first; screen < last; screen++) pieces.push(viewRows.at(screen));
  const drawnRows = [...new Set(pieces.map((piece) => piece.row))];
  const spans = new Map(spansOf(text, index, drawnRows, markupStates).map((list, k) => [drawnRows[k], list] as const));
  const drawn = pieces.map((piece, k) => {
    const screen = first + k;
    const { row } = piece;
    const fold = piece.last ? foldAt.get(row) : undefined;
    const numbered = piece.first && !isContinuation(index, row);
    const opens = foldable && piece.first && opensFold(text, index, row);
    const marked = markedPieces(spans.get(row) ?? [], marks.get(row) ?? []);
    return (
      <div
        key={screen}
        className="vt-big-text__row"
        style={{ top: view.scrollTop + PAD_PX + screen * lineHeight - view.top }}
      >
        <span className="vt-big-text__gutter">
          <span aria-hidden="true">{numbered ? lineNumber(index, row) : ""}</span>
          {opens ? (
            <button
              type="button"
              className="vt-big-text__fold"
              aria-label={foldAt.has(row) ? "Unfold" : "Fold"}
              aria-expanded={!foldAt.has(row)}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => toggleFold(row)}
            >
              {foldAt.has(row) ? <ChevronRight size={12} /> : <ChevronDown size={12} />}
            </button>
          ) : null}
        </span>
        <span className="vt-big-text__line">
          <Pieces pieces={piecesBetween(marked, piece.from, piece.to)} />
          {fold ? <FoldMarker text={text} index={index} fold={fold} onOpen={() => toggleFold(row)} /> : null}
        </span>
      </div>
    );
  });

  return (
    <div
      ref={ref}
      className={cx("vt-big-text", allSelected && "vt-big-text--all", wrapping && "vt-big-text--wrap")}
      role="textbox"
      aria-label={ariaLabel}
      aria-readonly="true"
      aria-multiline="true"
      aria-busy={!rows.complete}
      tabIndex={0}
      data-layout={rows.layout}
      data-wrap={wraps || undefined}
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
      onMouseDown={() => setAllSelected(false)}
      onBlur={() => setAllSelected(false)}
      onCopy={(event) => {
        if (!allSelected) return;
        event.preventDefault();
        copyAll();
      }}
    >
      <div
        className="vt-big-text__rows"
        style={{ height: scrollHeight, width: wrapping ? "100%" : `calc(${gutterCh + rows.longest}ch + 24px)` }}
      >
        {drawn}
      </div>
      <span ref={probeRef} className="vt-big-text__probe" aria-hidden="true">
        {"0".repeat(PROBE_CHARS)}
      </span>
    </div>
  );
}

/** A folded row's end: "…", the closing bracket's row as drawn, and how many rows are hidden. */
function FoldMarker({ text, index, fold, onOpen }: { text: string; index: RowIndex; fold: Fold; onOpen: () => void }) {
  const hiddenRows = fold.end - fold.start;
  return (
    <>
      <span className="vt-big-text__fold-marker" onClick={onOpen}>
        …
      </span>
      <span className="vt-big-text__punct">{rowText(text, index, fold.end).trim()}</span>
      <span className="vt-big-text__fold-count">{hiddenRows === 1 ? " 1 row" : ` ${hiddenRows} rows`}</span>
    </>
  );
}

/**
 * The coloured spans of the rows drawn, ascending, made from the body text.
 * Markup rows carry a state from row to row: each takes it from the row above
 * when that one was just made, else from what `states` has learnt.
 */
function spansOf(text: string, index: RowIndex, rows: readonly number[], states: MarkupStates | null): RowSpan[][] {
  if (!states) return rows.map((row) => rowSpans(text, index, row));
  let previous = -2;
  let previousEnd = 0;
  return rows.map((row) => {
    const start = row === previous + 1 ? previousEnd : states.at(row);
    const { spans, end } = markupSpans(rowText(text, index, row), start, states.flavour);
    states.learn(row + 1, end);
    previous = row;
    previousEnd = end;
    return spans;
  });
}
