// String literals for every snippet language. Each function returns the text
// wrapped in its quotes so that the target language reads back exactly the
// original characters, whatever a header, URL or body holds.

/** A POSIX shell word: single quotes, an inner ' written as '\'' (close, escaped quote, reopen). */
export function shellQuote(text: string): string {
  return `'${text.replace(/'/g, "'\\''")}'`;
}

export interface DoubleQuoteOptions {
  /** Escape "$" (Dart, Kotlin: string templates). */
  dollar?: boolean;
  /** Escape "#" (Ruby: #{} interpolation). */
  hash?: boolean;
  /** Control characters as \u{1} (Swift, Rust). */
  brace?: boolean;
  /** Control characters as \x01 (C). */
  hex?: boolean;
}

const HEX_DIGIT = /[0-9a-fA-F]/;

/**
 * A double-quoted literal in the C family's escape syntax. Characters below
 * U+0020 other than \n, \r and \t become \u00XX, \u{X} (brace) or \xXX (hex).
 *
 * C reads a hex escape greedily, so "\x01" followed by "a" would be the one
 * character 0x1a; in that case the literal is closed and reopened ("\x01" "a"),
 * which C concatenates back into the intended text.
 */
export function quoteDouble(text: string, options: DoubleQuoteOptions = {}): string {
  let out = '"';
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    const code = ch.charCodeAt(0);
    switch (ch) {
      case '"':
        out += '\\"';
        continue;
      case "\\":
        out += "\\\\";
        continue;
      case "\n":
        out += "\\n";
        continue;
      case "\r":
        out += "\\r";
        continue;
      case "\t":
        out += "\\t";
        continue;
      case "$":
        out += options.dollar ? "\\$" : "$";
        continue;
      case "#":
        out += options.hash ? "\\#" : "#";
        continue;
      default:
        break;
    }
    if (code >= 0x20) {
      out += ch;
    } else if (options.brace) {
      out += `\\u{${code.toString(16)}}`;
    } else if (options.hex) {
      out += `\\x${code.toString(16).padStart(2, "0")}`;
      if (i + 1 < text.length && HEX_DIGIT.test(text[i + 1])) out += '" "';
    } else {
      out += `\\u${code.toString(16).padStart(4, "0")}`;
    }
  }
  return out + '"';
}

export interface SingleQuoteOptions {
  /** Escape "$" and write line feed, carriage return and tab as \n, \r, \t (Dart). */
  dollar?: boolean;
}

/** A single-quoted literal: backslash and ' escaped with a backslash (PHP, Dart). */
export function quoteSingle(text: string, options: SingleQuoteOptions = {}): string {
  let out = "'";
  for (const ch of text) {
    if (ch === "\\") out += "\\\\";
    else if (ch === "'") out += "\\'";
    else if (options.dollar && ch === "$") out += "\\$";
    else if (options.dollar && ch === "\n") out += "\\n";
    else if (options.dollar && ch === "\r") out += "\\r";
    else if (options.dollar && ch === "\t") out += "\\t";
    else out += ch;
  }
  return out + "'";
}

// PowerShell treats the typographic single quotes like the ASCII one, so each
// must be doubled too, or a pasted ’ would end the string early.
const POWERSHELL_QUOTES = /['\u2018\u2019\u201A\u201B]/g;

/** A PowerShell single-quoted string: every quote character doubled. */
export function powershellQuote(text: string): string {
  return `'${text.replace(POWERSHELL_QUOTES, (quote) => quote + quote)}'`;
}

/** A JSON string literal, which JavaScript reads back unchanged. */
export function jsonString(text: string): string {
  return JSON.stringify(text);
}
