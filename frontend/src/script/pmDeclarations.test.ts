// Type-checks script text against the declarations with the TypeScript
// compiler, as the editor's JavaScript language service would.

import ts from "typescript";
import { describe, expect, it } from "vitest";
import { PM_DECLARATIONS, PM_DECLARATIONS_FILE_NAME } from "./pmDeclarations";
import { PRE_REQUEST_SNIPPETS, TEST_SNIPPETS } from "./snippets";

const options: ts.CompilerOptions = {
  allowJs: true,
  checkJs: true,
  noEmit: true,
  target: ts.ScriptTarget.ES2022,
  lib: ["lib.es2022.d.ts"],
  types: [],
};

// The few worker globals the snippets use, instead of the whole DOM library.
const WORKER_GLOBALS = `
declare const console: { log(...values: any[]): void };
declare const crypto: { randomUUID(): string };
`;

/** Diagnostics per script; each script is wrapped in a block so their names do not clash. */
function check(scripts: Record<string, string>): Record<string, string[]> {
  const files = new Map<string, string>([
    ["/vantory-pm.d.ts", PM_DECLARATIONS],
    ["/worker-globals.d.ts", WORKER_GLOBALS],
  ]);
  for (const [name, code] of Object.entries(scripts)) files.set(`/${name}.js`, `{\n${code}\n}\n`);
  const host = ts.createCompilerHost(options);
  const { getSourceFile, fileExists, readFile } = host;
  host.getSourceFile = (name, language, ...rest) => {
    const text = files.get(name);
    return text === undefined ? getSourceFile(name, language, ...rest) : ts.createSourceFile(name, text, language);
  };
  host.fileExists = (name) => files.has(name) || fileExists(name);
  host.readFile = (name) => files.get(name) ?? readFile(name);
  const program = ts.createProgram([...files.keys()], options, host);
  const out: Record<string, string[]> = {};
  for (const name of files.keys()) {
    const file = program.getSourceFile(name)!;
    out[name.slice(1)] = [...program.getSyntacticDiagnostics(file), ...program.getSemanticDiagnostics(file)].map((d) =>
      ts.flattenDiagnosticMessageText(d.messageText, "\n"),
    );
  }
  return out;
}

const valid = `
pm.environment.set("a", { b: 1 });
pm.globals.unset("a");
const v = pm.variables.get("a") ?? pm.collectionVariables.replaceIn("{{a}}");
pm.request.method = "post";
pm.request.url = "http://example";
pm.request.url.update(pm.request.url.raw + "/x");
pm.request.headers.add("X-A: 1");
pm.request.headers.each((h) => console.log(h.key, h.value));
const text = pm.request.body.raw + pm.request.body.toString();
pm.test("t", async () => {
  pm.expect(pm.response.code).to.be.within(200, 299);
  pm.expect(pm.response.json()).to.have.property("id");
  pm.response.to.have.status("OK");
  pm.response.to.have.header("Content-Type", "application/json");
  const ok = pm.response.to.be.ok && pm.response.to.be.notFound;
});
console.log(pm.info.eventName === "prerequest", pm.info.requestName, v, text);
pm.request.url.query.upsert({ key: "page", value: "2" });
pm.request.url.query.remove("sort");
pm.environment.clear();
pm.sendRequest({ url: "http://x", method: "POST", body: { mode: "raw", raw: "{}" } }, (err, res) => {
  pm.expect(err).to.equal(null);
  res.to.not.have.status(500);
});
pm.test("more", async () => {
  const res = await pm.sendRequest("http://x");
  pm.response.to.not.have.jsonBody("does.not.exist");
  pm.response.to.have.jsonBody("user.name", "Ada");
  pm.expect(pm.cookies.get("session")).to.be.a("string");
  pm.expect(res.cookies.count() + pm.iterationData.get("n")).to.be.above(0);
  pm.expect.fail("never");
});
pm.visualizer.set("<p>{{name}}</p>", { name: "x" });
pm.execution.setNextRequest(null);
pm.execution.skipRequest();
`;

// Script and a fragment of the diagnostic it must produce.
const invalid: Record<string, [string, string]> = {
  unknownMember: ["pm.nothing;", "Property 'nothing' does not exist"],
  skipNotDeclared: ['pm.test.skip("x");', "Property 'skip' does not exist"],
  iterationDataIsReadOnly: ['pm.iterationData.set("a", 1);', "Property 'set' does not exist"],
  checkIsNotCallable: ["pm.response.to.be.ok();", "not callable"],
  bodyIsReadOnly: ["pm.request.body = 1;", "Cannot assign to 'body'"],
  unknownScopeMethod: ["pm.environment.clearAll();", "Property 'clearAll' does not exist"],
};

describe("pm declarations", () => {
  it("are named for the editor's extra libraries", () => {
    expect(PM_DECLARATIONS_FILE_NAME).toBe("ts:vantory-pm.d.ts");
    for (const name of ["VantoryHeader", "VantoryHeaderList", "VantoryVariableScope", "VantoryResponseAssertions"]) {
      expect(PM_DECLARATIONS).toContain(`interface ${name} {`);
    }
  });

  it("accept the snippets and the documented interface, and reject what is not declared", () => {
    const snippets = Object.fromEntries(
      [...PRE_REQUEST_SNIPPETS, ...TEST_SNIPPETS].map((s, i) => [`snippet${i}`, s.code]),
    );
    const wrong = Object.fromEntries(Object.entries(invalid).map(([name, [code]]) => [name, code]));
    const results = check({ valid, ...snippets, ...wrong });
    expect(results["vantory-pm.d.ts"]).toEqual([]);
    expect(results["valid.js"]).toEqual([]);
    for (const name of Object.keys(snippets)) expect(results[`${name}.js`], name).toEqual([]);
    for (const [name, [, fragment]] of Object.entries(invalid)) {
      expect(results[`${name}.js`], name).toEqual([expect.stringContaining(fragment)]);
    }
  }, 60_000);
});
