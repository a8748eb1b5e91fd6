// The rows a large text is drawn in, kept as offsets into the text itself: a
// body of tens of megabytes is never split into lines or pretty-printed as a
// whole, each row's text is made when it is drawn or searched. Pure, and
// resumable, so the format worker can report the first rows at once.

import {
  BACKSLASH,
  CLOSE_BRACE,
  CLOSE_BRACKET,
  COLON,
  COMMA,
  CR,
  LF,
  OPEN_BRACE,
  OPEN_BRACKET,
  QUOTE,
  isJsonSpace,
} from "./charCodes";
import { MAX_MATCHES, findMatches } from "./findText";

/** Longer lines are split into continuation rows: one DOM row of megabytes would stall layout. */
export const MAX_ROW_CHARS = 2000;

/** "raw": the text's own lines. "pretty": JSON laid out as `prettyJson` writes it. */
export type RowLayout = "raw" | "pretty";

/** What a pretty continuation row is in the middle of; held in its depth slot. */
const CONT_STRING = 0;
const CONT_KEY = 1;
const CONT_NUMBER = 2;

/** Depths beyond this are drawn at it; a document nested that deep is not read by indentation. */
const MAX_DEPTH = 0xffff;

export interface RowIndex {
  layout: RowLayout;
  /** Rows known. */
  count: number;
  /** Where each row starts in the text; the first `count` entries are used. */
  starts: Uint32Array;
  /** Pretty: the depth of each row, or for a continuation row what it continues. Empty for raw. */
  depths: Uint16Array;
  /** The rows that continue the one before them, ascending; the first `continuationCount` are used. */
  continuations: Uint32Array;
  continuationCount: number;
}

/** New rows of an index, as the worker hands them over. */
export interface RowPiece {
  starts: Uint32Array;
  depths: Uint16Array;
  continuations: Uint32Array;
}

function grown<T extends Uint32Array | Uint16Array>(array: T, used: number, make: (size: number) => T): T {
  const next = make(Math.max(16, array.length * 2));
  next.set(array.subarray(0, used));
  return next;
}

/** A row index that grows by doubling. */
export class RowIndexBuilder implements RowIndex {
  count = 0;
  starts = new Uint32Array(1024);
  depths: Uint16Array;
  continuations = new Uint32Array(16);
  continuationCount = 0;

  constructor(readonly layout: RowLayout) {
    this.depths = new Uint16Array(layout === "pretty" ? 1024 : 0);
  }

  push(start: number, depth = 0): void {
    if (this.count === this.starts.length) {
      this.starts = grown(this.starts, this.count, (n) => new Uint32Array(n));
      if (this.layout === "pretty") this.depths = grown(this.depths, this.count, (n) => new Uint16Array(n));
    }
    this.starts[this.count] = start;
    if (this.layout === "pretty") this.depths[this.count] = depth > MAX_DEPTH ? MAX_DEPTH : depth;
    this.count++;
  }

  pushContinuation(start: number, kind = 0): void {
    if (this.continuationCount === this.continuations.length)
      this.continuations = grown(this.continuations, this.continuationCount, (n) => new Uint32Array(n));
    this.continuations[this.continuationCount++] = this.count;
    this.push(start, kind);
  }

  /** Copies of the rows from `row` and the continuations from `continuation` on, to hand over. */
  piece(row: number, continuation: number): RowPiece {
    return {
      starts: this.starts.slice(row, this.count),
      depths: this.depths.slice(Math.min(row, this.depths.length), this.layout === "pretty" ? this.count : 0),
      continuations: this.continuations.slice(continuation, this.continuationCount),
    };
  }

  /** Appends a piece made by `piece` of another builder. */
  append(piece: RowPiece): void {
    const rows = piece.starts.length;
    while (this.count + rows > this.starts.length) {
      this.starts = grown(this.starts, this.count, (n) => new Uint32Array(n));
      if (this.layout === "pretty") this.depths = grown(this.depths, this.count, (n) => new Uint16Array(n));
    }
    this.starts.set(piece.starts, this.count);
    if (this.layout === "pretty") this.depths.set(piece.depths, this.count);
    while (this.continuationCount + piece.continuations.length > this.continuations.length)
      this.continuations = grown(this.continuations, this.continuationCount, (n) => new Uint32Array(n));
    this.continuations.set(piece.continuations, this.continuationCount);
    this.continuationCount += piece.continuations.length;
    this.count += rows;
  }
}

