import { describe, expect, it } from "vitest";
import type { BodyType, HttpMethod } from "../../request/model";
import { beautifyJson, bodyWarning } from "./body";

describe("beautifyJson", () => {
  it.each<[string, string, string | null]>([
    ["object", '{"a":1,"b":[1,2]}', '{\n  "a": 1,\n  "b": [\n    1,\n    2\n  ]\n}'],
    ["big integer kept as typed", '{"id":12345678901234567890}', '{\n  "id": 12345678901234567890\n}'],
    ["scalar", " 5 ", "5"],
    ["not JSON", "{a:1}", null],
    ["empty", "", null],
    ["trailing garbage", '{"a":1} x', null],
  ])("%s", (_name, text, expected) => {
    expect(beautifyJson(text)).toBe(expected);
  });
});

describe("bodyWarning", () => {
  it.each<[HttpMethod, BodyType, string | null]>([
    ["GET", "json", "Not sent with GET requests"],
    ["HEAD", "raw", "Not sent with HEAD requests"],
    ["GET", "none", null],
    ["POST", "json", null],
    ["DELETE", "form-data", null],
  ])("%s with %s", (method, type, expected) => {
    expect(bodyWarning(method, type)).toBe(expected);
  });
});
