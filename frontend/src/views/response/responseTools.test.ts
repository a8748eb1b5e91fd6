import { describe, expect, it } from "vitest";
import { applyJsonPath } from "./jsonPath";
import { findMatches, markSegments, matchCountLabel, stepMatch } from "./search";

describe("JSONPath filter", () => {
  const body = JSON.stringify({
    users: [
      { id: 1, name: "Ann", age: 31 },
      { id: 2, name: "Bob", age: 17 },
    ],
    total: 2,
  });
  it.each<[string, string, unknown[]]>([
    ["a member", "$.total", [2]],
    ["every element's member", "$.users[*].name", ["Ann", "Bob"]],
    ["deep scan", "$..id", [1, 2]],
    ["an index", "$.users[1].name", ["Bob"]],
    ["a filter expression", "$.users[?(@.age > 18)].name", ["Ann"]],
    ["nothing found", "$.missing", []],
  ])("%s", (_name, path, values) => {
    const result = applyJsonPath(body, path);
    expect(result.ok && JSON.parse(result.text)).toEqual(values);
    expect(result.ok && result.count).toBe(values.length);
  });

  it("runs no code from a filter", () => {
    const result = applyJsonPath(body, "$.users[?(@.constructor.constructor('return globalThis')())]");
    expect(result.ok ? result.count : 0).toBe(0);
  });

  it("parses a body once, and no path changes what the next one finds", () => {
    for (const path of ["$.users[?(@.age = 99)]", "$.users[?(@.name = 'X')]", "$..age"]) applyJsonPath(body, path);
    const result = applyJsonPath(body, "$.users[*]");
    expect(result.ok && JSON.parse(result.text)).toEqual(JSON.parse(body).users);
  });

  it("tells a body that is not JSON", () => {
    expect(applyJsonPath("<a/>", "$")).toEqual({ ok: false, error: "The body is not valid JSON." });
  });
});

describe("search in a body", () => {
  it("finds every occurrence ignoring case, without overlaps", () => {
    expect(findMatches("Abab aBA", "ab")).toEqual([
      { start: 0, end: 2 },
      { start: 2, end: 4 },
      { start: 5, end: 7 },
    ]);
    expect(findMatches("aaa", "aa")).toEqual([{ start: 0, end: 2 }]);
    expect(findMatches("x", "")).toEqual([]);
    expect(findMatches("a".repeat(10), "a", 3)).toHaveLength(3);
  });

  it("cuts the text into pieces for marks", () => {
    const text = "one two one";
    expect(markSegments(text, findMatches(text, "one"))).toEqual([
      { text: "one", match: 0 },
      { text: " two ", match: null },
      { text: "one", match: 1 },
    ]);
  });

  it("counts and steps around", () => {
    expect(matchCountLabel(0, 0)).toBe("No results");
    expect(matchCountLabel(2, 12)).toBe("3 of 12");
    expect(matchCountLabel(0, 1000)).toBe("1 of 1000+");
    expect(stepMatch(2, 3, 1)).toBe(0);
    expect(stepMatch(0, 3, -1)).toBe(2);
  });
});
