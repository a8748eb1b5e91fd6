// Texts of the collection runner.

import type { RunExecution, RunResult } from "../../runner/types";

/** "200 OK · 12 ms", "Skipped", or the failure's message. */
export function executionStatus(execution: RunExecution): string {
  if (execution.skipped) return "Skipped";
  if (execution.error !== null) return execution.error;
  if (!execution.response) return "—";
  const { status, statusText, timeMs } = execution.response;
  return `${status}${statusText ? ` ${statusText}` : ""} · ${Math.round(timeMs)} ms`;
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

/** One line for the whole run: requests, tests passed and failed, errors, mean time. */
export function summaryLine(result: RunResult): string {
  const t = result.totals;
  const parts = [
    plural(t.iterations, "iteration"),
    plural(t.requests, "request"),
    `${t.tests - t.failedTests} passed`,
    `${t.failedTests} failed`,
  ];
  if (t.failedRequests > 0) parts.push(plural(t.failedRequests, "error"));
  if (t.skippedRequests > 0) parts.push(`${t.skippedRequests} skipped`);
  parts.push(`average ${t.averageResponseMs} ms`);
  const stop = result.stop === "cancelled" ? "Stopped: " : result.stop === "bailed" ? "Stopped at a failure: " : "";
  return stop + parts.join(" · ");
}
