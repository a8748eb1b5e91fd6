// Search and filters of the History view. Pure.

import type { HistoryEntry } from "../../store";

export type StatusFilter = "all" | "2xx" | "3xx" | "4xx" | "5xx" | "failed";

export interface HistoryFilter {
  /** Words to find in the name, URL, method or status; blank finds all. */
  text: string;
  /** One method, or "all". */
  method: string;
  status: StatusFilter;
}

export const NO_FILTER: HistoryFilter = { text: "", method: "all", status: "all" };

export function isFiltering(filter: HistoryFilter): boolean {
  return filter.text.trim() !== "" || filter.method !== "all" || filter.status !== "all";
}

function statusMatches(status: number | null, wanted: StatusFilter): boolean {
  if (wanted === "all") return true;
  if (wanted === "failed") return status === null;
  if (status === null) return false;
  return Math.floor(status / 100) === Number(wanted[0]);
}

/** The entries that match every word (any order, any case) and both filters, in list order. */
export function filterHistory(entries: readonly HistoryEntry[], filter: HistoryFilter): HistoryEntry[] {
  if (!isFiltering(filter)) return entries as HistoryEntry[];
  const words = filter.text.toLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((entry) => {
    if (filter.method !== "all" && entry.method !== filter.method) return false;
    if (!statusMatches(entry.status, filter.status)) return false;
    if (words.length === 0) return true;
    const haystack = `${entry.name}\n${entry.url}\n${entry.method}\n${entry.status ?? "ERR"}`.toLowerCase();
    return words.every((word) => haystack.includes(word));
  });
}

export const STATUS_FILTER_OPTIONS: readonly { value: StatusFilter; label: string }[] = [
  { value: "all", label: "Any status" },
  { value: "2xx", label: "2xx" },
  { value: "3xx", label: "3xx" },
  { value: "4xx", label: "4xx" },
  { value: "5xx", label: "5xx" },
  { value: "failed", label: "Failed" },
];
