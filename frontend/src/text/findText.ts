// Finding a text inside another, ignoring case: the one rule the response
// body's search bar follows in every view, on the page and in the format worker. Pure.

export interface TextMatch {
  start: number;
  end: number;
}

/** Most matches counted and marked; beyond it the count reads "1000+". */
export const MAX_MATCHES = 1000;

/** Every place the query occurs in the text, ignoring case, left to right, without overlaps. */
export function findMatches(text: string, query: string, limit = MAX_MATCHES): TextMatch[] {
  if (query === "") return [];
  const haystack = text.toLowerCase();
  const needle = query.toLowerCase();
  // Lower-casing can change the length of some characters; then search the text as it is.
  const sameLength = haystack.length === text.length && needle.length === query.length;
  const source = sameLength ? haystack : text;
  const wanted = sameLength ? needle : query;
  const matches: TextMatch[] = [];
  let from = 0;
  while (matches.length < limit) {
    const at = source.indexOf(wanted, from);
    if (at === -1) break;
    matches.push({ start: at, end: at + wanted.length });
    from = at + wanted.length;
  }
  return matches;
}
