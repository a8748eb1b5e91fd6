// The {{name}} references of a text as the editors show them: where each one
// is, whether the variables in scope define it, and what typing "{{" completes.
// Pure; the same reference syntax as sending (prepare.ts).

import type { VariableSource } from "../scopes/resolve";

/** A variable as the editors see it: its value and the scope it comes from ("Environment: Staging"). */
export interface ScopedVariable {
  key: string;
  value: string;
  scope: string;
  secret?: boolean;
  /** Where setting its value writes; absent for variables the editors only show. */
  source?: VariableSource;
}

export type TextPart =
  | { kind: "text"; text: string; start: number }
  | { kind: "ref"; text: string; start: number; name: string; variable: ScopedVariable | null };

const REFERENCE = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;

/** The text cut into plain runs and references, each reference with its variable or null when unresolved. */
export function splitReferences(text: string, variables: ReadonlyMap<string, ScopedVariable>): TextPart[] {
  if (!text.includes("{{")) return [{ kind: "text", text, start: 0 }];
  const parts: TextPart[] = [];
  let last = 0;
  for (const match of text.matchAll(REFERENCE)) {
    const start = match.index;
    if (start > last) parts.push({ kind: "text", text: text.slice(last, start), start: last });
    const name = match[1];
    parts.push({ kind: "ref", text: match[0], start, name, variable: variables.get(name) ?? null });
    last = start + match[0].length;
  }
  if (last < text.length) parts.push({ kind: "text", text: text.slice(last), start: last });
  return parts;
}

/** Variables by name; a later entry (a narrower scope) wins. */
export function variablesByName(variables: readonly ScopedVariable[]): Map<string, ScopedVariable> {
  const map = new Map<string, ScopedVariable>();
  for (const variable of variables) if (variable.key.trim() !== "") map.set(variable.key, variable);
  return map;
}

/** What is being typed after an open "{{" before the caret, or null when the caret is not in one. */
export interface CompletionContext {
  /** Where the "{{" starts. */
  start: number;
  /** The partial name typed so far. */
  prefix: string;
}

export function completionContext(text: string, caret: number): CompletionContext | null {
  const before = text.slice(0, caret);
  const open = before.lastIndexOf("{{");
  if (open === -1) return null;
  const typed = before.slice(open + 2);
  if (!/^\s*[A-Za-z0-9_.-]*$/.test(typed)) return null;
  return { start: open, prefix: typed.trim() };
}

/** Names that start with the prefix first, then those that contain it; case-insensitive, at most `limit`. */
export function completeNames(prefix: string, variables: readonly ScopedVariable[], limit = 20): ScopedVariable[] {
  const wanted = prefix.toLowerCase();
  const unique = [...variablesByName(variables).values()];
  const starts = unique.filter((v) => v.key.toLowerCase().startsWith(wanted));
  const contains = unique.filter(
    (v) => !v.key.toLowerCase().startsWith(wanted) && v.key.toLowerCase().includes(wanted),
  );
  return [...starts, ...contains].slice(0, limit);
}

/**
 * The text with the reference being typed completed to `{{name}}`, and the
 * caret after it. A closing "}}" already right of the caret is reused.
 */
export function applyCompletion(
  text: string,
  caret: number,
  context: CompletionContext,
  name: string,
): { text: string; caret: number } {
  let end = caret;
  const after = text.slice(caret);
  const rest = /^[A-Za-z0-9_.-]*\s*\}\}/.exec(after);
  if (rest) end += rest[0].length;
  const inserted = `{{${name}}}`;
  return { text: text.slice(0, context.start) + inserted + text.slice(end), caret: context.start + inserted.length };
}
