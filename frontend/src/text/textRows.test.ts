import fc from "fast-check";
import { describe, expect, it, test } from "vitest";
import { prettyJson } from "./text";
import {
  MAX_ROW_CHARS,
  PrettyRowPass,
  RawRowPass,
  RowIndexBuilder,
  buildRows,
  foldEnd,
  isContinuation,
  leadingRows,
  lineNumber,
  opensFold,
  rowLength,
  rowSpans,
  rowText,
  searchRows,
  type RowIndex,
  type RowMatch,
  type RowPass,
} from "./textRows";

/** The rows as drawn, a line break before every row that starts a line. */
function drawn(text: string, index: RowIndex): string {
  let out = "";
  for (let row = 0; row < index.count; row++) {
    if (row > 0 && !isContinuation(index, row)) out += "\n";
    out += rowText(text, index, row);
  }
  return out;
}

function used(index: RowIndex) {
  return {
    starts: Array.from(index.starts.subarray(0, index.count)),
    depths: Array.from(index.depths.subarray(0, index.layout === "pretty" ? index.count : 0)),
    continuations: Array.from(index.continuations.subarray(0, index.continuationCount)),
  };
}

/** Runs a pass in stretches of `chars` characters and `rows` rows at a time, as the worker does. */
function inStretches(pass: RowPass, chars: number, rows: number): RowPass {
  for (let limit = rows; !pass.advance(chars, limit); limit = pass.index.count + rows);
  return pass;
}

