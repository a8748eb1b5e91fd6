import { describe, expect, it } from "vitest";
import { isApplePlatform, isImageMediaType, mediaTypeOf, prettyBody, tableModel, previewDocument } from "./bodyDisplay";

it.each([
  ["image/png", "image/png"],
  [" application/pdf ; name=a.pdf", "application/pdf"],
  ["", "application/octet-stream"],
  [";charset=x", "application/octet-stream"],
])("media type of %j is %s", (contentType, media) => expect(mediaTypeOf(contentType)).toBe(media));

it("recognises images and Apple platforms", () => {
  expect([
    isImageMediaType("image/svg+xml"),
    isImageMediaType("IMAGE/PNG"),
    isImageMediaType("application/pdf"),
  ]).toEqual([true, true, false]);
  expect(["MacIntel", "iPad", "Linux x86_64", "Win32"].map(isApplePlatform)).toEqual([true, true, false, false]);
});

it.each([
  ['{"a":[1,{"b":null}]}', "json", '{\n  "a": [\n    1,\n    {\n      "b": null\n    }\n  ]\n}'],
  ["{not json", "json", "{not json"],
  ['{"a":1}', "text", '{"a":1}'],
  ['{"id":12345678901234567890}', "json", '{\n  "id": 12345678901234567890\n}'],
])("pretty body of %j as %s", (body, format, want) => expect(prettyBody(body, format)).toBe(want));

describe("tableModel", () => {
  const tenKeys = JSON.stringify([Object.fromEntries("abcdefghij".split("").map((k, i) => [k, i]))]);
  it.each([
    { name: "plain text", body: "hello", want: null },
    { name: "a number", body: "42", want: null },
    { name: "an array of scalars", body: "[1, null, [2]]", want: null },
    {
      name: "one object",
      body: '{"id":1,"tags":["a"],"owner":{"n":1},"none":null}',
      want: { columns: ["id", "tags", "owner", "none"], rows: [["1", '["a"]', '{"n":1}', "—"]] },
    },
    {
      name: "objects with different keys, non-objects dropped",
      body: '[{"a":1}, 5, {"b":"x","a":true}, null]',
      want: {
        columns: ["a", "b"],
        rows: [
          ["1", "—"],
          ["true", "x"],
        ],
      },
    },
    {
      name: "ten keys",
      body: tenKeys,
      want: { columns: "abcdefgh".split(""), rows: [["0", "1", "2", "3", "4", "5", "6", "7"]] },
    },
  ])("$name", ({ body, want }) => expect(tableModel(body)).toEqual(want));
});

describe("previewDocument", () => {
  const blocked = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'none'; base-uri 'none'";
  const meta = (policy: string) => `<meta http-equiv="Content-Security-Policy" content="${policy}">`;
  it.each([
    ["a fragment", "<b>x</b>", false, meta(blocked) + "<b>x</b>"],
    [
      "after a leading doctype",
      "<!DOCTYPE html><html><head><link rel=stylesheet href=//x/a.css>",
      false,
      "<!DOCTYPE html>" + meta(blocked) + "<html><head><link rel=stylesheet href=//x/a.css>",
    ],
    [
      "remote images allowed",
      "<img src=http://x/a.png>",
      true,
      meta(blocked.replace("img-src data:", "img-src data: http: https:")) + "<img src=http://x/a.png>",
    ],
  ])("puts the policy first: %s", (_, html, remote, want) => {
    expect(previewDocument(html as string, remote as boolean)).toBe(want);
  });
});
