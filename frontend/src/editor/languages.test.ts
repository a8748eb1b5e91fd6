import { describe, expect, it } from "vitest";
import { EDITOR_LANGUAGES, editorLanguage, workerKind } from "./languages";

describe("editorLanguage", () => {
  it("keeps every bundled language", () => {
    for (const language of EDITOR_LANGUAGES) expect(editorLanguage(language)).toBe(language);
  });

  it.each([
    ["JSON", "json"],
    [" javascript ", "javascript"],
    ["js", "javascript"],
    ["bash", "shell"],
    ["c", "cpp"],
    ["C#", "csharp"],
    ["text", "plaintext"],
    ["", "plaintext"],
    [undefined, "plaintext"],
    ["brainfuck", "plaintext"],
    ["__proto__", "plaintext"],
  ])("%s maps to %s", (input, expected) => {
    expect(editorLanguage(input)).toBe(expected);
  });

  it("covers every snippet target's language", () => {
    const snippetLanguages = [
      "shell",
      "plaintext",
      "powershell",
      "javascript",
      "python",
      "go",
      "php",
      "csharp",
      "cpp",
      "dart",
      "java",
      "kotlin",
      "swift",
      "ruby",
      "rust",
    ];
    for (const language of snippetLanguages) expect(EDITOR_LANGUAGES).toContain(language);
  });
});

describe("workerKind", () => {
  it.each([
    ["json", "json"],
    ["css", "css"],
    ["scss", "css"],
    ["less", "css"],
    ["html", "html"],
    ["handlebars", "html"],
    ["razor", "html"],
    ["typescript", "typescript"],
    ["javascript", "typescript"],
    ["editorWorkerService", "editor"],
    ["xml", "editor"],
    ["", "editor"],
  ])("label %s gets the %s worker", (label, kind) => {
    expect(workerKind(label)).toBe(kind);
  });
});