function parses(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

/** Everything a pretty index of valid JSON must agree on. */
function expectPrettyRows(text: string): void {
  const pass = new PrettyRowPass(text);
  pass.advance(Infinity);
  expect(pass.valid).toBe(true);
  const { index } = pass;
  expect(drawn(text, index)).toBe(prettyJson(text));
  let longest = 0;
  for (let row = 0; row < index.count; row++) {
    const line = rowText(text, index, row);
    longest = Math.max(longest, line.length);
    expect(
      rowSpans(text, index, row)
        .map((span) => span.text)
        .join(""),
    ).toBe(line);
  }
  expect(pass.longest).toBe(longest);
}

// JSON texts with blanks between all tokens, escapes of every kind, surrogate
// pairs and structural characters inside strings, and numbers as written.
const blank = fc.constantFrom("", "", "", " ", "\n", "\t", "\r\n  ");
const stringUnit = fc.oneof(
  fc.string({ unit: "grapheme", minLength: 1, maxLength: 1 }).filter((c) => c !== '"' && c !== "\\" && c >= " "),
  fc.constantFrom('\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u00e9", "\\uD83D\\uDE00", "\\u0000"),
  fc.constantFrom("😀", "{", "}", "[", "]", ",", ":", " ", "\u2028", "\ud800"),
);
const jsonString = fc.array(stringUnit, { maxLength: 8 }).map((units) => `"${units.join("")}"`);
const jsonNumber = fc.oneof(
  fc.integer().map(String),
  fc.double({ noNaN: true, noDefaultInfinity: true }).map((x) => JSON.stringify(x)),
  fc.constantFrom("12345678901234567890", "-0", "0.5e-10", "1E+2", "-12.75", "0e0"),
);
const { value: jsonValue } = fc.letrec<{ value: string; array: string; object: string }>((tie) => ({
  value: fc.oneof(
    { depthSize: "small" },
    jsonString,
    jsonNumber,
    fc.constantFrom("true", "false", "null"),
    tie("array"),
    tie("object"),
  ),
  array: fc
    .tuple(blank, fc.array(fc.tuple(blank, tie("value"), blank), { maxLength: 4 }))
    .map(([inside, items]) => (items.length === 0 ? `[${inside}]` : `[${items.map((p) => p.join("")).join(",")}]`)),
  object: fc
    .tuple(blank, fc.array(fc.tuple(blank, jsonString, blank, fc.constant(":"), blank, tie("value"), blank)))
    .map(([inside, members]) =>
      members.length === 0 ? `{${inside}}` : `{${members.map((m) => m.join("")).join(",")}}`,
    ),
}));
const jsonText = fc.tuple(blank, jsonValue, blank).map((parts) => parts.join(""));

const long = (n: number, unit = "x") => unit.repeat(n);

describe("pretty rows", () => {
  it.each([
    ["an object", '{"a":1,"b":[1,2,{}],"c":{"d":null}}'],
    ["empty containers with blanks inside", '{ "a" : [ ] , "b" : {\n} , "c": [[ ], { }] }'],
    ["a scalar", "  -1.5e3 "],
    ["a string with escapes", '"a\\"b\\\\c\\u00e9\\/\\n"'],
    ["big integers as written", '{"id":12345678901234567890,"f":1.0E+2}'],
    ["unicode and surrogate pairs", '{"😀":"é 😀 \\uD83D\\uDE00","k":["\u2028"]}'],
    ["structure inside strings", '["{a: [1, 2]}", "x\\\\", ",", ":", "\\"]"]'],
    ["blanks everywhere", '\r\n\t[\n\t"x" ,  true\r\n,\tnull ,{"k"\n:\n-0}  ]\n'],
    ["duplicate keys", '{"a":1,"a":2}'],
    ["a long string value", `{"key":"${long(3 * MAX_ROW_CHARS + 17, "é")}","n":1}`],
    ["a long key", `{"${long(2 * MAX_ROW_CHARS, "k")}":"v"}`],
    ["a long number", `[${long(2 * MAX_ROW_CHARS + 3, "7")}.5e10]`],
    ["surrogate pairs across the row limit", `["${long(MAX_ROW_CHARS, "😀")}"]`],
    ["escapes across the row limit", `["${long(MAX_ROW_CHARS, "\\u00e9\\\\")}"]`],
    ["deep nesting", `${"[".repeat(300)}{"a":${"[".repeat(50)}1${"]".repeat(50)}}${"]".repeat(300)}`],
  ])("lays out %s as prettyJson does", (_name, text) => {
    expectPrettyRows(text);
  });

  test("random JSON texts lay out as prettyJson does, in one go or in stretches", () => {
    fc.assert(
      fc.property(jsonText, fc.integer({ min: 1, max: 50 }), fc.integer({ min: 1, max: 5 }), (text, chars, rows) => {
        expectPrettyRows(text);
        const whole = new PrettyRowPass(text);
        whole.advance(Infinity);
        const stretched = inStretches(new PrettyRowPass(text), chars, rows);
        expect(stretched.valid).toBe(true);
        expect(used(stretched.index)).toEqual(used(whole.index));
        expect(stretched.longest).toBe(whole.longest);
      }),
      { numRuns: 400 },
    );
  });

  it("keeps long rows under the limit, never between the halves of a pair, and numbers their lines", () => {
    const text = `{"a":"${long(MAX_ROW_CHARS + 1, "😀")}","b":"${long(5000)}"}`;
    const { index } = buildRows(text, "pretty");
    const rows = Array.from({ length: index.count }, (_, row) => rowText(text, index, row));
    expect(Math.max(...rows.map((row) => row.length))).toBeLessThanOrEqual(MAX_ROW_CHARS + 1);
    expect(rows.every((row) => !/^[\udc00-\udfff]/.test(row))).toBe(true);
    const numbers = Array.from({ length: index.count }, (_, row) => lineNumber(index, row));
    expect(numbers[0]).toBe(1);
    expect(numbers.at(-1)).toBe(4);
    expect(rows.filter((_, row) => !isContinuation(index, row))[2].startsWith('  "b": "xxx')).toBe(true);
  });
});

describe("validity", () => {
  it.each([
    "",
    " ",
    "\uFEFF{}",
    "{",
    "}",
    "[1,]",
    '{"a":1,}',
    '{"a" 1}',
    "{'a':1}",
    "{a:1}",
    "[01]",
    "[1.]",
    "[.5]",
    "[+1]",
    "[-]",
    "[1e]",
    "[1e+]",
    "[0x10]",
    "[tru]",
    "[truee]",
    "[NaN]",
    "[Infinity]",
    '"a\tb"',
    '"a\nb"',
    '"\\x41"',
    '"\\u12G4"',
    '"\\u12"',
    '"unterminated',
    '"\\"',
    "[1 2]",
    "1 2",
    "{}{}",
    "[\u00a01]",
    "[\v1]",
    '{"a":1]',
    "[1}",
    "[[]",
  ])("%j is not JSON", (text) => {
    expect(parses(text)).toBe(false);
    const pass = new PrettyRowPass(text);
    expect(pass.advance(Infinity)).toBe(true);
    expect(pass.valid).toBe(false);
  });

  test("random edits of JSON texts: invalid exactly when JSON.parse throws", () => {
    const edit = fc.constantFrom("delete", "insert", "replace", "cut");
    const inserted = fc.constantFrom(...'"\\,:{}[]0-.ext \u0001\uFEFF\u00a0\v\n'.split(""));
    fc.assert(
      fc.property(jsonText, fc.nat(), edit, inserted, (text, at, kind, c) => {
        const p = text.length === 0 ? 0 : at % text.length;
        const changed =
          kind === "delete"
            ? text.slice(0, p) + text.slice(p + 1)
            : kind === "insert"
              ? text.slice(0, p) + c + text.slice(p)
              : kind === "replace"
                ? text.slice(0, p) + c + text.slice(p + 1)
                : text.slice(0, p);
        const pass = new PrettyRowPass(changed);
        pass.advance(Infinity);
        expect(pass.valid).toBe(parses(changed));
        if (pass.valid) expect(drawn(changed, pass.index)).toBe(prettyJson(changed));
      }),
      { numRuns: 1000 },
    );
  });

  it("falls back to the raw rows for text that is not JSON", () => {
    const { index, valid } = buildRows('{"a":\n1,}', "pretty");
    expect(valid).toBe(false);
    expect(index.layout).toBe("raw");
    expect(drawn('{"a":\n1,}', index)).toBe('{"a":\n1,}');
  });
});

describe("raw rows", () => {
  it.each([
    ["", [""]],
    ["one line", ["one line"]],
    ["a\nb\r\nc\rd", ["a", "b", "c", "d"]],
    ["ends in a break\n", ["ends in a break", ""]],
    ["\r\n\r\n", ["", "", ""]],
    ["\n\r", ["", "", ""]],
  ])("%j has the rows %j", (text, rows) => {
    const { index } = buildRows(text, "raw");
    expect(Array.from({ length: index.count }, (_, row) => rowText(text, index, row))).toEqual(rows);
    expect(lineNumber(index, index.count - 1)).toBe(rows.length);
  });

  test("random texts: the rows are the text's lines, long ones split, found alike in stretches", () => {
    const piece = fc.oneof(
      fc.string({ unit: "binary", maxLength: 12 }),
      fc.constantFrom("\n", "\r\n", "\r", long(MAX_ROW_CHARS - 1) + "😀", long(2 * MAX_ROW_CHARS + 5)),
    );
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 10 }), fc.integer({ min: 1, max: 3000 }), (pieces, chars) => {
        const text = pieces.join("");
        const whole = new RawRowPass(text);
        whole.advance(Infinity);
        expect(drawn(text, whole.index)).toBe(text.replace(/\r\n|\r/g, "\n"));
        for (let row = 0; row < whole.index.count; row++) {
          const line = rowText(text, whole.index, row);
          expect(line.length).toBeLessThanOrEqual(MAX_ROW_CHARS);
          expect(
            isContinuation(whole.index, row) &&
              /^[\udc00-\udfff]/.test(line) &&
              /[\ud800-\udbff]$/.test(rowText(text, whole.index, row - 1)),
          ).toBe(false);
        }
        expect(used(inStretches(new RawRowPass(text), chars, 2).index)).toEqual(used(whole.index));
      }),
    );
  });
});

