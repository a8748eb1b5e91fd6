import { describe, expect, it } from "vitest";
import {
  defaultAuth,
  defaultBody,
  makeKeyValue,
  makeRequestDraft,
  type KeyValueRow,
  type RequestAuth,
  type RequestBody,
} from "./model";
import {
  activeRows,
  appendQuery,
  base64Utf8,
  firstVariableName,
  prepareForSend,
  prepareRequest,
  substituteVariables,
} from "./prepare";

const vars = (entries: Record<string, string>) => Object.entries(entries).map(([key, value]) => ({ key, value }));
const kv = (key: string, value = "", enabled = true) => makeKeyValue(key, value, "", enabled);

describe("substituteVariables", () => {
  it.each([
    ["known name", "{{baseUrl}}/users", { baseUrl: "https://api" }, "https://api/users"],
    ["blanks inside braces", "Bearer {{ token }}", { token: "t1" }, "Bearer t1"],
    ["unknown name kept as written", "{{ missing }}/x", {}, "{{ missing }}/x"],
    ["blank inside name is no reference", "{{to ken}}", { "to ken": "x", to: "y" }, "{{to ken}}"],
    ["empty value removes reference", "a{{e}}b", { e: "" }, "ab"],
    ["one pass only", "{{a}}", { a: "{{b}}", b: "deep" }, "{{b}}"],
    ["case-sensitive", "{{Name}}", { name: "x" }, "{{Name}}"],
    ["dots and hyphens", "{{a.b-c_d}}", { "a.b-c_d": "ok" }, "ok"],
    ["several references", "{{a}}-{{b}}-{{a}}", { a: "1", b: "2" }, "1-2-1"],
    ["replacement text is literal", "{{a}}", { a: "$&$1" }, "$&$1"],
  ])("%s", (_name, text, variables, expected) => {
    expect(substituteVariables(text, vars(variables))).toBe(expected);
  });

  it("last occurrence of a name wins", () => {
    expect(
      substituteVariables("{{a}}", [
        { key: "a", value: "1" },
        { key: "a", value: "2" },
      ]),
    ).toBe("2");
  });

  it("returns text without braces untouched", () => {
    const text = "plain";
    expect(substituteVariables(text, vars({ plain: "x" }))).toBe(text);
  });
});

describe("firstVariableName", () => {
  it.each([
    ["x {{ a }} {{b}}", "a"],
    ["none here", null],
    ["{{bad name}} {{good}}", "good"],
    ["{{}}", null],
  ])("%s → %s", (text, name) => {
    expect(firstVariableName(text)).toBe(name);
  });
});

describe("activeRows", () => {
  it("keeps enabled rows with a non-blank key, in order", () => {
    const rows = [kv("a"), kv("b", "", false), kv("  "), kv(" c ")];
    expect(activeRows(rows).map((row) => row.key)).toEqual(["a", " c "]);
  });
});

describe("appendQuery", () => {
  const rows = [kv("page", "1"), kv("q", "a b")];
  it.each([
    ["no question mark", "https://x/y", rows, "https://x/y?page=1&q=a%20b"],
    ["ends in question mark", "https://x/y?", rows, "https://x/y?page=1&q=a%20b"],
    ["ends in ampersand", "https://x/y?a=1&", rows, "https://x/y?a=1&page=1&q=a%20b"],
    ["existing query", "https://x/y?a=1", rows, "https://x/y?a=1&page=1&q=a%20b"],
    ["fragment kept at the end", "https://x/y#top", rows, "https://x/y?page=1&q=a%20b#top"],
    ["question mark only in fragment", "https://x/y#a?b", rows, "https://x/y?page=1&q=a%20b#a?b"],
    ["empty fragment", "https://x/y#", rows, "https://x/y?page=1&q=a%20b#"],
    ["no active rows", "https://x/y", [kv("a", "1", false), kv(" ")], "https://x/y"],
    ["empty value", "u", [kv("flag")], "u?flag="],
    ["component encoding", "u", [kv("a&b=", "é/?#!~*'()")], "u?a%26b%3D=%C3%A9%2F%3F%23!~*'()"],
    ["lone surrogate does not throw", "u", [kv("k", "\uD800")], "u?k=%EF%BF%BD"],
  ])("%s", (_name, url, list, expected) => {
    expect(appendQuery(url, list)).toBe(expected);
  });
});

