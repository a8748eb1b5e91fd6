import { describe, expect, it } from "vitest";
import {
  applyCompletion,
  completeNames,
  completionContext,
  splitReferences,
  variablesByName,
  type ScopedVariable,
} from "./variableRefs";

const env = (key: string, value: string): ScopedVariable => ({ key, value, scope: "Environment: Dev" });
const vars = [env("baseUrl", "https://api.test"), env("token", "t0k"), env("userId", "7"), env("apiToken", "x")];
const byName = variablesByName(vars);

describe("splitReferences", () => {
  it.each([
    ["no reference", "https://a.test/x", [["text", "https://a.test/x", 0]]],
    [
      "resolved and unresolved",
      "{{baseUrl}}/u/{{ missing }}?t={{token}}",
      [
        ["ref", "{{baseUrl}}", 0, "baseUrl", true],
        ["text", "/u/", 11],
        ["ref", "{{ missing }}", 14, "missing", false],
        ["text", "?t=", 27],
        ["ref", "{{token}}", 30, "token", true],
      ],
    ],
    ["an unclosed reference is text", "x{{token", [["text", "x{{token", 0]]],
  ])("%s", (_name, text, want) => {
    const parts = splitReferences(text, byName).map((p) =>
      p.kind === "text" ? [p.kind, p.text, p.start] : [p.kind, p.text, p.start, p.name, p.variable !== null],
    );
    expect(parts).toEqual(want);
    expect(splitReferences(text, byName).map((p) => p.text).join("")).toBe(text);
  });
});

describe("completion", () => {
  it.each([
    ["after {{", "x/{{", 4, { start: 2, prefix: "" }],
    ["a partial name", "x/{{ tok", 8, { start: 2, prefix: "tok" }],
    ["after a closed reference", "{{a}}/", 6, null],
    ["no braces", "abc", 3, null],
  ])("context %s", (_name, text, caret, want) => {
    expect(completionContext(text, caret)).toEqual(want);
  });

  it("offers names that start with the prefix, then names that contain it", () => {
    expect(completeNames("tok", vars).map((v) => v.key)).toEqual(["token", "apiToken"]);
    expect(completeNames("", vars)).toHaveLength(4);
  });

  it.each([
    ["at the end", "x/{{to", 6, "x/{{token}}", 11],
    ["reusing a closing pair", "x/{{to}}/y", 6, "x/{{token}}/y", 11],
    ["in the middle", "{{ba/rest", 4, "{{baseUrl}}/rest", 11],
  ])("applies a completion %s", (_name, text, caret, wantText, wantCaret) => {
    const context = completionContext(text, caret)!;
    const name = text.includes("ba") ? "baseUrl" : "token";
    expect(applyCompletion(text, caret, context, name)).toEqual({ text: wantText, caret: wantCaret });
  });
});
