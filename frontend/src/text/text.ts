// Text helpers that know nothing of the UI: the UTF-8 size of a text without
// encoding it, and JSON re-indented from its own tokens. Used by sending,
// snippets, importers and the views alike.

import {
  BACKSLASH,
  CLOSE_BRACE,
  CLOSE_BRACKET,
  COLON,
  COMMA,
  OPEN_BRACE,
  OPEN_BRACKET,
  QUOTE,
  isJsonSpace,
} from "./charCodes";

/**
 * Bytes of the text's UTF-8 encoding, counted without encoding it (bodies can
 * be tens of megabytes). A lone surrogate counts as U+FFFD, as TextEncoder
 * would write it.
 */
export function utf8Length(text: string): number {
  let bytes = 0;
  const length = text.length;
  for (let i = 0; i < length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else {
        bytes += 3;
      }
    } else bytes += 3;
  }
  return bytes;
}

const INDENT = "  ";

/**
 * The text re-indented by two blanks when it is valid JSON, else undefined.
 *
 * Validity is decided by JSON.parse, but the output is written from the
 * original tokens rather than from the parsed value: JSON.stringify would
 * round large integers (ids beyond 2^53 are common in APIs), drop duplicate
 * keys and rewrite escapes, and a response viewer must show what was sent.
 */
export function prettyJson(text: string): string | undefined {
  try {
    JSON.parse(text);
  } catch {
    return undefined;
  }
  return reindent(text);
}

/**
 * Re-indents text already known to be valid JSON, copying every token
 * verbatim. Output goes into a growing UTF-16 buffer: concatenating millions
 * of small strings is several times slower for large bodies.
 */
function reindent(text: string): string {
  const n = text.length;
  let buf = new Uint16Array(Math.max(64, n + (n >> 1)));
  let len = 0;

  const reserve = (extra: number) => {
    if (len + extra <= buf.length) return;
    const next = new Uint16Array(Math.max(buf.length * 2, len + extra));
    next.set(buf.subarray(0, len));
    buf = next;
  };
  const copy = (from: number, to: number) => {
    reserve(to - from);
    for (let k = from; k < to; k++) buf[len++] = text.charCodeAt(k);
  };
  const newline = (depth: number) => {
    reserve(1 + INDENT.length * depth);
    buf[len++] = 0x0a;
    for (let k = INDENT.length * depth; k > 0; k--) buf[len++] = 0x20;
  };
  const put = (code: number) => {
    reserve(1);
    buf[len++] = code;
  };

  let depth = 0;
  let i = 0;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (isJsonSpace(c)) {
      i++;
    } else if (c === QUOTE) {
      let j = i + 1;
      for (;;) {
        j = text.indexOf('"', j);
        // an odd number of backslashes before the quote escapes it
        let k = j - 1;
        while (text.charCodeAt(k) === BACKSLASH) k--;
        if ((j - 1 - k) % 2 === 0) break;
        j++;
      }
      copy(i, j + 1);
      i = j + 1;
    } else if (c === OPEN_BRACE || c === OPEN_BRACKET) {
      const close = c === OPEN_BRACE ? CLOSE_BRACE : CLOSE_BRACKET;
      let next = i + 1;
      while (next < n && isJsonSpace(text.charCodeAt(next))) next++;
      put(c);
      if (text.charCodeAt(next) === close) {
        put(close);
        i = next + 1;
      } else {
        depth++;
        newline(depth);
        i = next;
      }
    } else if (c === CLOSE_BRACE || c === CLOSE_BRACKET) {
      depth--;
      newline(depth);
      put(c);
      i++;
    } else if (c === COMMA) {
      put(COMMA);
      newline(depth);
      i++;
    } else if (c === COLON) {
      put(COLON);
      put(0x20);
      i++;
    } else {
      // a number or a literal: up to the next structural character or blank
      let j = i + 1;
      for (; j < n; j++) {
        const d = text.charCodeAt(j);
        if (d === COMMA || d === CLOSE_BRACE || d === CLOSE_BRACKET || d === COLON || isJsonSpace(d)) break;
      }
      copy(i, j);
      i = j;
    }
  }

  // Back to a string in slices small enough for fromCharCode's argument list.
  const parts: string[] = [];
  for (let start = 0; start < len; start += 8192) {
    parts.push(
      String.fromCharCode.apply(null, buf.subarray(start, Math.min(len, start + 8192)) as unknown as number[]),
    );
  }
  return parts.join("");
}
