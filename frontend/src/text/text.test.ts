import { describe, expect, it } from "vitest";
import { prettyJson, utf8Length } from "./text";

describe("utf8Length", () => {
  it.each([
    ["", 0],
    ["hello", 5],
    ["é", 2],
    ["€", 3],
    ["😀", 4],
    ["a😀b", 6],
    ["\ud800", 3], // lone surrogate: written as U+FFFD
    ["\udc00x", 4],
  ])("%j is %i bytes", (text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
    expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
  });
});

describe("prettyJson", () => {
  it.each([
    ["not json", undefined],
    ["", undefined],
    ["{", undefined],
    ["{'a':1}", undefined],
    ["42", "42"],
    ["  -1.5e3 ", "-1.5e3"],
    ['"text"', '"text"'],
    ["null", "null"],
    ["{}", "{}"],
    ["[ ]", "[]"],
    [
      '{"a":1,"b":[1,2,{}],"c":{"d":null}}',
      '{\n  "a": 1,\n  "b": [\n    1,\n    2,\n    {}\n  ],\n  "c": {\n    "d": null\n  }\n}',
    ],
    ['[\n\t"x" ,  true\r\n]', '[\n  "x",\n  true\n]'],
    // numbers beyond double precision and escapes keep their exact text
    ['{"id":12345678901234567890}', '{\n  "id": 12345678901234567890\n}'],
    ['{"s":"a\\"b\\\\","t":"\\u00e9 {x: [1,2]}"}', '{\n  "s": "a\\"b\\\\",\n  "t": "\\u00e9 {x: [1,2]}"\n}'],
  ])("%j gives %j", (text, pretty) => {
    expect(prettyJson(text)).toBe(pretty);
  });

  it.each([
    [
      "a small document",
      { name: "Vantory", tags: ["a", "b"], nested: { list: [{ x: 1 }, [], {}], ok: false }, n: 3.25 },
    ],
    // larger than the output buffer's first size and its conversion slices, with pairs of surrogates throughout
    [
      "a large document",
      Array.from({ length: 3000 }, (_, i) => ({ id: i, text: `😀 ${"é".repeat(i % 7)} "q"`, deep: [[{ i }]] })),
    ],
  ])("agrees with JSON.stringify on %s", (_name, value) => {
    expect(prettyJson(JSON.stringify(value))).toBe(JSON.stringify(value, null, 2));
  });
});
