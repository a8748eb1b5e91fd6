import { describe, expect, it } from "vitest";
import { makeKeyValue, makeRequestDraft, type KeyValueRow } from "./model";
import { prepareForSend, prepareRequest } from "./prepare";
import {
  applyPathVariables,
  normalizeDraft,
  paramsFromUrl,
  paramsInSync,
  pathVariableNames,
  pathVariablesFromUrl,
  urlWithParams,
  wireUrl,
  withParams,
  withUrl,
} from "./url";

const kv = (key: string, value = "", enabled = true, description = "") =>
  makeKeyValue(key, value, description, enabled);
const pairs = (rows: readonly KeyValueRow[]) => rows.map((row) => [row.key, row.value, row.enabled]);
let counter = 0;
const ids = (prefix: string) => `${prefix}_${(counter += 1)}`;

describe("URL to rows and back", () => {
  // Each URL reads into rows, and the rows write back the very same URL.
  it.each<[string, string, [string, string][]]>([
    [
      "plain pairs",
      "https://a.test/x?page=2&q=cats",
      [
        ["page", "2"],
        ["q", "cats"],
      ],
    ],
    [
      "repeated keys",
      "https://a.test/x?tag=a&tag=b&tag=c",
      [
        ["tag", "a"],
        ["tag", "b"],
        ["tag", "c"],
      ],
    ],
    [
      "empty value",
      "https://a.test/x?flag=&b=1",
      [
        ["flag", ""],
        ["b", "1"],
      ],
    ],
    ["empty key", "https://a.test/x?=v", [["", "v"]]],
    [
      "encoded characters kept as written",
      "https://a.test/x?q=a%20b%26c&e=%C3%A9",
      [
        ["q", "a%20b%26c"],
        ["e", "%C3%A9"],
      ],
    ],
    ["equals inside a value", "https://a.test/x?f=a=b", [["f", "a=b"]]],
    ["fragment after the query", "https://a.test/x?a=1#top", [["a", "1"]]],
    ["question mark in the fragment only", "https://a.test/x#a?b=1", []],
    [
      "{{vars}} in keys and values",
      "{{base}}/x?{{key}}={{value}}&k=pre-{{v}}",
      [
        ["{{key}}", "{{value}}"],
        ["k", "pre-{{v}}"],
      ],
    ],
    ["no query", "https://a.test/users/:id", []],
  ])("%s", (_name, url, expected) => {
    const rows = paramsFromUrl(url, [], ids);
    expect(rows.map((row) => [row.key, row.value])).toEqual(expected);
    expect(paramsInSync(url, rows)).toBe(true);
    if (expected.length > 0) expect(urlWithParams(url, rows)).toBe(url);
  });

  it("keeps disabled rows, descriptions and ids while the URL is typed", () => {
    const rows = [kv("a", "1", true, "first"), kv("off", "x", false, "kept"), kv("b", "2", true, "second")];
    const next = paramsFromUrl("u?a=1&b=22", rows, ids);
    expect(pairs(next)).toEqual([
      ["a", "1", true],
      ["off", "x", false],
      ["b", "22", true],
    ]);
    expect(next[0]).toBe(rows[0]);
    expect(next[2]).toMatchObject({ id: rows[2].id, description: "second" });
  });

  it("matches rows by key when a pair is added or removed in the middle", () => {
    const rows = [kv("a", "1", true, "A"), kv("c", "3", true, "C")];
    const added = paramsFromUrl("u?a=1&b=2&c=3", rows, ids);
    expect(added.map((row) => [row.key, row.description])).toEqual([
      ["a", "A"],
      ["b", ""],
      ["c", "C"],
    ]);
    const removed = paramsFromUrl("u?c=3", rows, ids);
    expect(removed.map((row) => [row.key, row.description])).toEqual([["c", "C"]]);
  });

  it("writes rows into the URL, escaping only what would break the query", () => {
    const url = urlWithParams("https://a.test/x?old=1#frag", [
      kv("a&b", "c#d"),
      kv("k=y", "v=w"),
      kv("off", "x", false),
      kv("", ""),
      kv("sp ace", "{{token}}"),
    ]);
    expect(url).toBe("https://a.test/x?a%26b=c%23d&k%3Dy=v=w&sp ace={{token}}#frag");
  });

  it("drops the question mark when no row is left", () => {
    expect(urlWithParams("https://a.test/x?a=1#f", [kv("a", "1", false)])).toBe("https://a.test/x#f");
  });

  it("typing into the URL and editing rows keep each other in step", () => {
    let draft = makeRequestDraft();
    for (const url of ["h", "https://a.test/x?", "https://a.test/x?p", "https://a.test/x?p=1&q"]) {
      draft = { ...draft, ...withUrl(draft, url) };
    }
    expect(pairs(draft.params)).toEqual([
      ["p", "1", true],
      ["q", "", true],
    ]);
    draft = { ...draft, ...withParams(draft, [draft.params[0], { ...draft.params[1], value: "a b" }]) };
    expect(draft.url).toBe("https://a.test/x?p=1&q=a b");
    draft = { ...draft, ...withParams(draft, [{ ...draft.params[0], enabled: false }, draft.params[1]]) };
    expect(draft.url).toBe("https://a.test/x?q=a b");
  });
});

