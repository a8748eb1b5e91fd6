// The runner's context of `vantory run`: reads the inputs, runs the collection
// with the host's HTTP engine and the sandbox context for scripts, prints the
// command line's report and writes the JSON and JUnit files.
import "./setup";
import type { HttpRequest, HttpResponse } from "../../bridge/backend";
import type { ScriptInput, ScriptOutput } from "../../script/types";
import { cliLines, FAIL_MARK, PASS_MARK, progressLine } from "../reporters/cli";
import { jsonReport } from "../reporters/json";
import { junitReport } from "../reporters/junit";
import { runCollection, runFailed, type RunnerDeps } from "../run";
import type { RunEvent } from "../types";
import { host } from "./host";
import { loadRun, type CliOptions } from "./inputs";
import type { ScriptEnvelope } from "./sandboxMain";

export const SCRIPT_TIME_LIMIT_MS = 10_000;
export const JSON_REPORT_FILE = "vantory-report.json";
export const JUNIT_REPORT_FILE = "vantory-junit.xml";

const controller = new AbortController();

function failed(input: ScriptInput, error: string): ScriptOutput {
  return {
    error,
    tests: [],
    logs: [],
    environmentSet: {},
    environmentUnset: [],
    variables: input.variables,
    request: input.request,
  };
}

function deps(options: CliOptions): RunnerDeps {
  const h = host();
  let lastScript = 0;
  return {
    sender: (request: HttpRequest) =>
      new Promise<HttpResponse>((resolve, reject) => {
        h.send(JSON.stringify(request), (error, text) => {
          if (error !== null || text === null) reject(new Error(error ?? "request failed"));
          else resolve(JSON.parse(text) as HttpResponse);
        });
      }),
    cancel: (id) => h.cancel(id),
    // Each script in the sandbox context, with the same limit as in the window.
    runScript: (input: ScriptInput) =>
      new Promise<ScriptOutput>((resolve) => {
        const envelope: ScriptEnvelope = {
          id: ++lastScript,
          input,
          settings: { timeoutMs: options.timeoutMs, verifySsl: !options.insecure },
        };
        let settled = false;
        const limitMessage = `Script did not finish within ${SCRIPT_TIME_LIMIT_MS / 1000} s`;
        const timer = setTimeout(() => finish(failed(input, limitMessage)), SCRIPT_TIME_LIMIT_MS);
        function finish(output: ScriptOutput) {
          if (settled) return;
          settled = true;
          clearTimeout(timer);
          resolve(output);
        }
        h.runScript(envelope.id, JSON.stringify(envelope), (text) =>
          finish(text === null ? failed(input, limitMessage) : (JSON.parse(text) as ScriptOutput)),
        );
      }),
  };
}

/** Writes the report lines; on a terminal, one progress line stays below them. */
function cliWriter(enabled: boolean, iterations: () => number) {
  const h = host();
  const terminal = h.isTerminal(1);
  const color = terminal && h.environmentVariable("NO_COLOR") === null;
  let progress = "";
  let done = 0;
  let total = 0;
  const paint = (line: string) =>
    !color
      ? line
      : line.replace(
          new RegExp(`^(\\s*)(${PASS_MARK}|${FAIL_MARK})`),
          (_, space: string, mark: string) => `${space}\x1b[${mark === PASS_MARK ? 32 : 31}m${mark}\x1b[0m`,
        );
  const clear = () => {
    if (progress !== "") h.write(1, "\r\x1b[2K");
    progress = "";
  };
  return (event: RunEvent) => {
    if (event.type === "start") total = event.items.length * event.iterations;
    if (event.type === "execution") done += 1;
    if (!enabled) return;
    const lines = cliLines(event, iterations());
    if (lines.length > 0) {
      clear();
      h.write(1, `${lines.map(paint).join("\n")}\n`);
    }
    if (terminal && event.type === "request") {
      clear();
      progress = progressLine(
        done,
        total,
        [...event.item.path.slice(1), event.item.name].join(" / "),
        h.terminalColumns(),
      );
      h.write(1, progress);
    }
  };
}

async function main(options: CliOptions): Promise<number> {
  const h = host();
  const loaded = loadRun(options, (path) => h.readFile(path));
  for (const text of loaded.skipped) h.write(2, `vantory run: left out: ${text}\n`);
  let iterations = 1;
  const write = cliWriter(options.reporters.includes("cli"), () => iterations);
  const result = await runCollection(
    {
      target: loaded.target,
      parents: loaded.parents,
      above: loaded.above,
      environment: loaded.environment,
      environmentName: loaded.environmentName,
      globals: loaded.globals,
      collectionVariables: loaded.collectionVariables,
      iterations: options.iterations ?? undefined,
      data: loaded.data,
      delayMs: options.delayMs,
      bail: options.bail,
      settings: { requestTimeoutMs: options.timeoutMs, verifySsl: !options.insecure, followRedirects: true },
      signal: controller.signal,
    },
    deps(options),
    (event) => {
      if (event.type === "start") iterations = event.iterations;
      write(event);
    },
  );

  const files: [string, string][] = [];
  if (options.reporters.includes("json")) files.push([JSON_REPORT_FILE, jsonReport(result)]);
  if (options.reporters.includes("junit")) files.push([JUNIT_REPORT_FILE, junitReport(result, h.hostName())]);
  if (files.length > 0) {
    h.makeDirectory(options.out);
    for (const [name, text] of files) {
      const path = `${options.out.replace(/\/+$/, "")}/${name}`;
      h.writeFile(path, text);
      h.write(options.reporters.includes("cli") ? 1 : 2, `Wrote ${path}\n`);
    }
  }
  if (result.stop === "cancelled") return 130;
  return runFailed(result) ? 1 : 0;
}

function run(optionsText: string): void {
  main(JSON.parse(optionsText) as CliOptions).then(
    (status) => host().exit(status),
    (error: unknown) => {
      host().write(2, `vantory run: ${error instanceof Error ? error.message : String(error)}\n`);
      host().exit(2);
    },
  );
}

const g = globalThis as unknown as { vantoryRun: typeof run; vantoryAbort: () => void };
g.vantoryRun = run;
g.vantoryAbort = () => controller.abort();
