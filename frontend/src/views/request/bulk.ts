// Bulk editing of key/value rows: the rows as "key:value" lines and back.
// Rows keep their ids and descriptions across a round trip where the key
// still appears, so a bulk edit does not churn the draft.

import { newId, type KeyValueRow } from "../../request/model";

const DISABLED_PREFIX = "//";

/** Each row as "key:value", prefixed with "//" when disabled; descriptions are left out. */
export function rowsToBulk(rows: readonly KeyValueRow[]): string {
  return rows.map((row) => `${row.enabled ? "" : DISABLED_PREFIX}${row.key}:${row.value}`).join("\n");
}

/**
 * The rows a bulk text stands for. Blank lines are dropped; a line starting
 * with "//" (after leading blanks) is a disabled row; the first colon splits
 * key from value. A current row with the same key, not yet taken by an
 * earlier line, lends its id and description.
 */
export function bulkToRows(
  text: string,
  current: readonly KeyValueRow[],
  makeId: () => string = () => newId("kv"),
): KeyValueRow[] {
  const taken = new Set<KeyValueRow>();
  const rows: KeyValueRow[] = [];
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (line.trim() === "") continue;
    const start = line.trimStart();
    const disabled = start.startsWith(DISABLED_PREFIX);
    const content = disabled ? start.slice(DISABLED_PREFIX.length) : line;
    const colon = content.indexOf(":");
    const key = (colon === -1 ? content : content.slice(0, colon)).trim();
    const value = colon === -1 ? "" : content.slice(colon + 1).trim();
    const lender = current.find((row) => row.key === key && !taken.has(row));
    if (lender) taken.add(lender);
    rows.push({
      id: lender ? lender.id : makeId(),
      key,
      value,
      description: lender ? lender.description : "",
      enabled: !disabled,
    });
  }
  return rows;
}