/** A pass over a text that finds its rows a stretch at a time. */
export interface RowPass {
  readonly index: RowIndexBuilder;
  readonly done: boolean;
  /** False once a pretty pass has found the text is not JSON; a raw pass is always valid. */
  readonly valid: boolean;
  /** Characters in the longest row found so far, as drawn. */
  readonly longest: number;
  /** Goes on for about `chars` characters of the text, or until `rows` rows are known; true when done. */
  advance(chars: number, rows?: number): boolean;
}

const MINUS = 0x2d;
const DIGIT_0 = 0x30;
const DIGIT_9 = 0x39;

const isDigit = (c: number) => c >= DIGIT_0 && c <= DIGIT_9;
const isHex = (c: number) => isDigit(c) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
// The first half of a surrogate pair followed by its second: a row never ends between them.
const splitsPair = (text: string, at: number) => {
  const c = text.charCodeAt(at);
  const b = text.charCodeAt(at - 1);
  return c >= 0xdc00 && c <= 0xdfff && b >= 0xd800 && b <= 0xdbff;
};

/** Rows of a text's own lines (`\n`, `\r\n` or `\r`), long lines split. */
export class RawRowPass implements RowPass {
  readonly index = new RowIndexBuilder("raw");
  readonly valid = true;
  done = false;
  longest = 0;
  private pos = 0;
  private nextLf = -2;
  private nextCr = -2;

  constructor(private readonly text: string) {}

  advance(chars: number, rows = Infinity): boolean {
    const { text, index } = this;
    const n = text.length;
    const stop = Math.min(n, this.pos + chars);
    let pos = this.pos;
    // Each turn handles one line that starts at `pos`; a text ending in a break has an empty last row.
    while (!this.done && (pos < stop || (pos === n && !this.done)) && index.count < rows) {
      if (this.nextLf !== -1 && this.nextLf < pos) this.nextLf = text.indexOf("\n", pos);
      if (this.nextCr !== -1 && this.nextCr < pos) this.nextCr = text.indexOf("\r", pos);
      let end = n;
      if (this.nextLf !== -1) end = this.nextLf;
      if (this.nextCr !== -1 && this.nextCr < end) end = this.nextCr;
      index.push(pos);
      let from = pos;
      while (end - from > MAX_ROW_CHARS) {
        let cut = from + MAX_ROW_CHARS;
        if (splitsPair(text, cut)) cut--;
        this.longest = Math.max(this.longest, cut - from);
        index.pushContinuation(cut);
        from = cut;
      }
      this.longest = Math.max(this.longest, end - from);
      if (end === n) {
        this.done = true;
        pos = n;
      } else {
        pos = end + (text.charCodeAt(end) === CR && text.charCodeAt(end + 1) === LF ? 2 : 1);
      }
    }
    this.pos = pos;
    return this.done;
  }
}

// What the pretty pass expects next.
const S_VALUE = 0;
const S_VALUE_OR_END = 1; // just after "["
const S_KEY = 2;
const S_KEY_OR_END = 3; // just after "{"
const S_COLON = 4;
const S_AFTER_VALUE = 5;

const IN_OBJECT = 1;
const IN_ARRAY = 2;

/**
 * Rows of JSON laid out exactly as `prettyJson` writes it, found without
 * writing it: each row is the offset of its first token and its depth. The
 * same pass checks the text as `JSON.parse` would, so the layout is only
 * trusted once it ends valid.
 */
export class PrettyRowPass implements RowPass {
  readonly index = new RowIndexBuilder("pretty");
  done = false;
  valid = true;
  longest = 0;
  private pos = 0;
  private state = S_VALUE;
  private stack = new Uint8Array(64);
  private depth = 0;
  // The next token starts a row at this depth (after "{", "[" or ","), unless it closes an empty container.
  private pending = true;
  private pendingDepth = 0;
  // The current row's start, and the drawn length minus the raw length so far:
  // its indent and the blank after each colon, less the blanks skipped.
  private rowStart = 0;
  private extra = 0;

  constructor(private readonly text: string) {}