it("colours keys, string values, numbers, literals and punctuation", () => {
  const text = '{"a": [1, true, "x", null, -2.5e3], "b":{}}';
  const { index } = buildRows(text, "pretty");
  const spans = Array.from({ length: index.count }, (_, row) =>
    rowSpans(text, index, row).map((span) => `${span.kind}:${span.text}`),
  );
  expect(spans).toEqual([
    ["punct:{"],
    ["plain:  ", 'key:"a"', "punct:: ", "punct:["],
    ["plain:    ", "number:1", "punct:,"],
    ["plain:    ", "literal:true", "punct:,"],
    ["plain:    ", 'string:"x"', "punct:,"],
    ["plain:    ", "literal:null", "punct:,"],
    ["plain:    ", "number:-2.5e3"],
    ["plain:  ", "punct:]", "punct:,"],
    ["plain:  ", 'key:"b"', "punct:: ", "punct:{", "punct:}"],
    ["punct:}"],
  ]);
  const longKey = `{"${long(MAX_ROW_CHARS + 10, "k")}":"${long(MAX_ROW_CHARS + 10, "v")}"}`;
  const split = buildRows(longKey, "pretty").index;
  const kinds = Array.from({ length: split.count }, (_, row) => rowSpans(longKey, split, row).map((s) => s.kind));
  expect(kinds).toEqual([["punct"], ["plain", "key"], ["key", "punct", "string"], ["string"], ["punct"]]);
  expect(rowSpans("a\tb", buildRows("a\tb", "raw").index, 0)).toEqual([{ kind: "plain", text: "a\tb" }]);
});

