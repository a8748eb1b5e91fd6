// Splits a pasted command line into words the way a POSIX shell would, without
// expanding anything: quotes, $'…' strings, backslashes and line continuations.

export class CurlSyntaxError extends Error {}

export const UNTERMINATED_SINGLE = "Unterminated single quote in cURL command";
export const UNTERMINATED_ANSI = "Unterminated $'\u2026' string in cURL command";
export const UNTERMINATED_DOUBLE = "Unterminated double quote in cURL command";

export function isShellSpace(ch: string): boolean {
  return /\s/.test(ch);
}

const SIMPLE_ESCAPES: Readonly<Record<string, string>> = {
  n: "\n",
  t: "\t",
  r: "\r",
  "\\": "\\",
  "'": "'",
  '"': '"',
  a: "\u0007",
  b: "\u0008",
  e: "\u001b",
  f: "\f",
  v: "\v",
  "0": "\0",
};

function codePointText(code: number): string {
  // \U can name values beyond Unicode; those become the replacement character.
  return code <= 0x10ffff ? String.fromCodePoint(code) : "\uFFFD";
}

/** Reads the body of a $'…' string starting after its opening quote; returns the text and the index after the closing quote. */
function readAnsiC(text: string, start: number): [string, number] {
  let out = "";
  let i = start;
  while (i < text.length) {
    const ch = text[i];
    if (ch === "'") return [out, i + 1];
    if (ch !== "\\") {
      out += ch;
      i += 1;
      continue;
    }
    if (i + 1 >= text.length) break;
    const next = text[i + 1];
    const simple = SIMPLE_ESCAPES[next];
    if (simple !== undefined) {
      out += simple;
      i += 2;
      continue;
    }
    const maxDigits = next === "x" ? 2 : next === "u" ? 4 : next === "U" ? 8 : 0;
    if (maxDigits > 0) {
      let j = i + 2;
      while (j < text.length && j < i + 2 + maxDigits && /[0-9a-fA-F]/.test(text[j])) j++;
      const digits = text.slice(i + 2, j);
      out += codePointText(digits === "" ? 0 : parseInt(digits, 16));
      i = j;
      continue;
    }
    // Unknown escape: both characters stay.
    out += ch + next;
    i += 2;
  }
  throw new CurlSyntaxError(UNTERMINATED_ANSI);
}

const DOUBLE_QUOTE_ESCAPABLE = new Set(['"', "\\", "$", "`", "\n"]);

/**
 * The words of a command line; throws CurlSyntaxError on an open quote. The
 * command ends at an unquoted ";", "|" or "&&", as in a shell: what follows
 * (another command, a pipe into jq) is not part of it.
 */
export function tokenizeCommand(input: string): string[] {
  const text = input.replace(/\\\r?\n/g, " ");
  const words: string[] = [];
  let word: string | null = null;
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (isShellSpace(ch)) {
      if (word !== null) words.push(word);
      word = null;
      i += 1;
      continue;
    }
    if (ch === ";" || ch === "|" || (ch === "&" && text[i + 1] === "&")) break;
    word ??= "";
    if (ch === "'") {
      const end = text.indexOf("'", i + 1);
      if (end === -1) throw new CurlSyntaxError(UNTERMINATED_SINGLE);
      word += text.slice(i + 1, end);
      i = end + 1;
    } else if (ch === "$" && text[i + 1] === "'") {
      const [part, next] = readAnsiC(text, i + 2);
      word += part;
      i = next;
    } else if (ch === '"') {
      let j = i + 1;
      let closed = false;
      while (j < text.length) {
        const c = text[j];
        if (c === '"') {
          closed = true;
          break;
        }
        if (c === "\\" && j + 1 < text.length && DOUBLE_QUOTE_ESCAPABLE.has(text[j + 1])) {
          word += text[j + 1];
          j += 2;
        } else {
          word += c;
          j += 1;
        }
      }
      if (!closed) throw new CurlSyntaxError(UNTERMINATED_DOUBLE);
      i = j + 1;
    } else if (ch === "\\") {
      if (i + 1 < text.length) {
        word += text[i + 1];
        i += 2;
      } else {
        word += "\\";
        i += 1;
      }
    } else {
      word += ch;
      i += 1;
    }
  }
  if (word !== null) words.push(word);
  return words;
}
