// Pure rules of the body view: which rows are in sight, how a scroll
// position maps onto a document taller than an element may be, the colours
// taken from the editor's themes, and where the search marks cut a row.

import { DARK_THEME, LIGHT_THEME } from "../../editor/themes";
import type { Theme } from "../../store/types";
import type { RowSpan, SpanKind } from "../../text/textRows";

/**
 * From this many characters a body counts as big: its rows are found in the
 * format worker, and it is not wrapped (wrapping lists every row on screen).
 */
export const LARGE_BODY_CHARS = 256 * 1024;

/**
 * Scroll height above which the scroller stops growing and its position maps
 * proportionally onto the rows. WebKit cannot lay out elements much beyond
 * 33 million pixels (layout units are 1/64 px in 32 bits); this stays far below.
 */
export const MAX_SCROLL_PX = 4_000_000;

/** Blank space above the first row and below the last, as the editor has. */
export const PAD_PX = 8;

/** Rows drawn beyond the edges of the view, so a small scroll shows no gap before the redraw. */
export const OVERSCAN_ROWS = 8;

/** The scroller's own height for a document of `content` pixels. */
export function scrollHeightFor(content: number): number {
  return Math.min(content, MAX_SCROLL_PX);
}

/** The highest top a document can be scrolled to. */
export function maxTop(content: number, viewport: number): number {
  return Math.max(0, content - viewport);
}

/** The document's top in view for a scroll position of the (maybe capped) scroller. */
export function topForScroll(scrollTop: number, content: number, viewport: number): number {
  const scroll = scrollHeightFor(content);
  if (scroll === content) return scrollTop;
  const room = scroll - viewport;
  return room <= 0 ? 0 : Math.min(maxTop(content, viewport), (scrollTop / room) * maxTop(content, viewport));
}

/** The scroll position that shows the document from `top`: the inverse of `topForScroll`. */
export function scrollForTop(top: number, content: number, viewport: number): number {
  const scroll = scrollHeightFor(content);
  if (scroll === content) return top;
  const room = maxTop(content, viewport);
  return room <= 0 ? 0 : (top / room) * Math.max(0, scroll - viewport);
}

/** The rows to draw, [first, last), for a document scrolled to `top`. */
export function rowsInView(
  top: number,
  viewport: number,
  lineHeight: number,
  count: number,
  overscan = OVERSCAN_ROWS,
): [number, number] {
  const first = Math.max(0, Math.floor((top - PAD_PX) / lineHeight) - overscan);
  const last = Math.min(count, Math.ceil((top - PAD_PX + viewport) / lineHeight) + overscan);
  return [Math.min(first, last), last];
}

/** The top that brings `row` into view: unchanged when it already is, else centred. */
export function topToReveal(row: number, top: number, viewport: number, lineHeight: number, content: number): number {
  const y = PAD_PX + row * lineHeight;
  if (y >= top && y + lineHeight <= top + viewport) return top;
  return Math.max(0, Math.min(maxTop(content, viewport), y - (viewport - lineHeight) / 2));
}

/** The top after a key that moves the view, or null for a key the view leaves alone. */
export function topAfterKey(
  key: string,
  top: number,
  viewport: number,
  lineHeight: number,
  content: number,
): number | null {
  const page = Math.max(1, Math.floor(viewport / lineHeight) - 1) * lineHeight;
  const moved: Record<string, number> = {
    ArrowDown: top + lineHeight,
    ArrowUp: top - lineHeight,
    PageDown: top + page,
    PageUp: top - page,
    Home: 0,
    End: content,
  };
  if (!(key in moved)) return null;
  return Math.max(0, Math.min(maxTop(content, viewport), moved[key]));
}

/** Pixels a wheel event moves by, whatever unit it counts in. */
export function wheelPixels(delta: number, mode: number, lineHeight: number, viewport: number): number {
  if (mode === 1) return delta * lineHeight;
  if (mode === 2) return delta * viewport;
  return delta;
}

function foreground(rules: { token: string; foreground?: string }[], token: string): string {
  return `#${rules.find((rule) => rule.token === token)?.foreground ?? "888888"}`;
}

/** The view's colours as CSS variables, from the code editor's theme of the same name. */
export function viewColours(theme: Theme): Record<string, string> {
  const data = theme === "dark" ? DARK_THEME : LIGHT_THEME;
  return {
    "--vt-big-bg": data.colors["editor.background"],
    "--vt-big-fg": data.colors["editor.foreground"],
    "--vt-big-gutter": data.colors["editorLineNumber.foreground"],
    "--vt-big-selection": data.colors["editor.selectionBackground"],
    "--vt-big-key": foreground(data.rules, "string.key.json"),
    "--vt-big-string": foreground(data.rules, "string.value.json"),
    "--vt-big-number": foreground(data.rules, "number.json"),
    "--vt-big-literal": foreground(data.rules, "keyword.json"),
    "--vt-big-punct": foreground(data.rules, "delimiter"),
    "--vt-big-tag": foreground(data.rules, "tag"),
    "--vt-big-attr": foreground(data.rules, "attribute.name"),
    "--vt-big-value": foreground(data.rules, "attribute.value"),
    "--vt-big-comment": foreground(data.rules, "comment"),
    "--vt-big-meta": foreground(data.rules, "keyword"),
    "--vt-big-entity": foreground(data.rules, "number"),
  };
}

export interface RowMark {
  column: number;
  length: number;
  current: boolean;
}

/** The search marks of rows `first` up to `last`, from matches given as (row, column, length) triples. */
export function marksInRows(
  matches: Uint32Array | null,
  current: number,
  first: number,
  last: number,
): Map<number, RowMark[]> {
  const marks = new Map<number, RowMark[]>();
  if (!matches) return marks;
  let low = 0;
  let high = matches.length / 3;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (matches[3 * mid] < first) low = mid + 1;
    else high = mid;
  }
  for (let k = low; k < matches.length / 3 && matches[3 * k] < last; k++) {
    const row = matches[3 * k];
    const list = marks.get(row) ?? [];
    list.push({ column: matches[3 * k + 1], length: matches[3 * k + 2], current: k === current });
    marks.set(row, list);
  }
  return marks;
}

export interface MarkedPiece {
  kind: SpanKind;
  text: string;
  mark: null | "match" | "current";
}

/** A row's coloured spans cut where search marks begin and end. */
export function markedPieces(spans: readonly RowSpan[], marks: readonly RowMark[]): MarkedPiece[] {
  if (marks.length === 0) return spans.map((span) => ({ ...span, mark: null }));
  const pieces: MarkedPiece[] = [];
  let at = 0;
  let m = 0;
  for (const span of spans) {
    const end = at + span.text.length;
    let from = at;
    while (from < end) {
      while (m < marks.length && marks[m].column + marks[m].length <= from) m++;
      const mark = marks[m];
      let to = end;
      let kind: MarkedPiece["mark"] = null;
      if (mark && mark.column <= from) {
        to = Math.min(end, mark.column + mark.length);
        kind = mark.current ? "current" : "match";
      } else if (mark && mark.column < end) to = mark.column;
      pieces.push({ kind: span.kind, text: span.text.slice(from - at, to - at), mark: kind });
      from = to;
    }
    at = end;
  }
  return pieces;
}
