// "Copy as cURL" followed by "Import from cURL" must give back the request.

import { describe, expect, test } from "vitest";
import {
  defaultAuth,
  defaultBody,
  makeKeyValue,
  makeRequestDraft,
  type KeyValueRow,
  type RequestDraft,
} from "../request/model";
import { prepareRequest } from "../request/prepare";
import { copyAsCurlText } from "../snippets/targets";
import { parseCurlCommand } from "./curl";

const kv = (key: string, value: string) => makeKeyValue(key, value);
const pairs = (rows: readonly KeyValueRow[]) => rows.map((row) => [row.key, row.value]);

function roundTrip(draft: RequestDraft): RequestDraft {
  const result = parseCurlCommand(copyAsCurlText(draft, []));
  if (!result.ok) throw new Error(result.error);
  expect(result.value.warnings).toEqual([]);
  return makeRequestDraft(result.value.request);
}

const drafts: [string, RequestDraft][] = [
  [
    "JSON POST with bearer token",
    makeRequestDraft({
      method: "POST",
      url: "https://api.example.com/v1/items",
      params: [kv("page", "2"), kv("q", "red & blue = +purple é")],
      headers: [
        kv("Accept", "application/json"),
        kv("X-Note", `it's "quoted" $HOME \`id\``),
        kv("Content-Type", "application/json"),
      ],
      auth: { ...defaultAuth(), type: "bearer", bearerToken: "eyJ.abc.def" },
      body: { ...defaultBody(), type: "json", json: '{\n  "name": "Widget",\n  "tags": [\n    "a\'b"\n  ]\n}' },
    }),
  ],
  [
    "urlencoded PUT with basic auth",
    makeRequestDraft({
      method: "PUT",
      url: "http://localhost:8080/form",
      headers: [kv("Content-Type", "application/x-www-form-urlencoded")],
      auth: { ...defaultAuth(), type: "basic", basicUsername: "ann", basicPassword: "p@ss:wörd" },
      body: { ...defaultBody(), type: "urlencoded", urlencoded: [kv("a", "1 2"), kv("b", "x&y=z"), kv("c", "")] },
    }),
  ],
  [
    "multipart form",
    makeRequestDraft({
      method: "POST",
      url: "https://upload.example.com/files",
      headers: [kv("X-Client", "vantory")],
      body: { ...defaultBody(), type: "form-data", formData: [kv("title", "Q3 'final'"), kv("path", "@not-a-file")] },
    }),
  ],
  [
    "raw DELETE with text",
    makeRequestDraft({
      method: "DELETE",
      url: "https://api.example.com/items/7#section",
      headers: [kv("Content-Type", "text/plain")],
      body: { ...defaultBody(), type: "raw", raw: "line one\nline 'two'\n\ttabbed" },
    }),
  ],
  ["plain GET", makeRequestDraft({ url: "https://api.example.com/search", params: [kv("q", "a+b c")] })],
  ["OPTIONS without anything", makeRequestDraft({ method: "OPTIONS", url: "http://a" })],
];

describe("Copy as cURL → Import from cURL", () => {
  test.each(drafts)("%s", (_name, draft) => {
    const back = roundTrip(draft);
    expect(back.method).toBe(draft.method);
    expect(back.url).toBe(draft.url);
    expect(pairs(back.params)).toEqual(pairs(draft.params));
    expect(pairs(back.headers)).toEqual(pairs(draft.headers));
    expect(back.auth).toEqual(draft.auth);
    expect(back.body.type).toBe(draft.body.type);
    expect(back.body.json).toBe(draft.body.json);
    expect(back.body.raw).toBe(draft.body.raw);
    expect(pairs(back.body.urlencoded)).toEqual(pairs(draft.body.urlencoded));
    expect(pairs(back.body.formData)).toEqual(pairs(draft.body.formData));
  });

  test("an API key comes back as the header it was sent as", () => {
    const draft = makeRequestDraft({
      method: "PATCH",
      url: "https://api.example.com/me",
      auth: { ...defaultAuth(), type: "apikey", apiKeyName: "X-API-Key", apiKeyValue: "k-1" },
      body: { ...defaultBody(), type: "json", json: '{\n  "a": 1\n}' },
    });
    expect(prepareRequest(roundTrip(draft), [])).toEqual(prepareRequest(draft, []));
  });
});
