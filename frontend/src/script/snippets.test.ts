import { describe, expect, it } from "vitest";
import { PRE_REQUEST_SNIPPETS, TEST_SNIPPETS, insertSnippet, snippetsFor } from "./snippets";

describe("insertSnippet", () => {
  it.each([
    ["an empty script", "", "a();", "a();\n"],
    ["a blank script", "  \n\t", "a();", "a();\n"],
    ["a script", "one();", "a();", "one();\n\na();\n"],
    ["a script with trailing white space", "one();\n\n  \n", "a();", "one();\n\na();\n"],
    ["a script with leading white space", "\n  one();", "a();", "\n  one();\n\na();\n"],
  ])("appends to %s", (_, script, code, expected) => {
    expect(insertSnippet(script, code)).toBe(expected);
  });
});

describe("snippet lists", () => {
  it("offers each phase its own list", () => {
    expect(snippetsFor("pre-request")).toBe(PRE_REQUEST_SNIPPETS);
    expect(snippetsFor("tests")).toBe(TEST_SNIPPETS);
    expect(PRE_REQUEST_SNIPPETS.map((s) => s.label)).toEqual([
      "Set an environment variable",
      "Set a request variable",
      "Add a timestamp header",
      "Generate a random id",
      "Log the request URL",
    ]);
    expect(TEST_SNIPPETS.map((s) => s.label)).toEqual([
      "Status code is 200",
      "Response time is below 500ms",
      "Check a JSON value",
      "Body contains string",
      "Content-Type header is present",
      "Save a token from the response",
    ]);
  });

  it.each([
    [PRE_REQUEST_SNIPPETS[2], 'pm.request.headers.upsert({ key: "X-Timestamp", value: Date.now().toString() });'],
    [TEST_SNIPPETS[0], 'pm.test("Status code is 200", () => {\n  pm.response.to.have.status(200);\n});'],
    [
      TEST_SNIPPETS[2],
      'pm.test("Check a JSON value", () => {\n  const json = pm.response.json();\n  pm.expect(json.id).to.eql(1);\n});',
    ],
    [TEST_SNIPPETS[5], 'const json = pm.response.json();\npm.environment.set("token", json.token);'],
  ])("$label inserts its code", (snippet, code) => {
    expect(snippet.code).toBe(code);
  });
});