describe("path variables", () => {
  it.each<[string, string, string[]]>([
    ["after the host", "https://a.test/users/:id/posts/:postId", ["id", "postId"]],
    ["a port is no variable", "http://localhost:8080/users/:id", ["id"]],
    ["without a scheme", "localhost:3000/:a-b", ["a-b"]],
    ["after a variable origin", "{{baseUrl}}/orgs/:org", ["org"]],
    ["not in the query", "https://a.test/x?at=:time", []],
    ["inside a segment is no variable", "https://a.test/v1/things:batchGet", []],
    ["repeated once", "/a/:x/b/:x", ["x"]],
  ])("%s", (_name, url, names) => {
    expect(pathVariableNames(url)).toEqual(names);
  });

  it("keeps values by name, and by place when renamed", () => {
    const rows = [kv("id", "7", true, "user"), kv("post", "9")];
    const renamed = pathVariablesFromUrl("/u/:id/p/:postId", rows, ids);
    expect(renamed.map((row) => [row.key, row.value])).toEqual([
      ["id", "7"],
      ["postId", "9"],
    ]);
    expect(renamed[0]).toBe(rows[0]);
    expect(pathVariablesFromUrl("/u/:id/p/:post", rows, ids)).toBe(rows);
  });

  it("substitutes values into the path only", () => {
    const rows = [kv("id", "7"), kv("empty", "")];
    expect(applyPathVariables("http://h:80/u/:id/:empty?x=/:id#/:id", rows)).toBe("http://h:80/u/7/:empty?x=/:id#/:id");
  });

  it("are sent with their values, variables included", () => {
    const draft = makeRequestDraft({ url: "{{base}}/users/:id", pathVariables: [kv("id", "{{userId}}")] });
    const vars = [
      { key: "base", value: "https://a.test" },
      { key: "userId", value: "42" },
    ];
    expect(prepareRequest(draft, vars).url).toBe("https://a.test/users/42");
  });
});

describe("sending the URL as shown", () => {
  const vars = [
    { key: "base", value: "https://a.test" },
    { key: "q", value: "x y" },
  ];

  it("does not append rows that are already the URL's query", () => {
    const draft = makeRequestDraft({ url: "{{base}}/s?q={{q}}&n=1", params: [kv("q", "{{q}}"), kv("n", "1")] });
    expect(prepareRequest(draft, vars).url).toBe("https://a.test/s?q=x y&n=1");
  });

  it.each<[string, Parameters<typeof makeRequestDraft>[0], string]>([
    ["a reference in a query value", { url: "https://a.test/?t={{token}}", params: [kv("t", "{{token}}")] }, "token"],
    ["a reference in a query key", { url: "https://a.test/?{{k}}=1", params: [kv("{{k}}", "1")] }, "k"],
    ["a reference in a legacy row", { url: "https://a.test/", params: [kv("t", "{{token}}")] }, "token"],
    [
      "an API key sent in the query",
      {
        url: "https://a.test/",
        auth: {
          ...makeRequestDraft().auth,
          type: "apikey",
          apiKeyName: "key",
          apiKeyValue: "{{apiKey}}",
          apiKeyLocation: "query",
        },
      },
      "apiKey",
    ],
    ["a path variable's value", { url: "https://a.test/:id", pathVariables: [kv("id", "{{userId}}")] }, "userId"],
  ])("stops at %s", (_name, fields, name) => {
    expect(prepareForSend(makeRequestDraft(fields), [])).toEqual({
      ok: false,
      error: `Variable "${name}" is not defined in the selected environment.`,
    });
  });

  it.each([
    ["blank and braces", "https://a.test/a b?q={{x}}", "https://a.test/a%20b?q=%7B%7Bx%7D%7D"],
    ["existing escapes kept, stray percent escaped", "https://a.test/?a=%20&b=100%", "https://a.test/?a=%20&b=100%25"],
    ["non-ASCII as UTF-8", "https://a.test/é?q=ü", "https://a.test/%C3%A9?q=%C3%BC"],
    ["host left alone", "https://bücher.test/x", "https://bücher.test/x"],
    ["reserved characters kept", "https://a.test/p;x?a=1,2&b=c:d/e@f+g", "https://a.test/p;x?a=1,2&b=c:d/e@f+g"],
  ])("wire form: %s", (_name, url, expected) => {
    expect(wireUrl(url)).toBe(expected);
  });
});

describe("older drafts", () => {
  it("get their rows written into the URL once, as they were sent", () => {
    const draft = makeRequestDraft({
      url: "https://a.test/x?keep=1#f",
      params: [kv("page", "2", true, "which"), kv("off", "x", false), kv("q", "a&b+c")],
    });
    const merged = normalizeDraft(draft);
    expect(merged.url).toBe("https://a.test/x?keep=1&page=2&q=a%26b%2Bc#f");
    expect(pairs(merged.params)).toEqual([
      ["keep", "1", true],
      ["off", "x", false],
      ["page", "2", true],
      ["q", "a%26b%2Bc", true],
    ]);
    expect(merged.params.find((row) => row.key === "page")?.description).toBe("which");
    expect(normalizeDraft(merged)).toBe(merged);
  });

  it("in step come back untouched", () => {
    const draft = makeRequestDraft({ url: "u?a=1", params: [kv("a", "1")] });
    expect(normalizeDraft(draft)).toBe(draft);
    const plain = makeRequestDraft({ url: "https://a.test" });
    expect(normalizeDraft(plain)).toBe(plain);
    expect("pathVariables" in normalizeDraft(plain)).toBe(false);
  });

  it("gain rows for a query typed into the URL and for path variables", () => {
    const merged = normalizeDraft(makeRequestDraft({ url: "/u/:id?page=2" }));
    expect(pairs(merged.params)).toEqual([["page", "2", true]]);
    expect(merged.pathVariables?.map((row) => row.key)).toEqual(["id"]);
  });
});
