import { afterEach, describe, expect, it, vi } from "vitest";
import {
  copyRequestDraft,
  defaultAuth,
  defaultBody,
  makeKeyValue,
  makeRequestDraft,
  newId,
  type RequestAuth,
} from "./model";

afterEach(() => vi.useRealTimers());

describe("newId", () => {
  it("differs for ids made in the same millisecond", () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    const ids = Array.from({ length: 50 }, () => newId("kv"));
    expect(new Set(ids).size).toBe(50);
  });

  it.each([
    ["kv", /^kv_[0-9a-z]+$/],
    ["req", /^req_[0-9a-z]+$/],
    [undefined, /^id_[0-9a-z]+$/],
  ])("prefix %s gives %s", (prefix, pattern) => {
    expect(newId(prefix)).toMatch(pattern);
  });

  it("starts with the time in base 36", () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    expect(newId("tab").startsWith(`tab_${(1_700_000_000_000).toString(36)}`)).toBe(true);
  });
});

describe("factories", () => {
  it("makeKeyValue fills defaults and a kv id", () => {
    const row = makeKeyValue();
    expect(row).toEqual({ id: expect.stringMatching(/^kv_/), key: "", value: "", description: "", enabled: true });
    expect(makeKeyValue("a", "b", "c", false)).toMatchObject({
      key: "a",
      value: "b",
      description: "c",
      enabled: false,
    });
  });

  it("defaults of auth and body", () => {
    expect(defaultAuth()).toEqual({
      type: "none",
      bearerToken: "",
      basicUsername: "",
      basicPassword: "",
      apiKeyName: "X-API-Key",
      apiKeyValue: "",
      apiKeyLocation: "header",
    });
    expect(defaultBody()).toEqual({ type: "none", json: "{\n  \n}", raw: "", formData: [], urlencoded: [] });
    expect(defaultBody().formData).not.toBe(defaultBody().formData);
  });

  it.each<[string, Parameters<typeof makeRequestDraft>[0], Record<string, unknown>]>([
    ["no fields", undefined, { method: "GET", url: "", params: [], headers: [], preRequestScript: "", tests: "" }],
    ["method only", { method: "POST" }, { method: "POST", url: "", auth: defaultAuth(), body: defaultBody() }],
    [
      "partial auth taken whole",
      { auth: { type: "bearer", bearerToken: "t" } as RequestAuth },
      { auth: { type: "bearer", bearerToken: "t" } },
    ],
  ])("makeRequestDraft with %s", (_name, fields, expected) => {
    const draft = makeRequestDraft(fields);
    expect(draft).toMatchObject(expected);
    if (fields?.auth) expect(draft.auth).toStrictEqual(fields.auth);
  });
});

describe("copyRequestDraft", () => {
  const source = {
    kind: "request" as const,
    id: "req_1",
    name: "Saved",
    operationKey: "GET /x",
    ...makeRequestDraft({
      method: "PUT",
      url: "https://x",
      params: [makeKeyValue("p", "1")],
      headers: [makeKeyValue("h", "2")],
      body: { ...defaultBody(), type: "form-data", formData: [makeKeyValue("f", "3")] },
    }),
  };

  it("copies draft fields only, keeping row ids", () => {
    const copy = copyRequestDraft(source);
    expect(Object.keys(copy).sort()).toEqual(
      ["auth", "body", "headers", "method", "params", "preRequestScript", "tests", "url"].sort(),
    );
    expect(copy.params[0].id).toBe(source.params[0].id);
    expect(copy.body.formData[0]).toEqual(source.body.formData[0]);
  });

  it("shares no records with its source", () => {
    const copy = copyRequestDraft(source);
    expect(copy.params[0]).not.toBe(source.params[0]);
    expect(copy.headers).not.toBe(source.headers);
    expect(copy.auth).not.toBe(source.auth);
    expect(copy.body).not.toBe(source.body);
    expect(copy.body.formData[0]).not.toBe(source.body.formData[0]);
    copy.params[0].value = "changed";
    expect(source.params[0].value).toBe("1");
  });

  it("gives missing scripts as empty text", () => {
    const { preRequestScript: _p, tests: _t, ...older } = source;
    const copy = copyRequestDraft(older);
    expect(copy.preRequestScript).toBe("");
    expect(copy.tests).toBe("");
  });
});

describe("copyRequestDraft of damaged records", () => {
  it("fills missing parts with defaults", () => {
    const damaged = { method: "GET", url: undefined, params: null, auth: undefined, body: { type: "raw", raw: "x" } };
    const copy = copyRequestDraft(damaged as never);
    expect(copy).toEqual({ ...makeRequestDraft({ body: { ...defaultBody(), type: "raw", raw: "x" } }) });
  });
});
