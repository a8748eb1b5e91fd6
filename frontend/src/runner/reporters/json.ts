// The JSON report: the run's result with readable times, for tools and archives.

import type { RunResult } from "../types";

export function jsonReport(result: RunResult): string {
  const failures = result.executions.flatMap((execution) => [
    ...(execution.error !== null
      ? [
          {
            iteration: execution.iteration,
            request: execution.item.name,
            path: execution.item.path,
            error: execution.error,
          },
        ]
      : []),
    ...execution.tests
      .filter((test) => !test.passed)
      .map((test) => ({
        iteration: execution.iteration,
        request: execution.item.name,
        path: execution.item.path,
        test: test.name,
        error: test.error,
      })),
  ]);
  return `${JSON.stringify(
    {
      name: result.name,
      startedAt: new Date(result.startedAt).toISOString(),
      finishedAt: new Date(result.finishedAt).toISOString(),
      durationMs: result.finishedAt - result.startedAt,
      stop: result.stop,
      totals: result.totals,
      failures,
      executions: result.executions,
      variables: {
        environment: result.environment,
        globals: result.globals,
        collectionVariables: result.collectionVariables,
      },
    },
    null,
    2,
  )}\n`;
}