  private startRow(at: number, depth: number): void {
    this.closeRow(at);
    this.index.push(at, depth);
    this.rowStart = at;
    this.extra = 2 * Math.min(depth, MAX_DEPTH);
  }

  private startContinuation(at: number, kind: number): void {
    this.closeRow(at);
    this.index.pushContinuation(at, kind);
    this.rowStart = at;
    this.extra = 0;
  }

  private closeRow(end: number): void {
    if (this.index.count > 0) this.longest = Math.max(this.longest, end - this.rowStart + this.extra);
  }

  /** Where a row that has not been split grows past the limit. */
  private splitAt(): number {
    return this.rowStart - this.extra + MAX_ROW_CHARS;
  }

  private fail(): boolean {
    this.valid = false;
    this.done = true;
    return true;
  }

  /** Past the string opening at `at` (a key when `key`), or -1 when it is not valid JSON. */
  private scanString(at: number, key: boolean): number {
    const text = this.text;
    const n = text.length;
    let split = this.splitAt();
    let j = at + 1;
    for (;;) {
      if (j >= n) return -1;
      if (j >= split && !splitsPair(text, j)) {
        this.startContinuation(j, key ? CONT_KEY : CONT_STRING);
        split = this.splitAt();
      }
      const c = text.charCodeAt(j);
      if (c === QUOTE) return j + 1;
      if (c < 0x20) return -1;
      if (c !== BACKSLASH) {
        j++;
        continue;
      }
      const e = text.charCodeAt(j + 1);
      if (e === 0x75 /* u */) {
        if (!isHex(text.charCodeAt(j + 2)) || !isHex(text.charCodeAt(j + 3))) return -1;
        if (!isHex(text.charCodeAt(j + 4)) || !isHex(text.charCodeAt(j + 5))) return -1;
        j += 6;
      } else if (
        e === QUOTE ||
        e === BACKSLASH ||
        e === 0x2f /* / */ ||
        e === 0x62 /* b */ ||
        e === 0x66 /* f */ ||
        e === 0x6e /* n */ ||
        e === 0x72 /* r */ ||
        e === 0x74 /* t */
      ) {
        j += 2;
      } else return -1;
    }
  }

  /** Past a run of at least one digit from `at`, or -1. */
  private scanDigits(at: number): number {
    const text = this.text;
    let split = this.splitAt();
    let j = at;
    while (isDigit(text.charCodeAt(j))) {
      if (j >= split) {
        this.startContinuation(j, CONT_NUMBER);
        split = this.splitAt();
      }
      j++;
    }
    return j === at ? -1 : j;
  }

  /** Past the number starting at `at`, or -1 when it breaks JSON's number grammar. */
  private scanNumber(at: number): number {
    const text = this.text;
    let j = at;
    if (text.charCodeAt(j) === MINUS) j++;
    if (text.charCodeAt(j) === DIGIT_0) j++;
    else if (isDigit(text.charCodeAt(j))) j = this.scanDigits(j);
    else return -1;
    if (text.charCodeAt(j) === 0x2e /* . */) {
      j = this.scanDigits(j + 1);
      if (j < 0) return -1;
    }
    const e = text.charCodeAt(j);
    if (e === 0x65 || e === 0x45 /* e E */) {
      j++;
      const sign = text.charCodeAt(j);
      if (sign === 0x2b || sign === MINUS) j++;
      j = this.scanDigits(j);
    }
    return j;
  }

  private open(kind: number): void {
    if (this.depth === this.stack.length) {
      const next = new Uint8Array(this.stack.length * 2);
      next.set(this.stack);
      this.stack = next;
    }
    this.stack[this.depth++] = kind;
    this.state = kind === IN_OBJECT ? S_KEY_OR_END : S_VALUE_OR_END;
    this.pending = true;
    this.pendingDepth = this.depth;
  }

