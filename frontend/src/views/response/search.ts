// Finding a text in a response body, for the search bar of every display mode. Pure.

import { MAX_MATCHES, findMatches, type TextMatch } from "../../text/findText";

export { MAX_MATCHES, findMatches, type TextMatch } from "../../text/findText";

/** The text cut into plain and matching pieces, for drawing marks. */
export function markSegments(text: string, matches: readonly TextMatch[]): { text: string; match: number | null }[] {
  const segments: { text: string; match: number | null }[] = [];
  let at = 0;
  matches.forEach((match, index) => {
    if (match.start > at) segments.push({ text: text.slice(at, match.start), match: null });
    segments.push({ text: text.slice(match.start, match.end), match: index });
    at = match.end;
  });
  if (at < text.length) segments.push({ text: text.slice(at), match: null });
  return segments;
}

/** "3 of 12", "No results", or "1000+" past the limit. */
export function matchCountLabel(current: number, count: number, limit = MAX_MATCHES): string {
  if (count === 0) return "No results";
  return `${current + 1} of ${count >= limit ? `${limit}+` : count}`;
}

/** The index after a step forward or back, wrapping around. */
export function stepMatch(current: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return (current + step + count) % count;
}

/**
 * An HTML document with every match in its text marked, for the sandboxed
 * preview (which runs no script, so marks cannot be added from outside).
 * Text inside script and style elements is left alone.
 */
export function markHtml(html: string, query: string): { html: string; count: number } {
  if (query === "" || typeof DOMParser === "undefined") return { html, count: 0 };
  const doc = new DOMParser().parseFromString(html, "text/html");
  const walker = doc.createTreeWalker(doc.body ?? doc.documentElement, 4 /* NodeFilter.SHOW_TEXT */);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement?.tagName.toLowerCase();
    if (parent !== "script" && parent !== "style" && parent !== "noscript") nodes.push(node as Text);
  }
  let count = 0;
  for (const node of nodes) {
    const text = node.data;
    const matches = findMatches(text, query, MAX_MATCHES - count);
    if (matches.length === 0) continue;
    const fragment = doc.createDocumentFragment();
    for (const segment of markSegments(text, matches)) {
      if (segment.match === null) fragment.append(doc.createTextNode(segment.text));
      else {
        const mark = doc.createElement("mark");
        mark.textContent = segment.text;
        fragment.append(mark);
      }
    }
    node.replaceWith(fragment);
    count += matches.length;
    if (count >= MAX_MATCHES) break;
  }
  return { html: `<!doctype html>${doc.documentElement.outerHTML}`, count };
}
