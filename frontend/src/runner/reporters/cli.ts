// The command line's report: one block of lines per request as the run goes,
// then a summary and the failures. Plain text; the caller adds colour or a
// progress line when it writes to a terminal.

import { formatDuration, formatSize } from "../../ui/format";
import type { RunEvent, RunExecution, RunResult } from "../types";

export const PASS_MARK = "✓";
export const FAIL_MARK = "✗";

function executionLines(execution: RunExecution): string[] {
  const where = [...execution.item.path.slice(1), execution.item.name].join(" / ");
  const lines = [`→ ${where}`];
  const { method, url } = execution.request;
  if (execution.skipped) lines.push(`  ${method} ${url} · skipped by its pre-request script`);
  else if (execution.response) {
    const r = execution.response;
    lines.push(
      `  ${method} ${url} [${r.status} ${r.statusText} · ${formatDuration(r.timeMs)} · ${formatSize(r.sizeBytes)}]`,
    );
  } else lines.push(`  ${method} ${url}`);
  for (const log of execution.logs)
    lines.push(`  ${log.level === "log" ? "" : `${log.level}: `}${log.message}`.replace(/\n/g, "\n    "));
  if (execution.error !== null) lines.push(`  ${FAIL_MARK} ${execution.error}`);
  for (const test of execution.tests) {
    lines.push(test.passed ? `  ${PASS_MARK} ${test.name}` : `  ${FAIL_MARK} ${test.name}: ${test.error ?? "failed"}`);
  }
  return lines;
}

/** Lines for one event of the run; none for events that print nothing. */
export function cliLines(event: RunEvent, iterations = 1): string[] {
  switch (event.type) {
    case "start":
      return [event.name, ""];
    case "iteration":
      return iterations > 1 ? [`Iteration ${event.iteration + 1}/${iterations}`] : [];
    case "execution":
      return executionLines(event.execution);
    case "done":
      return cliSummary(event.result);
    default:
      return [];
  }
}

export function cliSummary(result: RunResult): string[] {
  const t = result.totals;
  const lines = [
    "",
    "Summary",
    `  iterations       ${t.iterations}`,
    `  requests         ${t.requests}${t.failedRequests > 0 ? ` (${t.failedRequests} failed)` : ""}${t.skippedRequests > 0 ? ` · ${t.skippedRequests} skipped` : ""}`,
    `  tests            ${t.tests}${t.failedTests > 0 ? ` (${t.failedTests} failed)` : ""}`,
    `  average response ${formatDuration(t.averageResponseMs)}`,
    `  duration         ${formatDuration(result.finishedAt - result.startedAt)}`,
  ];
  if (result.stop !== "completed")
    lines.push(`  stopped          ${result.stop === "bailed" ? "at the first failure (--bail)" : "cancelled"}`);
  const failures = result.executions.flatMap((execution) => [
    ...(execution.error !== null ? [{ execution, text: execution.error }] : []),
    ...execution.tests
      .filter((test) => !test.passed)
      .map((test) => ({ execution, text: `${test.name}: ${test.error ?? "failed"}` })),
  ]);
  if (failures.length > 0) {
    lines.push("", "Failures");
    failures.forEach(({ execution, text }, index) => {
      const where = [...execution.item.path.slice(1), execution.item.name].join(" / ");
      lines.push(
        `  ${index + 1}. ${where} (iteration ${execution.iteration + 1})`,
        `     ${text.replace(/\n/g, "\n     ")}`,
      );
    });
  }
  return lines;
}

/** The one line a terminal shows while the run goes. */
export function progressLine(done: number, total: number, current: string, width = 80): string {
  const text = `Running ${done}/${total} · ${current}`;
  return text.length > width - 1 ? `${text.slice(0, width - 2)}…` : text;
}
