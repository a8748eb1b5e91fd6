// Which document row each row on screen shows, once folds hide some rows and
// word wrap splits others. Folds alone are a few ranges, mapped arithmetically
// whatever the body's size; wrapping (small bodies only) lists every screen row.

/** A folded container: the row that opens it and the row that closes it; the rows after the first are hidden. */
export interface Fold {
  start: number;
  end: number;
}

/** A row on screen: document row `row`, its characters from `from` up to `to`. */
export interface ScreenRow {
  row: number;
  from: number;
  to: number;
  /** The row's first piece: the one numbered, with the fold toggle. */
  first: boolean;
  /** The row's last piece: where a fold's marker goes. */
  last: boolean;
}

export interface ViewRows {
  /** Rows on screen. */
  readonly count: number;
  at(screen: number): ScreenRow;
  /** The screen row showing the `column` of a document row; the nearest shown row when it is hidden. */
  screenOf(row: number, column?: number): number;
}

/** The folds in effect, in order: a fold inside another folded one changes nothing. */
export function outerFolds(folds: Iterable<Fold>): Fold[] {
  const sorted = [...folds].sort((a, b) => a.start - b.start);
  const outer: Fold[] = [];
  for (const fold of sorted) {
    const last = outer[outer.length - 1];
    if (last && fold.start <= last.end) continue;
    outer.push(fold);
  }
  return outer;
}

/** The folds among `folds` that hide `row`. */
export function foldsHiding(folds: Iterable<Fold>, row: number): Fold[] {
  return [...folds].filter((fold) => fold.start < row && row <= fold.end);
}

const hidden = (fold: Fold) => fold.end - fold.start;

/** Whole rows, less those hidden by `folds` (as `outerFolds` gives them). */
export function foldedRows(rows: number, folds: readonly Fold[]): ViewRows {
  let count = rows;
  for (const fold of folds) count -= hidden(fold);
  return {
    count,
    at(screen) {
      let row = screen;
      for (const fold of folds) {
        if (fold.start >= row) break;
        row += hidden(fold);
      }
      return { row, from: 0, to: Infinity, first: true, last: true };
    },
    screenOf(row) {
      let screen = row;
      for (const fold of folds) {
        if (fold.start >= row) break;
        screen -= Math.min(row, fold.end) - fold.start;
      }
      return screen;
    },
  };
}

/**
 * Rows split into pieces of `columns` characters, less those hidden by
 * `folds`. `lengths` holds every row's length as drawn.
 */
export function wrappedRows(rows: number, folds: readonly Fold[], lengths: Uint32Array, columns: number): ViewRows {
  const width = Math.max(1, Math.floor(columns));
  const piecesOf = (row: number) => Math.max(1, Math.ceil(lengths[row] / width));
  const firstScreen = new Int32Array(rows + 1);
  let count = 0;
  let f = 0;
  for (let row = 0; row < rows; row++) {
    // A hidden row shares the screen row after its fold's first one.
    while (f < folds.length && folds[f].end < row) f++;
    firstScreen[row] = count;
    if (f < folds.length && folds[f].start < row) continue;
    count += piecesOf(row);
  }
  firstScreen[rows] = count;
  const screenRow = new Uint32Array(count);
  for (let row = 0; row < rows; row++) for (let s = firstScreen[row]; s < firstScreen[row + 1]; s++) screenRow[s] = row;
  return {
    count,
    at(screen) {
      const row = screenRow[screen];
      const piece = screen - firstScreen[row];
      const last = piece === piecesOf(row) - 1;
      return { row, from: piece * width, to: last ? Infinity : (piece + 1) * width, first: piece === 0, last };
    },
    screenOf(row, column = 0) {
      const first = firstScreen[Math.min(row, rows)];
      if (first === firstScreen[Math.min(row + 1, rows)]) return Math.max(0, first - 1);
      return first + Math.min(piecesOf(row) - 1, Math.floor(column / width));
    },
  };
}

export interface Piece {
  text: string;
}

/** The part of a row's pieces from character `from` up to `to`, cut where needed. */
export function piecesBetween<P extends Piece>(pieces: readonly P[], from: number, to: number): P[] {
  if (from === 0 && to === Infinity) return pieces.slice();
  const out: P[] = [];
  let at = 0;
  for (const piece of pieces) {
    const end = at + piece.text.length;
    if (end > from && at < to) {
      const a = Math.max(from, at) - at;
      const b = Math.min(to, end) - at;
      out.push(a === 0 && b === piece.text.length ? piece : { ...piece, text: piece.text.slice(a, b) });
    }
    at = end;
    if (at >= to) break;
  }
  return out;
}
