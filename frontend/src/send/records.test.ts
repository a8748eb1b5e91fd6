import { describe, expect, it } from "vitest";
import { makeKeyValue, makeRequestDraft, type RequestDraft } from "../request/model";
import {
  mergeScriptRequest,
  responseFormatFor,
  scriptRequestView,
  scriptResponseView,
  toReceivedResponse,
} from "./records";

describe("responseFormatFor", () => {
  it.each([
    ["application/json; charset=utf-8", "json"],
    ["application/problem+json", "json"],
    ["APPLICATION/JSON", "text"],
    ["text/html", "html"],
    ["application/xhtml+xml", "html"],
    ["application/xml", "xml"],
    ["text/plain", "text"],
    ["", "text"],
  ])("%j gives %s", (contentType, format) => expect(responseFormatFor(contentType)).toBe(format));
});

it("turns the backend answer into the tab's record with lists never null", () => {
  const received = toReceivedResponse(
    {
      status: 201,
      statusText: "Created",
      headers: null,
      cookies: null,
      body: "aGk=",
      bodyEncoding: "base64",
      contentType: "image/png",
      timeMs: 12,
      sizeBytes: 2,
      truncated: true,
    },
    1234,
  );
  expect(received).toEqual({
    status: 201,
    statusText: "Created",
    headers: [],
    cookies: [],
    body: "aGk=",
    bodyEncoding: "base64",
    truncated: true,
    contentType: "image/png",
    timeMs: 12,
    sizeBytes: 2,
    receivedAt: 1234,
  });
  expect(scriptResponseView(received).body).toBe("");
});

function draftWith(body: Partial<RequestDraft["body"]>): RequestDraft {
  const draft = makeRequestDraft({
    method: "POST",
    url: "{{base}}/users",
    headers: [makeKeyValue("A", "1"), makeKeyValue("B", "2", "", false), makeKeyValue(" ", "x")],
  });
  return { ...draft, body: { ...draft.body, ...body } };
}

it("shows scripts the unsubstituted request with active headers and the text body", () => {
  expect(scriptRequestView(draftWith({ type: "json", json: '{"a":1}' }))).toEqual({
    method: "POST",
    url: "{{base}}/users",
    headers: [{ key: "A", value: "1" }],
    body: '{"a":1}',
  });
  expect(scriptRequestView(draftWith({ type: "raw", raw: "hello" })).body).toBe("hello");
  expect(scriptRequestView(draftWith({ type: "form-data", raw: "hello" })).body).toBe("");
});

describe("mergeScriptRequest", () => {
  const cases: {
    name: string;
    body: Partial<RequestDraft["body"]>;
    script: { method: string; body: string };
    want: { method: string; type: string; json?: string; raw?: string };
  }[] = [
    {
      name: "unchanged body keeps the record",
      body: { type: "json", json: "{}" },
      script: { method: "PUT", body: "{}" },
      want: { method: "PUT", type: "json", json: "{}" },
    },
    {
      name: "raw body takes the text",
      body: { type: "raw", raw: "a" },
      script: { method: "GET", body: "b" },
      want: { method: "GET", type: "raw", raw: "b" },
    },
    {
      name: "form-data turns into JSON",
      body: { type: "form-data" },
      script: { method: "POST", body: '{"x":1}' },
      want: { method: "POST", type: "json", json: '{"x":1}' },
    },
    {
      name: "unknown verb is ignored",
      body: { type: "none" },
      script: { method: "BREW", body: "" },
      want: { method: "POST", type: "none" },
    },
    {
      name: "lower-case verb is not a method",
      body: { type: "none" },
      script: { method: "get", body: "" },
      want: { method: "POST", type: "none" },
    },
  ];
  it.each(cases)("$name", ({ body, script, want }) => {
    const draft = draftWith(body);
    const merged = mergeScriptRequest(draft, {
      method: script.method,
      url: "https://x.test",
      headers: [{ key: "C", value: "3" }],
      body: script.body,
    });
    expect(merged.method).toBe(want.method);
    expect(merged.url).toBe("https://x.test");
    expect(merged.body).toMatchObject({
      type: want.type,
      ...(want.json ? { json: want.json } : {}),
      ...(want.raw ? { raw: want.raw } : {}),
    });
    expect(merged.headers).toEqual([
      { id: expect.stringMatching(/^kv_/), key: "C", value: "3", description: "", enabled: true },
    ]);
    expect(merged.params).toBe(draft.params);
    expect(draft.url).toBe("{{base}}/users");
  });
});
