// JSON bodies re-written for snippets without going through JavaScript
// numbers: JSON.parse followed by JSON.stringify would round ids beyond 2^53
// and rewrite escapes, so the code would send something other than the body.
// Every function here expects text that JSON.parse has already accepted.

export type JsonNode =
  | { kind: "null" }
  | { kind: "boolean"; value: boolean }
  | { kind: "number"; raw: string }
  | { kind: "string"; value: string }
  | { kind: "array"; items: JsonNode[] }
  | { kind: "object"; entries: [string, JsonNode][] };

const WHITESPACE = new Set([" ", "\t", "\n", "\r"]);

/** The end index (exclusive) of the string literal opening at `start`. */
function stringEnd(text: string, start: number): number {
  let i = start + 1;
  while (i < text.length) {
    const ch = text[i];
    if (ch === "\\") i += 2;
    else if (ch === '"') return i + 1;
    else i += 1;
  }
  return text.length;
}

/** Valid JSON text with the white space between tokens removed; numbers and escapes stay as written. */
export function compactJson(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '"') {
      const end = stringEnd(text, i);
      out += text.slice(i, end);
      i = end;
    } else {
      if (!WHITESPACE.has(ch)) out += ch;
      i += 1;
    }
  }
  return out;
}

/** JSON text as a tree that keeps each number's lexeme; throws the parser's error on text that is not JSON. */
export function readJson(text: string): JsonNode {
  // The reader below trusts its input; let the real parser reject anything else first.
  JSON.parse(text);
  let i = 0;
  const skip = () => {
    while (i < text.length && WHITESPACE.has(text[i])) i++;
  };
  const value = (): JsonNode => {
    skip();
    const ch = text[i];
    if (ch === "{") {
      i++;
      const entries: [string, JsonNode][] = [];
      skip();
      if (text[i] === "}") {
        i++;
        return { kind: "object", entries };
      }
      for (;;) {
        skip();
        const end = stringEnd(text, i);
        const key = JSON.parse(text.slice(i, end)) as string;
        i = end;
        skip();
        i++; // ":"
        entries.push([key, value()]);
        skip();
        if (text[i++] === "}") return { kind: "object", entries };
      }
    }
    if (ch === "[") {
      i++;
      const items: JsonNode[] = [];
      skip();
      if (text[i] === "]") {
        i++;
        return { kind: "array", items };
      }
      for (;;) {
        items.push(value());
        skip();
        if (text[i++] === "]") return { kind: "array", items };
      }
    }
    if (ch === '"') {
      const end = stringEnd(text, i);
      const parsed = JSON.parse(text.slice(i, end)) as string;
      i = end;
      return { kind: "string", value: parsed };
    }
    if (text.startsWith("true", i)) {
      i += 4;
      return { kind: "boolean", value: true };
    }
    if (text.startsWith("false", i)) {
      i += 5;
      return { kind: "boolean", value: false };
    }
    if (text.startsWith("null", i)) {
      i += 4;
      return { kind: "null" };
    }
    const start = i;
    while (i < text.length && /[-+0-9.eE]/.test(text[i])) i++;
    return { kind: "number", raw: text.slice(start, i) };
  };
  return value();
}
