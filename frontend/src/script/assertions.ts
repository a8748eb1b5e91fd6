/* eslint-disable @typescript-eslint/no-unused-expressions -- chai's property assertions (`.to.be.true`) are expressions by design */
// The response checks of `pm.response.to…` and `pm.expect(pm.response)…`, as a
// chai plugin: each check runs on a response the sandbox has registered, and
// chai's own `not` flag negates it. Every check is an inner chai assertion that
// carries a fixed message, so a failure reads "<message>: <chai's description>".

import * as chai from "chai";

/** What the checks read from a response. */
export interface ResponseFacts {
  code: number;
  status: string;
  headers: { key: string; value: string }[];
  body: string;
  cookies: { name: string; value: string }[];
  /** Loaded on demand for `jsonSchema`; null when the script did not name it. */
  ajv: () => unknown;
}

const RESPONSES = new WeakMap<object, ResponseFacts>();

/** Makes `target` a response the checks apply to. */
export function registerResponse(target: object, facts: ResponseFacts): void {
  RESPONSES.set(target, facts);
}

type Assertion = Chai.Assertion;
const { flag } = chai.util;

function factsOf(assertion: object): ResponseFacts {
  const subject = flag(assertion as Assertion, "object") as unknown;
  const facts = typeof subject === "object" && subject !== null ? RESPONSES.get(subject) : undefined;
  if (!facts) throw new chai.AssertionError("expected a response (pm.response or a pm.sendRequest response)");
  return facts;
}

function isResponse(assertion: object): boolean {
  const subject = flag(assertion as Assertion, "object") as unknown;
  return typeof subject === "object" && subject !== null && RESPONSES.has(subject);
}

/** An assertion on `actual` carrying the message, negated when the outer one is. */
function inner(outer: object, actual: unknown, message: string, negatedMessage: string): Assertion {
  const negate = flag(outer as Assertion, "negate") === true;
  const assertion = new chai.Assertion(actual, negate ? negatedMessage : message);
  if (negate) flag(assertion, "negate", true);
  return assertion;
}

function header(facts: ResponseFacts, name: string): string | undefined {
  const wanted = name.toLowerCase();
  return facts.headers.find((h) => h.key.toLowerCase() === wanted)?.value;
}

function parseJson(body: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(body) as unknown };
  } catch {
    return { ok: false };
  }
}

interface CodeCheck {
  name: string;
  text: string;
  /** The comparison chai describes when the check fails. */
  assert: (code: Assertion) => void;
}

const within = (low: number, high: number) => (a: Assertion) => void a.to.be.within(low, high);
const equal = (code: number) => (a: Assertion) => void a.to.equal(code);

const CODE_CHECKS: CodeCheck[] = [
  { name: "info", text: "1XX", assert: within(100, 199) },
  { name: "success", text: "2XX", assert: within(200, 299) },
  { name: "redirection", text: "3XX", assert: within(300, 399) },
  { name: "error", text: "4XX or 5XX", assert: (a) => void a.to.be.at.least(400) },
  { name: "clientError", text: "4XX", assert: within(400, 499) },
  { name: "serverError", text: "5XX", assert: (a) => void a.to.be.at.least(500) },
  { name: "accepted", text: "202", assert: equal(202) },
  { name: "badRequest", text: "400", assert: equal(400) },
  { name: "unauthorized", text: "401", assert: equal(401) },
  { name: "unauthorised", text: "401", assert: equal(401) },
  { name: "forbidden", text: "403", assert: equal(403) },
  { name: "notFound", text: "404", assert: equal(404) },
  { name: "rateLimited", text: "429", assert: equal(429) },
];

function codeCheck(outer: object, check: Pick<CodeCheck, "text" | "assert">): true {
  const facts = factsOf(outer);
  check.assert(
    inner(
      outer,
      facts.code,
      `expected response code to be ${check.text} but got ${facts.code}`,
      `expected response code not to be ${check.text} but got ${facts.code}`,
    ),
  );
  return true;
}

function contentTypeCheck(outer: object, facts: ResponseFacts, kind: string, pattern: RegExp): true {
  const type = header(facts, "content-type") ?? "";
  inner(
    outer,
    pattern.test(type),
    `expected response to be ${kind} but its content type is '${type}'`,
    `expected response not to be ${kind}`,
  ).to.be.true;
  return true;
}

let installed = false;

