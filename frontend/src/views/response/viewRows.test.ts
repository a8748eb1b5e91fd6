import { describe, expect, it } from "vitest";
import { foldedRows, foldsHiding, outerFolds, piecesBetween, wrappedRows, type ViewRows } from "./viewRows";

/** Every screen row as "row" or "row:from-to" when wrapped. */
function screens(view: ViewRows): string[] {
  return Array.from({ length: view.count }, (_, s) => {
    const piece = view.at(s);
    return piece.from === 0 && piece.to === Infinity ? String(piece.row) : `${piece.row}:${piece.from}-${piece.to}`;
  });
}

describe("rows on screen", () => {
  it("keeps the outer folds only, and finds those hiding a row", () => {
    const folds = [
      { start: 5, end: 9 },
      { start: 1, end: 8 },
      { start: 2, end: 4 },
      { start: 10, end: 12 },
    ];
    expect(outerFolds(folds)).toEqual([
      { start: 1, end: 8 },
      { start: 10, end: 12 },
    ]);
    expect(foldsHiding(folds, 3)).toEqual([
      { start: 1, end: 8 },
      { start: 2, end: 4 },
    ]);
    expect(foldsHiding(folds, 1)).toEqual([]);
  });

  it.each([
    ["no folds", [], ["0", "1", "2", "3", "4", "5", "6", "7"]],
    ["one", [{ start: 1, end: 3 }], ["0", "1", "4", "5", "6", "7"]],
    [
      "two, one ending the text",
      [
        { start: 0, end: 2 },
        { start: 4, end: 7 },
      ],
      ["0", "3", "4"],
    ],
  ])("folds hide rows: %s", (_name, folds, expected) => {
    const view = foldedRows(8, folds);
    expect(screens(view)).toEqual(expected);
    // Each shown row maps back to its screen row; a hidden one to its fold's row.
    expected.forEach((row, screen) => expect(view.screenOf(Number(row))).toBe(screen));
    for (const fold of folds) expect(view.screenOf(fold.end)).toBe(view.screenOf(fold.start));
  });

  it("wraps rows into pieces of the view's width, folds included", () => {
    const lengths = Uint32Array.from([3, 10, 0, 25, 4]);
    expect(screens(wrappedRows(5, [], lengths, 10))).toEqual([
      "0",
      "1",
      "2",
      "3:0-10",
      "3:10-20",
      "3:20-Infinity",
      "4",
    ]);
    const folded = wrappedRows(5, [{ start: 0, end: 3 }], lengths, 10);
    expect(screens(folded)).toEqual(["0", "4"]);
    expect(folded.screenOf(2)).toBe(0);
    const wrapped = wrappedRows(5, [], lengths, 10);
    expect([wrapped.screenOf(3, 0), wrapped.screenOf(3, 15), wrapped.screenOf(3, 24), wrapped.screenOf(4)]).toEqual([
      3, 4, 5, 6,
    ]);
    expect([wrapped.at(3).first, wrapped.at(3).last, wrapped.at(5).first, wrapped.at(5).last]).toEqual([
      true,
      false,
      false,
      true,
    ]);
  });

  it("cuts a row's pieces at a piece's edges", () => {
    const pieces = [{ text: "ab" }, { text: "cdef" }, { text: "g" }];
    expect(piecesBetween(pieces, 0, Infinity)).toEqual(pieces);
    expect(piecesBetween(pieces, 1, 4).map((p) => p.text)).toEqual(["b", "cd"]);
    expect(piecesBetween(pieces, 6, Infinity).map((p) => p.text)).toEqual(["g"]);
  });
});
