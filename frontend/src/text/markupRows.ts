// Colours for XML and HTML rows: a small tokenizer run one row at a time,
// carrying only a state number from a row's end to the next row's start, so
// a comment, a tag or a quoted value may run over several rows. Pure.

import { rowText, type RowIndex, type RowSpan } from "./textRows";

// What a row starts inside. The low four bits are the place; the next two,
// for HTML, which raw-text element (script, style) the text belongs to.
const TEXT = 0;
const TAG = 1; // inside a tag, after its name
const VALUE = 2; // after "=", before the value
const DOUBLE = 3; // inside a "…" value
const SINGLE = 4; // inside a '…' value
const COMMENT = 5;
const CDATA = 6;
const DECLARATION = 7; // <!DOCTYPE …> and other <!…>
const INSTRUCTION = 8; // <?xml …?>
const RAW = 9; // the text of a script or style element

const PLACE = 0x0f;
const SCRIPT = 0x10;
const STYLE = 0x20;
const ELEMENT = SCRIPT | STYLE;

/** The state at the start of a text. */
export const MARKUP_START = TEXT;

export type MarkupFlavour = "xml" | "html";

const isSpace = (c: number) => c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d || c === 0x0c;
const isNameStart = (c: number) =>
  (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || c === 0x5f || c === 0x3a || c > 0x7f;
// Where a name ends: at a blank or a character that cannot be in it.
const endsName = (c: number) =>
  isSpace(c) || c === 0x3e /* > */ || c === 0x2f /* / */ || c === 0x3d /* = */ || c === 0x22 || c === 0x27;

const ENTITY = /&(?:#[0-9]{1,8}|#[xX][0-9a-fA-F]{1,8}|[A-Za-z][A-Za-z0-9]{0,31});/y;

/** A row cut into coloured pieces from the state at its start, and the state at its end. */
export function markupSpans(line: string, start: number, flavour: MarkupFlavour): { spans: RowSpan[]; end: number } {
  const spans: RowSpan[] = [];
  const n = line.length;
  let place = start & PLACE;
  let element = start & ELEMENT;
  let i = 0;
  const push = (kind: RowSpan["kind"], to: number) => {
    if (to <= i) return;
    const last = spans[spans.length - 1];
    if (last && last.kind === kind) last.text += line.slice(i, to);
    else spans.push({ kind, text: line.slice(i, to) });
    i = to;
  };
  /** Up to the end of `closer` (or the row), in one kind; `after` is the place once it closes. */
  const through = (closer: string, kind: RowSpan["kind"], after: number) => {
    const at = line.indexOf(closer, i);
    if (at < 0) push(kind, n);
    else {
      push(kind, at + closer.length);
      place = after;
    }
  };
  while (i < n) {
    const c = line.charCodeAt(i);
    switch (place) {
      case TEXT: {
        if (c === 0x26 /* & */) {
          ENTITY.lastIndex = i;
          push(ENTITY.test(line) ? "entity" : "plain", ENTITY.lastIndex || i + 1);
          ENTITY.lastIndex = 0;
          break;
        }
        if (c !== 0x3c /* < */) {
          let j = i + 1;
          while (j < n && line.charCodeAt(j) !== 0x3c && line.charCodeAt(j) !== 0x26) j++;
          push("plain", j);
          break;
        }
        if (line.startsWith("<!--", i)) {
          place = COMMENT;
          push("comment", i + 4);
        } else if (line.startsWith("<![CDATA[", i)) {
          place = CDATA;
          push("meta", i + 9);
        } else if (line.startsWith("<!", i)) {
          place = DECLARATION;
          push("meta", i + 2);
        } else if (line.startsWith("<?", i)) {
          place = INSTRUCTION;
          push("meta", i + 2);
        } else {
          const closing = line.charCodeAt(i + 1) === 0x2f;
          const nameAt = i + (closing ? 2 : 1);
          if (!isNameStart(line.charCodeAt(nameAt))) {
            push("plain", i + 1);
            break;
          }
          push("punct", nameAt);
          let j = nameAt;
          while (j < n && !endsName(line.charCodeAt(j))) j++;
          const name = line.slice(nameAt, j).toLowerCase();
          push("tag", j);
          place = TAG;
          element = 0;
          if (flavour === "html" && !closing) element = name === "script" ? SCRIPT : name === "style" ? STYLE : 0;
        }
        break;
      }
      case TAG:
      case VALUE: {
        if (isSpace(c)) {
          let j = i + 1;
          while (j < n && isSpace(line.charCodeAt(j))) j++;
          push("plain", j);
        } else if (c === 0x3e /* > */) {
          push("punct", i + 1);
          place = element ? RAW : TEXT;
        } else if (c === 0x2f /* / */ && line.charCodeAt(i + 1) === 0x3e) {
          push("punct", i + 2);
          place = TEXT;
          element = 0;
        } else if (c === 0x3d /* = */) {
          push("punct", i + 1);
          place = VALUE;
        } else if (c === 0x22 || c === 0x27) {
          const at = line.indexOf(c === 0x22 ? '"' : "'", i + 1);
          if (at < 0) {
            push("value", n);
            place = c === 0x22 ? DOUBLE : SINGLE;
          } else {
            push("value", at + 1);
            place = TAG;
          }
        } else {
          let j = i + 1;
          while (j < n && !endsName(line.charCodeAt(j))) j++;
          if (c === 0x2f) j = i + 1;
          push(place === VALUE ? "value" : c === 0x2f ? "punct" : "attr", j);
          place = TAG;
        }
        break;
      }
      case DOUBLE:
        through('"', "value", TAG);
        break;
      case SINGLE:
        through("'", "value", TAG);
        break;
      case COMMENT:
        through("-->", "comment", TEXT);
        break;
      case CDATA: {
        const at = line.indexOf("]]>", i);
        if (at < 0) push("plain", n);
        else {
          push("plain", at);
          push("meta", at + 3);
          place = TEXT;
        }
        break;
      }
      case DECLARATION:
        through(">", "meta", TEXT);
        break;
      case INSTRUCTION:
        through("?>", "meta", TEXT);
        break;
      default: {
        // Raw text ends only at its own closing tag, whatever else it holds.
        const closer = element === SCRIPT ? "</script" : "</style";
        const at = line.toLowerCase().indexOf(closer, i);
        if (at < 0) push("plain", n);
        else {
          push("plain", at);
          place = TEXT;
          element = 0;
        }
      }
    }
  }
  return { spans, end: place | element };
}

/**
 * Past this many characters between the last row whose state is known and a
 * row wanted, the state is guessed instead of walked to: a jump to the end of
 * a body of tens of megabytes must not tokenize all of it on the UI thread.
 */
const WALK_CHARS = 1024 * 1024;
/** A guess starts this many rows above the row wanted, as text. */
const GUESS_ROWS = 64;

/**
 * The markup state at the start of each row of a text, learnt in order from
 * the first row. Exact as far as it has walked; a row far beyond gets the
 * state found by tokenizing a few rows above it from plain text.
 */
export class MarkupStates {
  private states = new Uint8Array(256);
  private known = 1;

  constructor(
    private readonly text: string,
    private readonly index: RowIndex,
    readonly flavour: MarkupFlavour,
  ) {
    this.states[0] = MARKUP_START;
  }

  /** The state at the start of `row`. */
  at(row: number): number {
    const { index } = this;
    if (row < this.known) return this.states[row];
    const from = this.known - 1;
    if (index.starts[Math.min(row, index.count - 1)] - index.starts[from] <= WALK_CHARS) {
      let state = this.states[from];
      for (let r = from; r < row; r++) {
        state = markupSpans(rowText(this.text, index, r), state, this.flavour).end;
        this.learn(r + 1, state);
      }
      return state;
    }
    let state = MARKUP_START;
    for (let r = Math.max(0, row - GUESS_ROWS); r < row; r++)
      state = markupSpans(rowText(this.text, index, r), state, this.flavour).end;
    return state;
  }

  /** Records the state at the start of `row` when it extends what is known. */
  learn(row: number, state: number): void {
    if (row !== this.known || row >= this.index.count) return;
    if (row === this.states.length) {
      const next = new Uint8Array(this.states.length * 2);
      next.set(this.states);
      this.states = next;
    }
    this.states[row] = state;
    this.known++;
  }
}
