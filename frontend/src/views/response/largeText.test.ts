import { describe, expect, it } from "vitest";
import { DARK_THEME, LIGHT_THEME } from "../../editor/themes";
import {
  MAX_SCROLL_PX,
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
} from "./largeText";

const LINE = 20;
const VIEW = 400;

describe("scrolling a document taller than the scroller may be", () => {
  it.each([
    ["short", 10_000, [0, 1234, 9_600]],
    ["capped", 150_000_000, [0, 1234, 77_777_777, 150_000_000 - VIEW]],
  ])("a %s document maps tops to scroll positions and back", (_name, content, tops) => {
    const capped = content > MAX_SCROLL_PX;
    expect(scrollHeightFor(content)).toBe(capped ? MAX_SCROLL_PX : content);
    for (const top of tops) {
      const scroll = scrollForTop(top, content, VIEW);
      expect(scroll).toBeLessThanOrEqual(scrollHeightFor(content) - VIEW);
      expect(topForScroll(scroll, content, VIEW)).toBeCloseTo(top, 3);
      if (!capped) expect(scroll).toBe(top);
    }
    // the end of the scroll bar is the end of the document
    expect(topForScroll(scrollHeightFor(content) - VIEW, content, VIEW)).toBeCloseTo(content - VIEW, 3);
  });

  it.each([
    ["ArrowDown", 100, 120],
    ["ArrowUp", 100, 80],
    ["ArrowUp", 10, 0],
    ["PageDown", 100, 100 + 19 * LINE],
    ["PageUp", 1000, 1000 - 19 * LINE],
    ["Home", 5000, 0],
    ["End", 0, 100_000 - VIEW],
    ["PageDown", 100_000 - VIEW, 100_000 - VIEW],
    ["a", 100, null],
  ])("%s from %i goes to %s", (key, top, expected) => {
    expect(topAfterKey(key, top, VIEW, LINE, 100_000)).toBe(expected);
  });

  it.each([
    [0, 20, 20],
    [1, 3, LINE * 3],
    [2, 1, VIEW],
  ])("a wheel step in mode %i of %i is %i pixels", (mode, delta, pixels) => {
    expect(wheelPixels(delta, mode, LINE, VIEW)).toBe(pixels);
  });
});

it("draws the rows in view and a few beyond", () => {
  expect(rowsInView(0, VIEW, LINE, 1000, 5)).toEqual([0, 25]);
  expect(rowsInView(PAD_PX + 100 * LINE, VIEW, LINE, 1000, 5)).toEqual([95, 125]);
  expect(rowsInView(PAD_PX + 995 * LINE, VIEW, LINE, 1000, 5)).toEqual([990, 1000]);
  expect(rowsInView(0, VIEW, LINE, 0, 5)).toEqual([0, 0]);
});

it.each([
  ["already in view stays", 30, 20 * LINE, 20 * LINE],
  ["below is centred", 500, 0, PAD_PX + 500 * LINE - (VIEW - LINE) / 2],
  ["above is centred, not past the top", 2, 1000, 0],
  ["near the end stops at the end", 999, 0, 1000 * LINE + 2 * PAD_PX - VIEW],
])("revealing a row %s", (_name, row, top, expected) => {
  expect(topToReveal(row, top, VIEW, LINE, 1000 * LINE + 2 * PAD_PX)).toBe(expected);
});

describe("search marks", () => {
  const matches = Uint32Array.from([1, 0, 2, 3, 4, 3, 3, 10, 2, 7, 0, 1]);

  it("picks the marks of the rows drawn, the current one told apart", () => {
    const marks = marksInRows(matches, 2, 2, 5);
    expect([...marks.keys()]).toEqual([3]);
    expect(marks.get(3)).toEqual([
      { column: 4, length: 3, current: false },
      { column: 10, length: 2, current: true },
    ]);
    expect(marksInRows(null, 0, 0, 10).size).toBe(0);
  });

  it("cuts coloured spans where marks begin and end", () => {
    const spans = [
      { kind: "plain" as const, text: "  " },
      { kind: "key" as const, text: '"id"' },
      { kind: "punct" as const, text: ": " },
      { kind: "number" as const, text: "5" },
    ];
    const pieces = markedPieces(spans, [
      { column: 3, length: 5, current: true },
      { column: 8, length: 1, current: false },
    ]);
    expect(pieces.map((p) => `${p.kind}:${p.text}:${p.mark ?? ""}`)).toEqual([
      "plain:  :",
      'key:":',
      'key:id":current',
      "punct:: :current",
      "number:5:match",
    ]);
    expect(markedPieces(spans, []).map((p) => p.text)).toEqual(["  ", '"id"', ": ", "5"]);
  });
});

it.each([
  ["light", LIGHT_THEME],
  ["dark", DARK_THEME],
] as const)("takes the %s colours from the editor's theme", (theme, data) => {
  const colours = viewColours(theme);
  expect(colours["--vt-big-bg"]).toBe(data.colors["editor.background"]);
  expect(colours["--vt-big-key"]).toBe(`#${data.rules.find((r) => r.token === "string.key.json")?.foreground}`);
  expect(colours["--vt-big-tag"]).toBe(`#${data.rules.find((r) => r.token === "tag")?.foreground}`);
  expect(colours["--vt-big-attr"]).toBe(`#${data.rules.find((r) => r.token === "attribute.name")?.foreground}`);
  expect(Object.values(colours).every((value) => /^#[0-9A-F]{6}$/i.test(value))).toBe(true);
});