describe("search", () => {
  const pretty = '{"id":5,"name":"Ada","tags":["ID","x"],"nested":{"id":50}}';
  it.each<[string, string, "raw" | "pretty", [number, number, number][]]>([
    [
      "pretty rows as drawn",
      '"id": 5',
      "pretty",
      [
        [1, 2, 7],
        [8, 4, 7],
      ],
    ],
    [
      "ignoring case",
      "id",
      "pretty",
      [
        [1, 3, 2],
        [4, 5, 2],
        [8, 5, 2],
      ],
    ],
    ["the indent too", '    "x"', "pretty", [[5, 0, 7]]],
    ["nothing", "zzz", "pretty", []],
    [
      "raw rows",
      "a",
      "raw",
      [
        [0, 0, 1],
        [0, 2, 1],
        [1, 0, 1],
      ],
    ],
  ])("finds %s", (_name, query, layout, expected) => {
    const text = layout === "pretty" ? pretty : "aXa\nA";
    const { index } = buildRows(text, layout);
    const found: RowMatch[] = [];
    searchRows(text, index, query, 0, index.count, found);
    expect(found.map((m) => [m.row, m.column, m.length])).toEqual(expected);
  });

  it("stops at the limit and can go on from a row", () => {
    const text = JSON.stringify(Array.from({ length: 3000 }, () => "hit"));
    const { index } = buildRows(text, "pretty");
    const found: RowMatch[] = [];
    searchRows(text, index, "HIT", 0, 10, found);
    searchRows(text, index, "HIT", 10, index.count, found);
    expect(found.length).toBe(1000);
    expect(found[999]).toEqual({ row: 1000, column: 3, length: 3 });
  });
});

