// The JUnit XML report, in the form of Ant's JUnit formatter that CI servers
// read: one <testsuite> per request sent (per iteration), one <testcase> per
// test, a request error as an <error>. Valid against that schema (see
// runner/junit.xsd): every suite has properties, system-out and system-err, and
// timestamps carry no zone.

import type { RunExecution, RunResult } from "../types";

const INVALID_XML = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu;

/** Text safe inside an attribute or element: escaped, and without characters XML forbids. */
export function xmlText(text: string): string {
  return text
    .replace(INVALID_XML, "\uFFFD")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

const seconds = (ms: number) => (Math.max(0, ms) / 1000).toFixed(3);
/** xs:dateTime without a zone, as the schema's pattern wants (UTC). */
const timestamp = (ms: number) => new Date(ms).toISOString().slice(0, 19);

function suiteName(execution: RunExecution): string {
  const name = [...execution.item.path.slice(1), execution.item.name].join(" / ");
  return name === "" ? execution.item.name || "Untitled" : name;
}

function suite(execution: RunExecution, id: number, pkg: string, hostname: string, startedAt: number): string {
  const time = execution.response?.timeMs ?? 0;
  const failures = execution.tests.filter((t) => !t.passed).length;
  const errors = execution.error !== null ? 1 : 0;
  const className = xmlText([...execution.item.path, execution.item.name].join("."));
  const cases = execution.tests.map((test) => {
    const head = `    <testcase name="${xmlText(test.name)}" classname="${className}" time="0.000"`;
    if (test.passed) return `${head}/>`;
    const message = test.error ?? "failed";
    return `${head}>\n      <failure type="AssertionFailure" message="${xmlText(message)}">${xmlText(message)}</failure>\n    </testcase>`;
  });
  if (execution.error !== null) {
    cases.push(
      `    <testcase name="${xmlText(execution.item.name)}" classname="${className}" time="${seconds(time)}">\n` +
        `      <error type="RequestError" message="${xmlText(execution.error)}">${xmlText(execution.error)}</error>\n    </testcase>`,
    );
  }
  const properties = [
    ["iteration", String(execution.iteration + 1)],
    ["method", execution.request.method],
    ["url", execution.request.url],
    ...(execution.response ? [["status", String(execution.response.status)]] : []),
    ...(execution.skipped ? [["skipped", "true"]] : []),
  ]
    .map(([name, value]) => `      <property name="${xmlText(name)}" value="${xmlText(value)}"/>`)
    .join("\n");
  const out = execution.logs.map((log) => `${log.level}: ${log.message}`).join("\n");
  return [
    `  <testsuite name="${xmlText(suiteName(execution))}" package="${xmlText(pkg)}" id="${id}" ` +
      `timestamp="${timestamp(startedAt)}" hostname="${xmlText(hostname)}" tests="${execution.tests.length + errors}" ` +
      `failures="${failures}" errors="${errors}" time="${seconds(time)}">`,
    `    <properties>\n${properties}\n    </properties>`,
    ...cases,
    `    <system-out>${xmlText(out)}</system-out>`,
    "    <system-err></system-err>",
    "  </testsuite>",
  ].join("\n");
}

export function junitReport(result: RunResult, hostname = "localhost"): string {
  const suites = result.executions.map((execution, index) =>
    suite(execution, index, result.name || "Untitled", hostname || "localhost", result.startedAt),
  );
  // The root carries no attributes: the schema has none for it.
  return ['<?xml version="1.0" encoding="UTF-8"?>', "<testsuites>", ...suites, "</testsuites>", ""].join("\n");
}
