import { describe, expect, test } from "vitest";
import type { RequestDraft } from "../request/model";
import { SNIPPET_TARGETS, generateSnippet, type SnippetOptions } from "./targets";
import { layout } from "./style";
import { formDraft, jsonPostDraft } from "./testRequests";

// The raw HTTP message is the request itself: nothing in it is indented, and
// it has no redirects or time limit to write.
const PROGRAMS = SNIPPET_TARGETS.filter((t) => t.id !== "http").map((t) => t.id);
const DRAFTS: [string, () => RequestDraft][] = [
  ["json-post", jsonPostDraft],
  ["form", formDraft],
];

const code = (id: string, draft: RequestDraft, options: SnippetOptions = {}) => {
  const result = generateSnippet(id, draft, options);
  expect(result.error).toBeNull();
  return result.code;
};

/** Leading white space of every indented line that is code, not the data of a multi-line literal. */
function indentations(text: string): string[] {
  // Literal data the targets write across lines: PowerShell here-strings, Perl and Swift strings of a multipart body.
  const withoutData = text.replace(/@'\n[\s\S]*?\n'@/g, "").replace(/------VantoryFormBoundary[\s\S]*?--\r?\n/g, "");
  return withoutData
    .split("\n")
    .map((line) => /^[ \t]+/.exec(line)?.[0])
    .filter((lead): lead is string => lead !== undefined);
}

describe.each(DRAFTS)("%s", (_name, draft) => {
  test.each(PROGRAMS)("%s: indentation is whole units of the chosen one", (id) => {
    for (const [choice, unit] of [
      ["2", "  "],
      ["4", "    "],
      ["tab", "\t"],
    ]) {
      for (const lead of indentations(code(id, draft(), { indent: choice }))) {
        expect(lead.split(unit).join(""), `${id} with ${choice}: ${JSON.stringify(lead)}`).toBe("");
      }
    }
  });

  test.each(PROGRAMS)("%s: redirects and the time limit change the code", (id) => {
    const plain = code(id, draft());
    expect(code(id, draft(), { followRedirects: false }), "follow redirects off").not.toBe(plain);
    const limited = code(id, draft(), { timeoutMs: 1500 });
    expect(limited, "time limit").not.toBe(plain);
    // In milliseconds, in seconds, or in whole seconds rounded up where fractions are not taken.
    expect(limited, "time limit").toMatch(/\b1500(?:L|\b)|\b1\.5\b|-TimeoutSec 2\b/);
    expect(code(id, draft(), { timeoutMs: null }), "no time limit").toBe(plain);
  });
});

test("every program with an indented line changes with the indentation unit", () => {
  const unchanged = PROGRAMS.filter(
    (id) => code(id, formDraft(), { indent: "tab" }) === code(id, formDraft(), { indent: "2" }),
  );
  // Top-level statements only, for this request.
  expect(unchanged).toEqual(["csharp-httpclient", "csharp-restsharp", "swift", "perl-lwp"]);
  for (const id of unchanged) expect(indentations(code(id, formDraft())), id).toEqual([]);
});

test("the raw message is the same whatever the options", () => {
  const plain = code("http", jsonPostDraft());
  expect(code("http", jsonPostDraft(), { indent: "tab", followRedirects: false, timeoutMs: 5 })).toBe(plain);
});

test("a JSON body in a literal follows the unit, its strings untouched", () => {
  const fetch = code("js-fetch", jsonPostDraft(), { indent: "tab" });
  expect(fetch).toContain('\tbody: `{\n\t"name": "Widget",\n\t"tags": [\n\t\t"a",');
  const python = code("python-requests", jsonPostDraft(), { indent: "2" });
  expect(python).toContain('payload = {\n  "name": "Widget",\n  "tags": [\n    "a",');
});

test("a body's own lines are never re-indented", () => {
  const draft = { ...jsonPostDraft(), body: { ...jsonPostDraft().body, type: "raw" as const, raw: "  two\n    four" } };
  for (const id of ["powershell", "go", "perl-lwp"]) {
    expect(code(id, draft, { indent: "tab" }), id).toMatch(/ {2}two(\\n|\n) {4}four/);
  }
});

test("settings that make no sense give the defaults", () => {
  const plain = code("curl", jsonPostDraft());
  expect(code("curl", jsonPostDraft(), { timeoutMs: 0 })).toBe(plain);
  expect(code("curl", jsonPostDraft(), { timeoutMs: Number.NaN })).toBe(plain);
  expect(code("python-requests", jsonPostDraft(), { indent: "seven" })).toBe(
    code("python-requests", jsonPostDraft(), { indent: "2" }),
  );
});

test("layout re-indents the start of each item only", () => {
  const style = { indent: "\t", followRedirects: true, timeoutMs: null };
  expect(layout(["a", "    b", "        c", "  d", "    x\n    y"], style, "    ")).toBe(
    "a\n\tb\n\t\tc\n  d\n\tx\n    y",
  );
});
