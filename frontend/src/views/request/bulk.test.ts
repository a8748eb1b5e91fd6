import { describe, expect, it } from "vitest";
import type { KeyValueRow } from "../../request/model";
import { bulkToRows, rowsToBulk } from "./bulk";

const row = (id: string, key: string, value = "", enabled = true, description = ""): KeyValueRow => ({
  id,
  key,
  value,
  description,
  enabled,
});

/** Ids "new1", "new2", … in the order they are asked for. */
function counter() {
  let n = 0;
  return () => `new${++n}`;
}

describe("rowsToBulk", () => {
  it.each<[string, KeyValueRow[], string]>([
    ["no rows", [], ""],
    [
      "enabled and disabled rows, descriptions left out",
      [row("a", "Accept", "*/*", true, "d"), row("b", "X-Debug", "1", false)],
      "Accept:*/*\n//X-Debug:1",
    ],
    ["empty key and value", [row("a", "", "")], ":"],
    ["value with colons", [row("a", "a", "b:c")], "a:b:c"],
  ])("%s", (_name, rows, text) => {
    expect(rowsToBulk(rows)).toBe(text);
  });
});

describe("bulkToRows", () => {
  const current = [row("kv_accept", "Accept", "text/html", true, "what we take"), row("kv_gone", "Gone", "x")];

  it.each<[string, string, Omit<KeyValueRow, "description">[]]>([
    [
      "enabled, disabled and blank lines",
      "Accept: application/json\n//X-Debug:1\n   \n",
      [
        { id: "kv_accept", key: "Accept", value: "application/json", enabled: true },
        { id: "new1", key: "X-Debug", value: "1", enabled: false },
      ],
    ],
    ["no colon: the whole line is the key", "token=abc", [{ id: "new1", key: "token=abc", value: "", enabled: true }]],
    ["only the first colon splits", "a:b:c", [{ id: "new1", key: "a", value: "b:c", enabled: true }]],
    [
      "indented // disables; key and value trimmed",
      "   //  X-A :  v  ",
      [{ id: "new1", key: "X-A", value: "v", enabled: false }],
    ],
    [
      "// inside a line does not disable",
      "url: http://x",
      [{ id: "new1", key: "url", value: "http://x", enabled: true }],
    ],
    [
      "CRLF line breaks",
      "a:1\r\nb:2",
      [
        { id: "new1", key: "a", value: "1", enabled: true },
        { id: "new2", key: "b", value: "2", enabled: true },
      ],
    ],
    ["a line of only //", "//", [{ id: "new1", key: "", value: "", enabled: false }]],
    ["empty text removes every row", "", []],
    [
      "a repeated key takes the one current row once",
      "Accept:a\nAccept:b",
      [
        { id: "kv_accept", key: "Accept", value: "a", enabled: true },
        { id: "new1", key: "Accept", value: "b", enabled: true },
      ],
    ],
    [
      "order follows the text",
      "Gone:y\nAccept:z",
      [
        { id: "kv_gone", key: "Gone", value: "y", enabled: true },
        { id: "kv_accept", key: "Accept", value: "z", enabled: true },
      ],
    ],
  ])("%s", (_name, text, expected) => {
    const rows = bulkToRows(text, current, counter());
    expect(rows.map(({ description: _d, ...rest }) => rest)).toEqual(expected);
  });

  it("keeps the description of the row whose id it lends, and gives new rows none", () => {
    const rows = bulkToRows("Accept:a\nNew:b", current, counter());
    expect(rows.map((r) => r.description)).toEqual(["what we take", ""]);
  });

  it("gives new rows kv ids by default", () => {
    expect(bulkToRows("x:1", [])[0].id).toMatch(/^kv_/);
  });

  it("round-trips rows through the text, keeping ids", () => {
    const rows = [row("1", "a", "b:c"), row("2", "d", "", false)];
    expect(bulkToRows(rowsToBulk(rows), rows, counter())).toEqual(rows);
  });
});