describe("base64Utf8", () => {
  it.each([
    ["", ""],
    ["user:", "dXNlcjo="],
    ["user:pass", "dXNlcjpwYXNz"],
    ["ü:€", "w7w64oKs"],
  ])("%j → %s", (text, expected) => {
    expect(base64Utf8(text)).toBe(expected);
  });

  it("handles texts longer than one chunk", () => {
    const text = "a".repeat(100_000);
    expect(Buffer.from(base64Utf8(text), "base64").toString()).toBe(text);
  });
});

describe("prepareRequest", () => {
  const env = vars({ baseUrl: "https://api.test", token: "secret", user: "ann", empty: "", blank: "" });
  const auth = (fields: Partial<RequestAuth>): RequestAuth => ({ ...defaultAuth(), ...fields });
  const body = (fields: Partial<RequestBody>): RequestBody => ({ ...defaultBody(), ...fields });

  it.each<[string, Partial<RequestAuth>, { key: string; value: string }[], string]>([
    ["none", { type: "none", bearerToken: "x" }, [], "https://api.test/x"],
    [
      "bearer",
      { type: "bearer", bearerToken: "{{token}}" },
      [{ key: "Authorization", value: "Bearer secret" }],
      "https://api.test/x",
    ],
    ["bearer empty token adds nothing", { type: "bearer", bearerToken: "" }, [], "https://api.test/x"],
    [
      "bearer to an empty variable",
      { type: "bearer", bearerToken: "{{empty}}" },
      [{ key: "Authorization", value: "Bearer " }],
      "https://api.test/x",
    ],
    [
      "basic",
      { type: "basic", basicUsername: "{{user}}", basicPassword: "pw" },
      [{ key: "Authorization", value: "Basic YW5uOnB3" }],
      "https://api.test/x",
    ],
    [
      "basic without password",
      { type: "basic", basicUsername: "user" },
      [{ key: "Authorization", value: "Basic dXNlcjo=" }],
      "https://api.test/x",
    ],
    ["basic both empty", { type: "basic" }, [], "https://api.test/x"],
    [
      "api key header",
      { type: "apikey", apiKeyValue: "{{token}}" },
      [{ key: "X-API-Key", value: "secret" }],
      "https://api.test/x",
    ],
    [
      "api key query after params",
      { type: "apikey", apiKeyName: "key", apiKeyValue: "{{token}}", apiKeyLocation: "query" },
      [],
      "https://api.test/x?page=1&key=secret",
    ],
    ["api key empty name", { type: "apikey", apiKeyName: "" }, [], "https://api.test/x"],
    [
      "api key name blank after substitution",
      { type: "apikey", apiKeyName: "{{blank}}", apiKeyLocation: "query" },
      [],
      "https://api.test/x",
    ],
  ])("auth %s", (name, authFields, authHeaders, url) => {
    const params = name.startsWith("api key query") ? [kv("page", "1")] : [];
    const draft = makeRequestDraft({
      url: " {{baseUrl}}/x ",
      params,
      headers: [kv("Accept", "*/*")],
      auth: auth(authFields),
    });
    const prepared = prepareRequest(draft, env);
    expect(prepared.url).toBe(url);
    expect(prepared.headers).toEqual([{ key: "Accept", value: "*/*" }, ...authHeaders]);
  });

  it("keeps a user's own Authorization header beside the generated one", () => {
    const draft = makeRequestDraft({
      url: "u",
      headers: [kv("Authorization", "mine")],
      auth: auth({ type: "bearer", bearerToken: "t" }),
    });
    expect(prepareRequest(draft, []).headers).toEqual([
      { key: "Authorization", value: "mine" },
      { key: "Authorization", value: "Bearer t" },
    ]);
  });

  it.each<[string, string, Partial<RequestBody>, KeyValueRow[], string | null, unknown]>([
    ["json", "POST", { type: "json", json: '{"t":"{{token}}"}' }, [], '{"t":"secret"}', null],
    ["raw", "PUT", { type: "raw", raw: "hi {{user}}" }, [], "hi ann", null],
    [
      "urlencoded",
      "POST",
      { type: "urlencoded", urlencoded: [kv("a b", "{{user}}&"), kv("off", "x", false)] },
      [],
      "a%20b=ann%26",
      null,
    ],
    ["urlencoded with no active rows", "POST", { type: "urlencoded", urlencoded: [kv(" ")] }, [], "", null],
    [
      "form-data",
      "POST",
      { type: "form-data", formData: [kv("f", "{{user}}"), kv("", "dropped")] },
      [],
      null,
      [{ key: "f", value: "ann" }],
    ],
    ["form-data with no rows", "PATCH", { type: "form-data" }, [], null, []],
    ["none", "POST", { type: "none" }, [], null, null],
    ["GET ignores json", "GET", { type: "json", json: "{}" }, [], null, null],
    ["HEAD ignores form", "HEAD", { type: "form-data", formData: [kv("f")] }, [], null, null],
    [
      "user content type wins",
      "POST",
      { type: "json" },
      [kv("content-TYPE", "application/vnd+json")],
      "{\n  \n}",
      null,
    ],
  ])("body %s", (name, method, bodyFields, headers, expectedBody, expectedForm) => {
    const draft = makeRequestDraft({ method: method as never, url: "u", headers, body: body(bodyFields) });
    const prepared = prepareRequest(draft, env);
    expect(prepared.body).toBe(expectedBody);
    expect(prepared.formFields).toEqual(expectedForm);
    const contentTypes = prepared.headers.filter((h) => h.key.toLowerCase() === "content-type");
    const expectedType = {
      json: "application/json",
      raw: "text/plain",
      urlencoded: "application/x-www-form-urlencoded",
      "urlencoded with no active rows": "application/x-www-form-urlencoded",
    }[name];
    if (name === "user content type wins")
      expect(contentTypes).toEqual([{ key: "content-TYPE", value: "application/vnd+json" }]);
    else if (expectedType) expect(contentTypes).toEqual([{ key: "Content-Type", value: expectedType }]);
    else expect(contentTypes).toEqual([]);
  });

  it("adds the content type after user headers and authorisation", () => {
    const draft = makeRequestDraft({
      method: "POST",
      url: "u",
      headers: [kv("A", "1")],
      auth: auth({ type: "bearer", bearerToken: "t" }),
      body: body({ type: "json", json: "{}" }),
    });
    expect(prepareRequest(draft, []).headers.map((h) => h.key)).toEqual(["A", "Authorization", "Content-Type"]);
  });

  it("substitutes header names and values and drops disabled rows", () => {
    const draft = makeRequestDraft({ url: "u", headers: [kv("X-{{user}}", "{{token}}"), kv("Off", "x", false)] });
    expect(prepareRequest(draft, env).headers).toEqual([{ key: "X-ann", value: "secret" }]);
  });

  it("substitutes parameters and drops those whose key becomes blank", () => {
    const draft = makeRequestDraft({ url: "{{baseUrl}}", params: [kv("{{blank}}", "x"), kv("q", "{{user}}")] });
    expect(prepareRequest(draft, env).url).toBe("https://api.test?q=ann");
  });

  it("does not trim the substituted URL nor add a scheme", () => {
    const draft = makeRequestDraft({ url: "{{pad}}example.com" });
    expect(prepareRequest(draft, vars({ pad: " " })).url).toBe(" example.com");
  });
});

