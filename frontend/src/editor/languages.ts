// Which Monaco languages the UI ships and how callers' language names map onto
// them. Only these contributions are bundled, so anything else falls back to
// plain text instead of asking Monaco for a language it does not know.

/** Languages with highlighting in the bundle (the editor's own ids). */
export const EDITOR_LANGUAGES = [
  "plaintext",
  "json",
  "javascript",
  "typescript",
  "html",
  "xml",
  "css",
  // The code snippet targets.
  "shell",
  "powershell",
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
  "perl",
  "objective-c",
  "r",
  "elixir",
  "clojure",
] as const;

export type EditorLanguage = (typeof EDITOR_LANGUAGES)[number];

const KNOWN = new Set<string>(EDITOR_LANGUAGES);

// Common alternative names, so a caller passing a file extension or a
// colloquial name still gets highlighting.
const ALIASES: Record<string, EditorLanguage> = {
  text: "plaintext",
  txt: "plaintext",
  plain: "plaintext",
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  ts: "typescript",
  htm: "html",
  svg: "xml",
  sh: "shell",
  bash: "shell",
  zsh: "shell",
  ps1: "powershell",
  py: "python",
  golang: "go",
  cs: "csharp",
  "c#": "csharp",
  c: "cpp",
  "c++": "cpp",
  kt: "kotlin",
  rb: "ruby",
  rs: "rust",
};

/** The editor language for a caller's language name; unknown names give "plaintext". */
export function editorLanguage(language: string | undefined): EditorLanguage {
  const name = (language ?? "").trim().toLowerCase();
  if (KNOWN.has(name)) return name as EditorLanguage;
  return Object.hasOwn(ALIASES, name) ? ALIASES[name] : "plaintext";
}

/** The background worker that serves a language label. */
export type WorkerKind = "json" | "css" | "html" | "typescript" | "editor";

/** Picks the worker for the label Monaco asks with; every other label gets the generic one. */
export function workerKind(label: string): WorkerKind {
  switch (label) {
    case "json":
      return "json";
    case "css":
    case "scss":
    case "less":
      return "css";
    case "html":
    case "handlebars":
    case "razor":
      return "html";
    case "typescript":
    case "javascript":
      return "typescript";
    default:
      return "editor";
  }
}
