import { describe, expect, it } from "vitest";
import type { HistoryEntry } from "../../store";
import { groupHistory, historyDayLabel } from "./historyGroups";

// Local wall-clock times, so the cases hold in any time zone.
const at = (month: number, day: number, hour: number, minute: number) =>
  new Date(2026, month - 1, day, hour, minute).getTime();
const dateLabel = (ms: number) => new Date(ms).toLocaleDateString(undefined, { month: "short", day: "numeric" });

describe("historyDayLabel", () => {
  const now = at(3, 10, 0, 1);
  it.each([
    ["a minute ago, after midnight", at(3, 10, 0, 0), "Today"],
    ["yesterday at 23:59", at(3, 9, 23, 59), "Yesterday"],
    ["yesterday at 00:00", at(3, 9, 0, 0), "Yesterday"],
    ["two days ago at the same time", at(3, 8, 0, 1), dateLabel(at(3, 8, 0, 1))],
    ["last year", at(1, 2, 12, 0) - 365 * 86_400_000, dateLabel(at(1, 2, 12, 0) - 365 * 86_400_000)],
    ["later today (the clock was set back)", at(3, 10, 9, 0), "Today"],
  ])("%s", (_name, timestamp, label) => {
    expect(historyDayLabel(timestamp, now)).toBe(label);
  });
});

describe("groupHistory", () => {
  const entry = (id: string, timestamp: number): HistoryEntry => ({
    id,
    requestId: null,
    name: id,
    method: "GET",
    url: "https://example.test",
    status: 200,
    timeMs: 10,
    timestamp,
  });

  it("groups in list order under day headings", () => {
    const now = at(3, 10, 12, 0);
    const groups = groupHistory(
      [
        entry("a", at(3, 10, 11, 0)),
        entry("b", at(3, 10, 8, 0)),
        entry("c", at(3, 9, 20, 0)),
        entry("d", at(3, 2, 9, 0)),
      ],
      now,
    );
    expect(groups.map((group) => [group.label, group.entries.map((e) => e.id)])).toEqual([
      ["Today", ["a", "b"]],
      ["Yesterday", ["c"]],
      [dateLabel(at(3, 2, 9, 0)), ["d"]],
    ]);
  });

  it("gives nothing for no entries", () => {
    expect(groupHistory([], Date.now())).toEqual([]);
  });
});