describe("prepareForSend", () => {
  it.each<[string, Parameters<typeof makeRequestDraft>[0], Record<string, string>, string | null]>([
    ["blank URL", { url: "   " }, {}, "Enter a request URL to send."],
    [
      "undefined in URL",
      { url: "{{baseUrl}}/users" },
      {},
      'Variable "baseUrl" is not defined in the selected environment.',
    ],
    ["defined with empty value", { url: "{{host}}/x" }, { host: "" }, null],
    [
      "value brings in another reference",
      { url: "{{a}}" },
      { a: "{{b}}" },
      'Variable "b" is not defined in the selected environment.',
    ],
    [
      "URL is checked before headers",
      { url: "{{u}}", headers: [kv("H", "{{h}}")] },
      {},
      'Variable "u" is not defined in the selected environment.',
    ],
    [
      "header value",
      { url: "x", headers: [kv("H", "{{h}}")] },
      {},
      'Variable "h" is not defined in the selected environment.',
    ],
    ["header names are not checked", { url: "x", headers: [kv("{{n}}", "v")] }, {}, null],
    [
      "body is not checked",
      { method: "POST", url: "x", body: { ...defaultBody(), type: "raw", raw: "{{b}}" } },
      {},
      null,
    ],
  ])("%s", (_name, fields, variables, error) => {
    const result = prepareForSend(makeRequestDraft(fields), vars(variables));
    if (error === null) expect(result.ok).toBe(true);
    else expect(result).toEqual({ ok: false, error });
  });

  it("gives the prepared request", () => {
    const result = prepareForSend(makeRequestDraft({ url: "{{baseUrl}}/users" }), vars({ baseUrl: "https://a" }));
    expect(result).toEqual({
      ok: true,
      request: { method: "GET", url: "https://a/users", headers: [], body: null, formFields: null },
    });
  });
});
