// @vitest-environment jsdom
import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { useNow } from "./useNow";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Clock({ interval }: { interval?: number }) {
  return <output>{useNow(interval)}</output>;
}

it.each([
  ["the default 30 s", undefined, 30_000],
  ["a given interval", 1_000, 1_000],
])("refreshes at %s", (_name, interval, step) => {
  vi.useFakeTimers({ now: 1_000_000 });
  render(<Clock interval={interval} />);
  const shown = () => Number(screen.getByRole("status").textContent);
  expect(shown()).toBe(1_000_000);
  act(() => vi.advanceTimersByTime(step - 1));
  expect(shown()).toBe(1_000_000);
  act(() => vi.advanceTimersByTime(1));
  expect(shown()).toBe(1_000_000 + step);
});
