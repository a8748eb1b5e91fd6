import { describe, expect, it } from "vitest";
import { makeRequestDraft } from "../../request/model";
import { makeRequestNode, type Collection } from "../../tree/tree";
import { drawnRows, rowWindow, visibleRows } from "./visibleRows";

describe("visibleRows", () => {
  it("lists open containers' children in order, with a placeholder for an empty one", () => {
    const collections: Collection[] = [
      {
        id: "a",
        name: "A",
        children: [{ kind: "folder", id: "f", name: "F", children: [] }, makeRequestNode("r", "R", makeRequestDraft())],
      },
      { id: "b", name: "B", children: [makeRequestNode("hidden", "H", makeRequestDraft())] },
    ];
    const rows = visibleRows(collections, { a: true, f: true });
    expect(
      rows.map((row) => (row.kind === "node" ? `${row.node.id}@${row.depth}` : `empty:${row.parentId}@${row.depth}`)),
    ).toEqual(["a@0", "f@1", "empty:f@2", "r@1", "b@0"]);
  });
});

describe("rowWindow and drawnRows", () => {
  it.each([
    { view: "unbounded" as const, want: { start: 0, end: 1000 } },
    { view: "unmeasured" as const, want: { start: 0, end: 80 } },
    { view: { top: 0, height: 300 }, want: { start: 0, end: 12 } },
    { view: { top: 3000, height: 300 }, want: { start: 98, end: 112 } },
    { view: { top: 40000, height: 300 }, want: { start: 1000, end: 1000 } },
  ])("$view", ({ view, want }) => {
    expect(rowWindow(1000, 30, 2, view)).toEqual(want);
  });

  it("keeps the focused row wherever it is, with spacers between", () => {
    expect(drawnRows(10, 4, 6, -1)).toEqual([{ from: 0, rows: 4 }, 4, 5, { from: 6, rows: 4 }]);
    expect(drawnRows(10, 4, 6, 1)).toEqual([{ from: 0, rows: 1 }, 1, { from: 2, rows: 2 }, 4, 5, { from: 6, rows: 4 }]);
    expect(drawnRows(10, 4, 6, 9)).toEqual([{ from: 0, rows: 4 }, 4, 5, { from: 6, rows: 3 }, 9]);
    expect(drawnRows(3, 0, 3, 1)).toEqual([0, 1, 2]);
  });
});