/** Adds the response checks to chai once per worker. */
export function installResponseAssertions(): void {
  if (installed) return;
  installed = true;
  chai.use((lib) => {
    const { Assertion } = lib;

    for (const check of CODE_CHECKS) {
      Assertion.addProperty(check.name, function (this: object) {
        return codeCheck(this, check);
      });
    }
    // chai's own `ok` is truthiness; on a response it means a 2XX code.
    Assertion.overwriteProperty(
      "ok",
      (base: (this: object) => unknown) =>
        function (this: object) {
          if (!isResponse(this)) return base.call(this);
          return codeCheck(this, { text: "2XX", assert: within(200, 299) });
        },
    );

    Assertion.addProperty("json", function (this: object) {
      const facts = factsOf(this);
      contentTypeCheck(this, facts, "JSON", /json/i);
      if (flag(this, "negate") !== true) {
        inner(this, parseJson(facts.body).ok, "expected response body to be valid JSON", "").to.be.true;
      }
      return true;
    });
    Assertion.addProperty("html", function (this: object) {
      return contentTypeCheck(this, factsOf(this), "HTML", /html/i);
    });
    Assertion.addProperty("xml", function (this: object) {
      return contentTypeCheck(this, factsOf(this), "XML", /xml/i);
    });
    Assertion.addProperty("withBody", function (this: object) {
      const facts = factsOf(this);
      inner(this, facts.body, "expected response to have a body", "expected response not to have a body").to.not.be
        .empty;
      return true;
    });

    Assertion.addMethod("status", function (this: object, expected: unknown) {
      const facts = factsOf(this);
      if (typeof expected === "number") {
        inner(
          this,
          facts.code,
          `expected response to have status code ${expected} but got ${facts.code}`,
          `expected response not to have status code ${expected}`,
        ).to.equal(expected);
      } else {
        inner(
          this,
          facts.status,
          `expected response to have status reason '${String(expected)}' but got '${facts.status}'`,
          `expected response not to have status reason '${String(expected)}'`,
        ).to.equal(expected);
      }
    });
    Assertion.addMethod("statusCode", function (this: object, expected: unknown) {
      const facts = factsOf(this);
      inner(
        this,
        facts.code,
        `expected response to have status code ${String(expected)} but got ${facts.code}`,
        `expected response not to have status code ${String(expected)}`,
      ).to.equal(expected);
    });
    Assertion.addMethod("statusReason", function (this: object, expected: unknown) {
      const facts = factsOf(this);
      inner(
        this,
        facts.status,
        `expected response to have status reason '${String(expected)}' but got '${facts.status}'`,
        `expected response not to have status reason '${String(expected)}'`,
      ).to.equal(expected);
    });

    Assertion.addMethod("header", function (this: object, name: unknown, value?: unknown) {
      const facts = factsOf(this);
      const wanted = String(name);
      const actual = header(facts, wanted);
      const negate = flag(this, "negate") === true;
      if (value === undefined || (negate && actual === undefined)) {
        inner(
          this,
          actual !== undefined,
          `expected response to have header ${wanted}`,
          `expected response not to have header ${wanted}`,
        ).to.be.true;
        return;
      }
      if (!negate) chai.expect(actual !== undefined, `expected response to have header ${wanted}`).to.be.true;
      const expected = String(value);
      inner(
        this,
        actual,
        `expected header ${wanted} to be '${expected}' but got '${String(actual)}'`,
        `expected header ${wanted} not to be '${expected}'`,
      ).to.equal(expected);
    });

    Assertion.addMethod("body", function (this: object, expected?: unknown) {
      const facts = factsOf(this);
      if (expected === undefined) {
        inner(this, facts.body, "expected response to have a body", "expected response not to have a body").to.not.be
          .empty;
      } else if (expected instanceof RegExp) {
        inner(this, facts.body, "expected response body to match", "expected response body not to match").to.match(
          expected,
        );
      } else if (typeof expected === "string") {
        inner(this, facts.body, "expected response body to match", "expected response body not to match").to.equal(
          expected,
        );
      } else {
        const parsed = parseJson(facts.body);
        inner(
          this,
          parsed.ok ? parsed.value : facts.body,
          "expected response body to match",
          "expected response body not to match",
        ).to.deep.equal(expected);
      }
    });

    Assertion.addMethod("jsonBody", function (this: object, pathOrValue?: unknown, value?: unknown) {
      const facts = factsOf(this);
      const parsed = parseJson(facts.body);
      const negate = flag(this, "negate") === true;
      if (pathOrValue === undefined) {
        inner(this, parsed.ok, "expected response body to be valid JSON", "expected response body not to be valid JSON")
          .to.be.true;
        return;
      }
      if (!parsed.ok) {
        // Nothing can be at a path of a body that is not JSON: a negated check passes.
        if (!negate) chai.expect(parsed.ok, "expected response body to be valid JSON").to.be.true;
        return;
      }
      if (typeof pathOrValue !== "string") {
        inner(
          this,
          parsed.value,
          "expected response body JSON to equal the value",
          "expected response body JSON not to equal the value",
        ).to.deep.equal(pathOrValue);
        return;
      }
      const path = pathOrValue;
      const subject = inner(
        this,
        parsed.value,
        `expected response body JSON to have path '${path}'`,
        `expected response body JSON not to have path '${path}'`,
      ).to.have;
      if (arguments.length < 2) subject.nested.property(path);
      else subject.deep.nested.property(path, value);
    });

    Assertion.addMethod("jsonSchema", function (this: object, schema: unknown, options?: object) {
      const facts = factsOf(this);
      const parsed = parseJson(facts.body);
      chai.expect(parsed.ok, "expected response body to be valid JSON").to.be.true;
      const Ajv = facts.ajv() as new (options?: object) => {
        validate(schema: unknown, data: unknown): boolean;
        errorsText(errors?: unknown): string;
        errors?: unknown;
      };
      const ajv = new Ajv(options ?? {});
      const valid = ajv.validate(schema, parsed.ok ? parsed.value : undefined);
      inner(
        this,
        valid,
        `expected response body to match the JSON schema: ${valid ? "" : ajv.errorsText(ajv.errors)}`,
        "expected response body not to match the JSON schema",
      ).to.be.true;
    });

    Assertion.addMethod("cookie", function (this: object, name: unknown, value?: unknown) {
      const facts = factsOf(this);
      const wanted = String(name);
      const cookie = facts.cookies.find((c) => c.name === wanted);
      if (value === undefined) {
        inner(
          this,
          cookie !== undefined,
          `expected response to have cookie ${wanted}`,
          `expected response not to have cookie ${wanted}`,
        ).to.be.true;
        return;
      }
      inner(
        this,
        cookie?.value,
        `expected cookie ${wanted} to be '${String(value)}'`,
        `expected cookie ${wanted} not to be '${String(value)}'`,
      ).to.equal(String(value));
    });
  });
}