test("the first rows found from the start of a text alone are those of the whole text", () => {
  const text = fc.oneof(
    jsonText,
    fc.string({ unit: "binary", maxLength: 80 }).map((s) => s.replace(/x/g, "\r\n")),
  );
  fc.assert(
    fc.property(text, fc.integer({ min: 1, max: 60 }), fc.integer({ min: 1, max: 8 }), (text, chars, rows) => {
      for (const layout of ["pretty", "raw"] as const) {
        const leading = leadingRows(text, layout, rows, chars);
        if (leading === null) continue;
        const whole = buildRows(text, layout).index;
        // Pretty rows of a text that turns out not to be JSON are shown until the worker finds out.
        if (layout === "pretty" && text.length > chars && !parses(text)) continue;
        expect(leading.index.layout).toBe(whole.layout);
        for (let row = 0; row < leading.index.count - 1; row++) {
          expect(rowText(text, leading.index, row)).toBe(rowText(text, whole, row));
          expect(isContinuation(leading.index, row)).toBe(isContinuation(whole, row));
        }
      }
    }),
  );
  // A string running past the cut settles nothing.
  expect(leadingRows(`["${long(100)}"]`, "pretty", 10, 50)).toBeNull();
});

it("hands rows over in pieces that add up to the whole", () => {
  const text = `[${Array.from({ length: 500 }, (_, i) => `"${long(i * 7)}"`).join(",")}]`;
  const pass = new PrettyRowPass(text);
  const copy = new RowIndexBuilder("pretty");
  let rows = 0;
  let continuations = 0;
  while (!pass.advance(20_000)) {
    copy.append(pass.index.piece(rows, continuations));
    rows = pass.index.count;
    continuations = pass.index.continuationCount;
  }
  copy.append(pass.index.piece(rows, continuations));
  expect(used(copy)).toEqual(used(pass.index));
  expect(copy.continuationCount).toBeGreaterThan(0);
});

describe("folds", () => {
  const foldsOf = (text: string) => {
    const { index } = buildRows(text, "pretty");
    const folds: string[] = [];
    for (let row = 0; row < index.count; row++)
      if (opensFold(text, index, row))
        folds.push(`${rowText(text, index, row)} → ${rowText(text, index, foldEnd(index, row))}`);
    return folds;
  };

  it.each([
    [
      "nested containers, empty ones not",
      '{"a":[1,2],"b":{},"c":{"d":"x"},"e":[]}',
      ["{ → }", '  "a": [ →   ],', '  "c": { →   },'],
    ],
    ["brackets inside strings", '["{", "[", {"k":"}"}]', ["[ → ]", "  { →   }"]],
    ["a scalar", "1", []],
  ])("%s", (_name, text, expected) => {
    expect(foldsOf(text)).toEqual(expected);
  });

  it("walks past the continuation rows of a long string to the closing row", () => {
    const text = JSON.stringify([["z".repeat(3 * MAX_ROW_CHARS)], 1]);
    const { index } = buildRows(text, "pretty");
    expect(index.continuationCount).toBeGreaterThan(1);
    expect(opensFold(text, index, 1)).toBe(true);
    expect(rowText(text, index, foldEnd(index, 1))).toBe("  ],");
    // A row the string runs on from does not open anything, whatever it ends with.
    const braces = JSON.stringify(["{".repeat(3 * MAX_ROW_CHARS)]);
    const rows = buildRows(braces, "pretty").index;
    expect(Array.from({ length: rows.count }, (_, row) => opensFold(braces, rows, row))).toEqual(
      Array.from({ length: rows.count }, (_, row) => row === 0),
    );
  });

  it("knows every row's drawn length", () => {
    const json = JSON.stringify({ a: ["x".repeat(2 * MAX_ROW_CHARS + 5), { b: null }], c: -1.5e3 });
    for (const [text, layout] of [
      [json, "pretty"],
      [`one\r\ntwo\n\n${"y".repeat(MAX_ROW_CHARS + 1)}\rend`, "raw"],
    ] as const) {
      const { index } = buildRows(text, layout);
      for (let row = 0; row < index.count; row++)
        expect(rowLength(text, index, row)).toBe(rowText(text, index, row).length);
    }
  });
});
