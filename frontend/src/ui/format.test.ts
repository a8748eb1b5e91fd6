import { describe, expect, it } from "vitest";
import { formatClockTime, formatDuration, formatRelativeTime, formatSize, prettyJson, utf8Length } from "./format";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [52_428_800, "50.0 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0 ms"],
    [12.4, "12 ms"],
    [999, "999 ms"],
    [1000, "1.00 s"],
    [1234, "1.23 s"],
    [61_500, "61.50 s"],
  ])("%d ms read %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("formatRelativeTime", () => {
  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  const s = 1000;
  const min = 60 * s;
  const h = 60 * min;
  it.each([
    [0, "just now"],
    [-5 * s, "just now"], // a clock running ahead never reads as the future
    [44 * s, "just now"],
    [44.6 * s, "1 min ago"],
    [45 * s, "1 min ago"],
    [89 * s, "1 min ago"],
    [90 * s, "2 min ago"],
    [59 * min, "59 min ago"],
    [59 * min + 30 * s, "1 hour ago"],
    [90 * min, "2 hours ago"],
    [23 * h, "23 hours ago"],
    [23 * h + 30 * min, "1 day ago"],
    [36 * h, "2 days ago"],
    [10 * 24 * h, "10 days ago"],
  ])("%i ms ago reads %s", (ago, text) => {
    expect(formatRelativeTime(now - ago, now)).toBe(text);
  });
});

describe("formatClockTime", () => {
  it("writes hours and minutes with two digits each", () => {
    const at = new Date(2026, 0, 10, 7, 5).getTime();
    const text = formatClockTime(at);
    expect(text).toMatch(/\b0?7\D05\b/);
    expect(text).toBe(new Date(at).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }));
  });
});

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
    ['{"a":1,"b":[1,2,{}],"c":{"d":null}}', '{\n  "a": 1,\n  "b": [\n    1,\n    2,\n    {}\n  ],\n  "c": {\n    "d": null\n  }\n}'],
    ['[\n\t"x" ,  true\r\n]', '[\n  "x",\n  true\n]'],
    // numbers beyond double precision and escapes keep their exact text
    ['{"id":12345678901234567890}', '{\n  "id": 12345678901234567890\n}'],
    ['{"s":"a\\"b\\\\","t":"\\u00e9 {x: [1,2]}"}', '{\n  "s": "a\\"b\\\\",\n  "t": "\\u00e9 {x: [1,2]}"\n}'],
  ])("%j gives %j", (text, pretty) => {
    expect(prettyJson(text)).toBe(pretty);
  });

  it.each([
    ["a small document", { name: "Vantory", tags: ["a", "b"], nested: { list: [{ x: 1 }, [], {}], ok: false }, n: 3.25 }],
    // larger than the output buffer's first size and its conversion slices, with pairs of surrogates throughout
    ["a large document", Array.from({ length: 3000 }, (_, i) => ({ id: i, text: `😀 ${"é".repeat(i % 7)} "q"`, deep: [[{ i }]] }))],
  ])("agrees with JSON.stringify on %s", (_name, value) => {
    expect(prettyJson(JSON.stringify(value))).toBe(JSON.stringify(value, null, 2));
  });
});
