import { Check, FlaskConical, X } from "lucide-react";
import type { ScriptLog, TestResult } from "../../store";
import { cx } from "../../ui/cx";
import { EmptyState } from "./EmptyState";

/** Passed and total of a result list; null when there are none. */
export function testTally(results: readonly TestResult[] | null): { passed: number; total: number } | null {
  if (!results || results.length === 0) return null;
  return { passed: results.filter((result) => result.passed).length, total: results.length };
}

export function TestResultsView({
  results,
  logs,
}: {
  results: readonly TestResult[] | null;
  logs: readonly ScriptLog[];
}) {
  const tally = testTally(results);
  if (!tally && logs.length === 0) {
    return (
      <EmptyState
        icon={<FlaskConical size={28} />}
        title="No test results"
        description="Write pm.test(...) blocks in the Tests tab; they run after every response."
      />
    );
  }
  const allPassed = tally !== null && tally.passed === tally.total;
  return (
    <div className="vt-response-scroll vt-response-tests">
      {tally && results ? (
        <>
          <p className={cx("vt-response-tests__tally", allPassed ? "vt-tone-success" : "vt-tone-danger")}>
            {tally.passed}/{tally.total} passed
          </p>
          <ul className="vt-response-tests__list">
            {results.map((result, index) => (
              <li key={index} className="vt-response-test">
                <span className={result.passed ? "vt-tone-success" : "vt-tone-danger"} aria-hidden="true">
                  {result.passed ? <Check size={14} /> : <X size={14} />}
                </span>
                <div className="vt-response-test__text">
                  <span className="vt-response-test__name">{result.name}</span>
                  {result.error ? <span className="vt-response-test__error vt-tone-danger">{result.error}</span> : null}
                </div>
                <span className={cx("vt-response-test__label", result.passed ? "vt-tone-success" : "vt-tone-danger")}>
                  {result.passed ? "PASS" : "FAIL"}
                </span>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      <ScriptConsole logs={logs} />
    </div>
  );
}

const LEVEL_CLASS: Record<ScriptLog["level"], string> = {
  log: "",
  info: "vt-tone-primary",
  warn: "vt-tone-warning",
  error: "vt-tone-danger",
};

/** The scripts' console output; nothing when there is none. */
export function ScriptConsole({ logs }: { logs: readonly ScriptLog[] }) {
  if (logs.length === 0) return null;
  return (
    <section className="vt-script-console" aria-label="Script console">
      <h3 className="vt-script-console__heading">Console</h3>
      <ol className="vt-script-console__lines">
        {logs.map((log, index) => (
          <li key={index} className="vt-script-console__line">
            <span className="vt-script-console__phase">{log.phase}</span>
            <span className={cx("vt-script-console__message", LEVEL_CLASS[log.level])}>{log.message}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}
