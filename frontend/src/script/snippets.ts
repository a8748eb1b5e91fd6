// Ready-made code for the "Snippets" menu of the two script panes.

import type { ScriptPhase } from "./types";

export interface ScriptSnippet {
  label: string;
  code: string;
}

/** A test named after its label, its body lines indented by two blanks. */
function testSnippet(label: string, ...body: string[]): ScriptSnippet {
  return {
    label,
    code: [`pm.test("${label}", () => {`, ...body.map((line) => `  ${line}`), "});"].join("\n"),
  };
}

export const PRE_REQUEST_SNIPPETS: readonly ScriptSnippet[] = [
  { label: "Set an environment variable", code: 'pm.environment.set("variable_key", "variable_value");' },
  { label: "Set a request variable", code: 'pm.variables.set("variable_key", "variable_value");' },
  {
    label: "Add a timestamp header",
    code: 'pm.request.headers.upsert({ key: "X-Timestamp", value: Date.now().toString() });',
  },
  { label: "Generate a random id", code: 'pm.variables.set("requestId", crypto.randomUUID());' },
  { label: "Log the request URL", code: "console.log(pm.request.url.toString());" },
];

export const TEST_SNIPPETS: readonly ScriptSnippet[] = [
  testSnippet("Status code is 200", "pm.response.to.have.status(200);"),
  testSnippet("Response time is below 500ms", "pm.expect(pm.response.responseTime).to.be.below(500);"),
  testSnippet("Check a JSON value", "const json = pm.response.json();", "pm.expect(json.id).to.eql(1);"),
  testSnippet("Body contains string", 'pm.expect(pm.response.text()).to.include("string_you_want_to_search");'),
  testSnippet("Content-Type header is present", 'pm.response.to.have.header("Content-Type");'),
  {
    label: "Save a token from the response",
    code: 'const json = pm.response.json();\npm.environment.set("token", json.token);',
  },
];

export function snippetsFor(phase: ScriptPhase): readonly ScriptSnippet[] {
  return phase === "tests" ? TEST_SNIPPETS : PRE_REQUEST_SNIPPETS;
}

/** The script with `code` added at its end, separated by a blank line unless the script is blank. */
export function insertSnippet(script: string, code: string): string {
  if (script.trim() === "") return `${code}\n`;
  return `${script.trimEnd()}\n\n${code}\n`;
}
