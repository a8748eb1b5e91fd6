import { useId, useMemo, useState } from "react";
import { dataFormatOf, parseDataFile } from "../../runner/data";
import type { DataRow, RunExecution } from "../../runner/types";
import {
  clearRun,
  failedRequestIds,
  progressPercent,
  saveReport,
  startRun,
  stopRun,
  useRunSession,
  type WindowRunOptions,
} from "../../runner/window";
import { useStore } from "../../store/store";
import { containerOptions } from "../../tree/tree";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Select } from "../../ui/Select";
import { Switch } from "../../ui/Switch";
import { cx } from "../../ui/cx";
import { closeRunner, useRunnerDialog } from "./runnerDialog";
import { executionStatus, summaryLine } from "./labels";
import "./runner.css";

interface DataFile {
  name: string;
  rows: DataRow[];
}

/** The collection runner: what to run and how, live progress, the summary and the reports. */
export function RunnerDialog() {
  const targetId = useRunnerDialog((state) => state.targetId);
  return (
    <Dialog
      open={targetId !== null}
      title="Collection Runner"
      width={900}
      className="vt-runner-dialog"
      onClose={() => {
        stopRun();
        clearRun();
        closeRunner();
      }}
    >
      {targetId !== null ? <Runner initialTarget={targetId} /> : null}
    </Dialog>
  );
}