  advance(chars: number, rows = Infinity): boolean {
    if (this.done) return true;
    const text = this.text;
    const n = text.length;
    const index = this.index;
    const stop = Math.min(n, this.pos + chars);
    let i = this.pos;
    while (i < stop && index.count < rows) {
      const c = text.charCodeAt(i);
      if (isJsonSpace(c)) {
        i++;
        this.extra--;
        continue;
      }
      const state = this.state;
      if (this.pending) {
        this.pending = false;
        const closesEmpty =
          (state === S_KEY_OR_END && c === CLOSE_BRACE) || (state === S_VALUE_OR_END && c === CLOSE_BRACKET);
        if (!closesEmpty) this.startRow(i, this.pendingDepth);
      }
      let next = -1;
      if (state === S_VALUE || state === S_VALUE_OR_END) {
        if (c === OPEN_BRACE) {
          this.open(IN_OBJECT);
          next = i + 1;
        } else if (c === OPEN_BRACKET) {
          this.open(IN_ARRAY);
          next = i + 1;
        } else if (c === CLOSE_BRACKET && state === S_VALUE_OR_END) {
          this.depth--;
          this.state = S_AFTER_VALUE;
          next = i + 1;
        } else {
          if (c === QUOTE) next = this.scanString(i, false);
          else if (c === MINUS || isDigit(c)) next = this.scanNumber(i);
          else if (c === 0x74 && text.startsWith("true", i)) next = i + 4;
          else if (c === 0x66 && text.startsWith("false", i)) next = i + 5;
          else if (c === 0x6e && text.startsWith("null", i)) next = i + 4;
          this.state = S_AFTER_VALUE;
        }
      } else if (state === S_KEY || state === S_KEY_OR_END) {
        if (c === QUOTE) {
          next = this.scanString(i, true);
          this.state = S_COLON;
        } else if (c === CLOSE_BRACE && state === S_KEY_OR_END) {
          this.depth--;
          this.state = S_AFTER_VALUE;
          next = i + 1;
        }
      } else if (state === S_COLON) {
        if (c === COLON) {
          this.extra++;
          this.state = S_VALUE;
          next = i + 1;
        }
      } else if (this.depth > 0) {
        const inObject = this.stack[this.depth - 1] === IN_OBJECT;
        if (c === COMMA) {
          this.state = inObject ? S_KEY : S_VALUE;
          this.pending = true;
          this.pendingDepth = this.depth;
          next = i + 1;
        } else if (c === (inObject ? CLOSE_BRACE : CLOSE_BRACKET)) {
          this.depth--;
          this.startRow(i, this.depth);
          next = i + 1;
        }
      }
      if (next < 0) return this.fail();
      i = next;
    }
    this.pos = i;
    if (i >= n) {
      if (this.state !== S_AFTER_VALUE || this.depth !== 0) return this.fail();
      this.closeRow(n);
      this.done = true;
    }
    return this.done;
  }
}

/** Runs a pass to its end. Pretty text that is not JSON gets its raw rows, as Pretty shows it. */
export function buildRows(text: string, layout: RowLayout): { index: RowIndex; valid: boolean; longest: number } {
  if (layout === "pretty") {
    const pretty = new PrettyRowPass(text);
    pretty.advance(Infinity);
    if (pretty.valid) return { index: pretty.index, valid: true, longest: pretty.longest };
  }
  const raw = new RawRowPass(text);
  raw.advance(Infinity);
  return { index: raw.index, valid: layout === "raw", longest: raw.longest };
}

/**
 * The first rows of a text, found from its first `chars` characters alone, so
 * a view can draw its first screen before the whole pass has run. Every row
 * but the last is final; null when those characters do not settle them (a
 * token runs past them, or the text stops being JSON within them).
 */
export function leadingRows(
  text: string,
  layout: RowLayout,
  rows: number,
  chars = 256 * 1024,
): { index: RowIndex; longest: number } | null {
  if (text.length <= chars) return buildRows(text, layout);
  const prefix = text.slice(0, chars);
  const pass = layout === "pretty" ? new PrettyRowPass(prefix) : new RawRowPass(prefix);
  pass.advance(Infinity, rows);
  // A raw pass that reached the cut only lost the end of its last row.
  return pass.done && layout === "pretty" ? null : { index: pass.index, longest: pass.longest };
}

/** How many continuation rows come before `row` or are it. */
function continuationsThrough(index: RowIndex, row: number): number {
  let low = 0;
  let high = index.continuationCount;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (index.continuations[mid] <= row) low = mid + 1;
    else high = mid;
  }
  return low;
}

