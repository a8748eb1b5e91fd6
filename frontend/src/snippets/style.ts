// How the code is written and how it sends, the same for every target: the
// indentation unit, whether redirects are followed and a time limit.

/** The indentation choices offered to the user. */
export type IndentChoice = "2" | "4" | "tab";

export const INDENT_CHOICES: readonly { value: IndentChoice; label: string }[] = [
  { value: "2", label: "2 spaces" },
  { value: "4", label: "4 spaces" },
  { value: "tab", label: "Tab" },
];

export interface SnippetStyle {
  /** The indentation unit; null keeps each language's customary one. */
  indent: string | null;
  followRedirects: boolean;
  /** The whole exchange's time limit in milliseconds; null sets none (the library's own default holds). */
  timeoutMs: number | null;
}

export const DEFAULT_STYLE: SnippetStyle = { indent: null, followRedirects: true, timeoutMs: null };

/** The unit of an indentation choice; anything else (say, from older settings) gives two spaces. */
export function indentUnit(choice: string): string {
  return choice === "tab" ? "\t" : choice === "4" ? "    " : "  ";
}

/** A time limit from a setting: a positive whole number of milliseconds, anything else is none. */
export function timeLimit(ms: number | null | undefined): number | null {
  return typeof ms === "number" && Number.isFinite(ms) && ms >= 1 ? Math.round(ms) : null;
}

/** Milliseconds as seconds for the code: 1500 gives "1.5", 30000 gives "30". */
export function seconds(ms: number): string {
  return String(ms / 1000);
}

/** Whole seconds, rounded up and at least one, for APIs that take no fractions. */
export function wholeSeconds(ms: number): number {
  return Math.max(1, Math.ceil(ms / 1000));
}

/**
 * The lines joined, each line's leading run of `own` (the generator's unit)
 * written in the chosen unit. Only the start of each item is re-indented:
 * an item holding several lines is a literal whose later lines are data, or
 * a structure its writer already indented in the chosen unit.
 */
export function layout(lines: readonly string[], style: SnippetStyle, own: string): string {
  const unit = style.indent;
  if (unit === null || unit === own) return lines.join("\n");
  return lines
    .map((line) => {
      let depth = 0;
      while (line.startsWith(own, depth * own.length)) depth++;
      return depth === 0 ? line : unit.repeat(depth) + line.slice(depth * own.length);
    })
    .join("\n");
}

/** The unit a writer of a nested structure uses: the chosen one, or the generator's own. */
export function unitOf(style: SnippetStyle, own: string): string {
  return style.indent ?? own;
}