function Runner({ initialTarget }: { initialTarget: string }) {
  const collections = useStore((state) => state.collections);
  const targets = useMemo(
    () =>
      containerOptions(collections).map((option) => ({
        value: option.id,
        label: `${"\u00a0\u00a0".repeat(option.depth)}${option.label}`,
      })),
    [collections],
  );
  const [targetId, setTargetId] = useState(initialTarget);
  const [iterations, setIterations] = useState(1);
  const [delayMs, setDelayMs] = useState(0);
  const [data, setData] = useState<DataFile | null>(null);
  const [dataError, setDataError] = useState<string | null>(null);
  const [persist, setPersist] = useState(false);
  const session = useRunSession();
  const running = session.status === "running";
  const ids = { iterations: useId(), delay: useId(), data: useId() };

  const run = (only?: readonly string[]) => {
    const options: WindowRunOptions = {
      targetId,
      iterations: Math.max(1, Math.floor(iterations) || 1),
      delayMs: Math.max(0, Math.floor(delayMs) || 0),
      data: data?.rows ?? [],
      persistVariables: persist,
      only,
    };
    void startRun(() => useStore.getState(), options);
  };

  const readData = async (file: File | undefined) => {
    if (!file) return;
    try {
      const text = await file.text();
      const rows = parseDataFile(text, dataFormatOf(file.name, text));
      setData({ name: file.name, rows });
      setDataError(null);
      if (rows.length > 0) setIterations(rows.length);
    } catch (error) {
      setData(null);
      setDataError(`${file.name}: ${error instanceof Error ? error.message : String(error)}`);
    }
  };

  const failed = session.result ? failedRequestIds(session.result) : [];
  const percent = progressPercent(session);

  return (
    <div className="vt-runner">
      <form
        className="vt-runner__setup"
        aria-label="Run settings"
        onSubmit={(event) => {
          event.preventDefault();
          if (!running) run();
        }}
      >
        <div className="vt-runner__field vt-runner__field--wide">
          <span className="vt-field__label">Run</span>
          <Select label="Collection or folder to run" value={targetId} options={targets} onChange={setTargetId} />
        </div>
        <div className="vt-runner__field">
          <label className="vt-field__label" htmlFor={ids.iterations}>
            Iterations
          </label>
          <input
            id={ids.iterations}
            className="vt-input"
            type="number"
            min={1}
            value={iterations}
            disabled={running}
            onChange={(event) => setIterations(Number(event.target.value))}
          />
        </div>
        <div className="vt-runner__field">
          <label className="vt-field__label" htmlFor={ids.delay}>
            Delay (ms)
          </label>
          <input
            id={ids.delay}
            className="vt-input"
            type="number"
            min={0}
            value={delayMs}
            disabled={running}
            onChange={(event) => setDelayMs(Number(event.target.value))}
          />
        </div>
        <div className="vt-runner__field vt-runner__field--wide">
          <label className="vt-field__label" htmlFor={ids.data}>
            Data file (CSV or JSON)
          </label>
          <div className="vt-runner__data">
            <input
              id={ids.data}
              type="file"
              accept=".csv,.json,text/csv,application/json"
              disabled={running}
              onChange={(event) => void readData(event.target.files?.[0])}
            />
            {data ? (
              <span className="vt-runner__data-name">
                {data.name}: {data.rows.length === 1 ? "1 row" : `${data.rows.length} rows`}
              </span>
            ) : null}
          </div>
          {dataError ? (
            <p className="vt-runner__error" role="alert">
              {dataError}
            </p>
          ) : null}
        </div>
        <div className="vt-runner__field vt-runner__field--wide">
          <Switch label="Keep variable values" checked={persist} onChange={setPersist} disabled={running} />
        </div>
        <div className="vt-runner__actions">
          {running ? (
            <Button size="sm" onClick={stopRun}>
              Stop
            </Button>
          ) : (
            <Button size="sm" variant="primary" type="submit">
              Start Run
            </Button>
          )}
        </div>
      </form>

      {session.status !== "idle" ? (
        <section className="vt-runner__results" aria-label="Run results">
          <div
            className="vt-runner__progress"
            role="progressbar"
            aria-label="Run progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div className="vt-runner__progress-bar" style={{ width: `${percent}%` }} />
          </div>
          {session.current ? (
            <p className="vt-runner__current">
              Sending {[...session.current.path.slice(1), session.current.name].join(" / ")}…
            </p>
          ) : null}
          {session.result ? (
            <div className="vt-runner__summary" aria-label="Run summary">
              <span className="vt-runner__summary-text">{summaryLine(session.result)}</span>
              <Button size="sm" disabled={failed.length === 0} onClick={() => run(failed)}>
                Run failed again
              </Button>
              <Button size="sm" onClick={() => session.result && void saveReport(session.result, "json")}>
                Export JSON
              </Button>
              <Button size="sm" onClick={() => session.result && void saveReport(session.result, "junit")}>
                Export JUnit XML
              </Button>
            </div>
          ) : null}
          <ol className="vt-runner__list" aria-label="Run requests">
            {session.executions.map((execution) => (
              <ExecutionRow key={execution.sequence} execution={execution} iterations={session.iterations} />
            ))}
          </ol>
        </section>
      ) : null}
    </div>
  );
}

function ExecutionRow({ execution, iterations }: { execution: RunExecution; iterations: number }) {
  const status = executionStatus(execution);
  const failed = execution.error !== null || execution.tests.some((test) => !test.passed);
  return (
    <li className={cx("vt-runner__row", failed && "vt-runner__row--failed")} aria-label={execution.item.name}>
      <div className="vt-runner__row-head">
        {iterations > 1 ? <span className="vt-runner__iteration">#{execution.iteration + 1}</span> : null}
        <span className="vt-runner__method">{execution.request.method}</span>
        <span className="vt-runner__name">{execution.item.name}</span>
        <span className="vt-runner__url">{execution.request.url}</span>
        <span className={cx("vt-runner__status", failed && "vt-runner__status--failed")}>{status}</span>
      </div>
      {execution.tests.length > 0 ? (
        <ul className="vt-runner__tests">
          {execution.tests.map((test, index) => (
            <li key={index} className={test.passed ? "vt-runner__test--pass" : "vt-runner__test--fail"}>
              <span className="vt-runner__mark">{test.passed ? "PASS" : "FAIL"}</span> {test.name}
              {test.error ? <span className="vt-runner__test-error"> — {test.error}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </li>
  );
}
