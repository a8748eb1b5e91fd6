import { describe, expect, it } from "vitest";
import { formatClockTime, formatDuration, formatRelativeTime, formatSize } from "./format";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [52_428_800, "50.0 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0 ms"],
    [12.4, "12 ms"],
    [999, "999 ms"],
    [1000, "1.00 s"],
    [1234, "1.23 s"],
    [61_500, "61.50 s"],
  ])("%d ms read %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("formatRelativeTime", () => {
  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  const s = 1000;
  const min = 60 * s;
  const h = 60 * min;
  it.each([
    [0, "just now"],
    [-5 * s, "just now"], // a clock running ahead never reads as the future
    [44 * s, "just now"],
    [44.6 * s, "1 min ago"],
    [45 * s, "1 min ago"],
    [89 * s, "1 min ago"],
    [90 * s, "2 min ago"],
    [59 * min, "59 min ago"],
    [59 * min + 30 * s, "1 hour ago"],
    [90 * min, "2 hours ago"],
    [23 * h, "23 hours ago"],
    [23 * h + 30 * min, "1 day ago"],
    [36 * h, "2 days ago"],
    [10 * 24 * h, "10 days ago"],
  ])("%i ms ago reads %s", (ago, text) => {
    expect(formatRelativeTime(now - ago, now)).toBe(text);
  });
});

describe("formatClockTime", () => {
  it("writes hours and minutes with two digits each", () => {
    const at = new Date(2026, 0, 10, 7, 5).getTime();
    const text = formatClockTime(at);
    expect(text).toMatch(/\b0?7\D05\b/);
    expect(text).toBe(new Date(at).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }));
  });
});