export function isContinuation(index: RowIndex, row: number): boolean {
  const before = continuationsThrough(index, row);
  return before > 0 && index.continuations[before - 1] === row;
}

/** The line a row belongs to, from 1; continuation rows share their line's number. */
export function lineNumber(index: RowIndex, row: number): number {
  return row + 1 - continuationsThrough(index, row);
}

const indents: string[] = [""];
function indent(depth: number): string {
  if (depth < 64) {
    while (indents.length <= depth) indents.push(indents[indents.length - 1] + "  ");
    return indents[depth];
  }
  return "  ".repeat(depth);
}

/** The raw slice of a row: from its start to the next row's. */
function rowSlice(text: string, index: RowIndex, row: number): [number, number] {
  const start = index.starts[row];
  const next = row + 1 < index.count ? index.starts[row + 1] : text.length;
  if (index.layout === "pretty" || row + 1 >= index.count || isContinuation(index, row + 1)) return [start, next];
  // A raw row ends before the line break that precedes the next row.
  const crlf = next - 2 >= start && text.charCodeAt(next - 2) === CR && text.charCodeAt(next - 1) === LF;
  return [start, next - (crlf ? 2 : 1)];
}

/** Where the string that is open at `from` closes (the quote's offset), or -1 when not before `end`. */
function closingQuote(text: string, from: number, end: number): number {
  let at = from;
  for (;;) {
    const quote = text.indexOf('"', at);
    if (quote === -1 || quote >= end) return -1;
    // an odd number of backslashes before the quote escapes it
    let k = quote - 1;
    while (text.charCodeAt(k) === BACKSLASH) k--;
    if ((quote - 1 - k) % 2 === 0) return quote;
    at = quote + 1;
  }
}

/** Past the rest of a number (or literal) from `at`. */
function wordEnd(text: string, at: number, end: number): number {
  let j = at;
  while (j < end) {
    const c = text.charCodeAt(j);
    if (isJsonSpace(c) || c === COMMA || c === COLON || c === CLOSE_BRACE || c === CLOSE_BRACKET) break;
    j++;
  }
  return j;
}

/** A row's text as drawn, without its line break. */
export function rowText(text: string, index: RowIndex, row: number): string {
  const [start, end] = rowSlice(text, index, row);
  if (index.layout === "raw") return text.slice(start, end);
  const continued = isContinuation(index, row);
  let out = continued ? "" : indent(index.depths[row]);
  let j = start;
  if (continued && index.depths[row] !== CONT_NUMBER) {
    const quote = closingQuote(text, j, end);
    j = quote < 0 ? end : quote + 1;
  }
  let run = start;
  while (j < end) {
    const c = text.charCodeAt(j);
    if (c === QUOTE) {
      const quote = closingQuote(text, j + 1, end);
      j = quote < 0 ? end : quote + 1;
    } else if (isJsonSpace(c)) {
      out += text.slice(run, j);
      do j++;
      while (j < end && isJsonSpace(text.charCodeAt(j)));
      run = j;
    } else if (c === COLON) {
      out += text.slice(run, j) + ": ";
      run = ++j;
    } else j++;
  }
  return out + text.slice(run, end);
}

/** JSON's kinds, then markup's (`markupRows.ts`): tag names, attribute names and values, comments, declarations and CDATA marks, entities. */
export type SpanKind =
  | "plain"
  | "key"
  | "string"
  | "number"
  | "literal"
  | "punct"
  | "tag"
  | "attr"
  | "value"
  | "comment"
  | "meta"
  | "entity";

export interface RowSpan {
  kind: SpanKind;
  text: string;
}

