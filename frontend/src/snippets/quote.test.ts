import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { jsonString, powershellQuote, quoteDouble, quoteSingle, shellQuote, type DoubleQuoteOptions } from "./quote";

describe("shellQuote", () => {
  test.each([
    ["plain", "'plain'"],
    ["", "''"],
    ["it's", "'it'\\''s'"],
    ["$HOME `id` \\n", "'$HOME `id` \\n'"],
  ])("%j → %s", (text, quoted) => {
    expect(shellQuote(text)).toBe(quoted);
  });
});

describe("quoteDouble", () => {
  const cases: [string, DoubleQuoteOptions, string][] = [
    ['say "hi"\\', {}, String.raw`"say \"hi\"\\"`],
    ["a\nb\rc\td", {}, String.raw`"a\nb\rc\td"`],
    ["\u0001\u001f\u007f", {}, '"\\u0001\\u001f\u007f"'],
    ["\u0001", { brace: true }, String.raw`"\u{1}"`],
    ["\u001b", { brace: true }, String.raw`"\u{1b}"`],
    ["\u0001", { hex: true }, String.raw`"\x01"`],
    // C reads \x greedily: a following hex digit needs the literal split.
    ["\u0001a\u0002z", { hex: true }, String.raw`"\x01" "a\x02z"`],
    ["$x #{y}", {}, '"$x #{y}"'],
    ["$x", { dollar: true }, String.raw`"\$x"`],
    ["#{y}", { hash: true }, String.raw`"\#{y}"`],
    ["é ☃ 😀", {}, '"é ☃ 😀"'],
  ];
  test.each(cases)("%j with %j", (text, options, quoted) => {
    expect(quoteDouble(text, options)).toBe(quoted);
  });
});

describe("quoteSingle", () => {
  test.each<[string, boolean, string]>([
    ["it's \\ $x", false, String.raw`'it\'s \\ $x'`],
    ["a\nb", false, "'a\nb'"],
    ["it's $x\n\r\t", true, String.raw`'it\'s \$x\n\r\t'`],
  ])("%j (dollar %s)", (text, dollar, quoted) => {
    expect(quoteSingle(text, { dollar })).toBe(quoted);
  });
});

describe("powershellQuote", () => {
  test.each([
    ["it's", "'it''s'"],
    ["a\u2019b", "'a\u2019\u2019b'"],
    ["$env:HOME", "'$env:HOME'"],
  ])("%j → %s", (text, quoted) => {
    expect(powershellQuote(text)).toBe(quoted);
  });
});

test("jsonString", () => {
  expect(jsonString('a"b\n\u0001')).toBe('"a\\"b\\n\\u0001"');
});

test("quoteDouble without options writes a JSON string literal of the same text", () => {
  fc.assert(
    fc.property(fc.string({ unit: "binary" }), (text) => {
      expect(JSON.parse(quoteDouble(text))).toBe(text);
    }),
  );
});
