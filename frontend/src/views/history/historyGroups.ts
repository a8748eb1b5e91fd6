// Day headings of the History view. Pure: the caller passes the current time.

import type { HistoryEntry } from "../../store";

const DAY_MS = 86_400_000;

/** "Today", "Yesterday", or the local date as abbreviated month and day ("Mar 4"). */
export function historyDayLabel(timestamp: number, now: number): string {
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  const today = midnight.getTime();
  if (timestamp >= today) return "Today";
  if (timestamp >= today - DAY_MS) return "Yesterday";
  return new Date(timestamp).toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

export interface HistoryGroup {
  label: string;
  entries: HistoryEntry[];
}

/** The entries in list order, a new group starting wherever the day label changes. */
export function groupHistory(entries: readonly HistoryEntry[], now: number): HistoryGroup[] {
  const groups: HistoryGroup[] = [];
  for (const entry of entries) {
    const label = historyDayLabel(entry.timestamp, now);
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.entries.push(entry);
    else groups.push({ label, entries: [entry] });
  }
  return groups;
}