/** A row cut into coloured pieces; joined they are `rowText`. Raw rows are one plain piece. */
export function rowSpans(text: string, index: RowIndex, row: number): RowSpan[] {
  const [start, end] = rowSlice(text, index, row);
  if (index.layout === "raw") return [{ kind: "plain", text: text.slice(start, end) }];
  const spans: RowSpan[] = [];
  const continued = isContinuation(index, row);
  const depth = index.depths[row];
  if (!continued && depth > 0) spans.push({ kind: "plain", text: indent(depth) });
  // A string that runs on past the row is a key when the row after continues a key.
  const nextIsKey = () => row + 1 < index.count && isContinuation(index, row + 1) && index.depths[row + 1] === CONT_KEY;
  const string = (from: number, open: boolean) => {
    const quote = closingQuote(text, open ? from + 1 : from, end);
    const stop = quote < 0 ? end : quote + 1;
    let key = quote < 0 && nextIsKey();
    if (quote >= 0) {
      let k = stop;
      while (k < end && isJsonSpace(text.charCodeAt(k))) k++;
      key = text.charCodeAt(k) === COLON;
    }
    spans.push({ kind: key ? "key" : "string", text: text.slice(from, stop) });
    return stop;
  };
  let j = start;
  if (continued && depth === CONT_NUMBER) {
    const stop = wordEnd(text, j, end);
    spans.push({ kind: "number", text: text.slice(j, stop) });
    j = stop;
  } else if (continued) {
    const quote = closingQuote(text, j, end);
    const stop = quote < 0 ? end : quote + 1;
    spans.push({ kind: depth === CONT_KEY ? "key" : "string", text: text.slice(j, stop) });
    j = stop;
  }
  while (j < end) {
    const c = text.charCodeAt(j);
    if (isJsonSpace(c)) j++;
    else if (c === QUOTE) j = string(j, true);
    else if (c === COLON) {
      spans.push({ kind: "punct", text: ": " });
      j++;
    } else if (c === COMMA || c === OPEN_BRACE || c === CLOSE_BRACE || c === OPEN_BRACKET || c === CLOSE_BRACKET) {
      spans.push({ kind: "punct", text: text[j] });
      j++;
    } else {
      const stop = wordEnd(text, j, end);
      spans.push({ kind: c === MINUS || isDigit(c) ? "number" : "literal", text: text.slice(j, stop) });
      j = stop;
    }
  }
  return spans;
}

/** Characters in a row as drawn: `rowText(…).length`, without making the text of a raw row. */
export function rowLength(text: string, index: RowIndex, row: number): number {
  if (index.layout === "pretty") return rowText(text, index, row).length;
  const [start, end] = rowSlice(text, index, row);
  return end - start;
}

/** The first row of the line `row` belongs to. */
function lineStart(index: RowIndex, row: number): number {
  let first = row;
  while (first > 0 && isContinuation(index, first)) first--;
  return first;
}

/**
 * Whether a pretty row opens a non-empty object or array: its line ends with
 * "{" or "[" and the next row is not the rest of it. Such a row can be folded.
 */
export function opensFold(text: string, index: RowIndex, row: number): boolean {
  if (index.layout !== "pretty" || row + 1 >= index.count || isContinuation(index, row + 1)) return false;
  let j = index.starts[row + 1] - 1;
  while (j > index.starts[row] && isJsonSpace(text.charCodeAt(j))) j--;
  // A string still open at the row's end would have made the next row its continuation.
  const c = text.charCodeAt(j);
  return c === OPEN_BRACE || c === OPEN_BRACKET;
}

/**
 * The row that closes the container `row` opens (see `opensFold`): the next
 * line at its depth or less. Walks only the rows inside it; -1 when the rows
 * known so far end first.
 */
export function foldEnd(index: RowIndex, row: number): number {
  const depth = index.depths[lineStart(index, row)];
  // The continuations after `row`, walked beside the rows so none is read as a depth.
  let k = continuationsThrough(index, row);
  for (let r = row + 1; r < index.count; r++) {
    if (k < index.continuationCount && index.continuations[k] === r) {
      k++;
      continue;
    }
    if (index.depths[r] <= depth) return r;
  }
  return -1;
}

export interface RowMatch {
  row: number;
  column: number;
  length: number;
}

/**
 * Finds the query in rows `from` up to `to` as drawn, ignoring case as the
 * search bar does everywhere, adding to `found` until it holds `limit`.
 * A match never spans two rows.
 */
export function searchRows(
  text: string,
  index: RowIndex,
  query: string,
  from: number,
  to: number,
  found: RowMatch[],
  limit = MAX_MATCHES,
): void {
  if (query === "") return;
  for (let row = from; row < to && found.length < limit; row++) {
    const line = rowText(text, index, row);
    if (line.length < query.length) continue;
    for (const match of findMatches(line, query, limit - found.length))
      found.push({ row, column: match.start, length: match.end - match.start });
  }
}
