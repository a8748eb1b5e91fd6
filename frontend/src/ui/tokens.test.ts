import { describe, expect, it } from "vitest";
import { HTTP_METHODS } from "../request/model";
import { METHOD_COLOR_TOKENS, methodBadgeLabel, statusTone, statusToneToken } from "./tokens";

describe("status tones and method badges", () => {
  it.each([
    [100, "success"],
    [200, "success"],
    [299, "success"],
    [300, "info"],
    [399, "info"],
    [404, "warning"],
    [499, "warning"],
    [500, "danger"],
    [503, "danger"],
  ])("statusTone(%i) is %s", (code, tone) => {
    expect(statusTone(code)).toBe(tone);
  });

  it("info uses the primary colour", () => {
    expect(statusToneToken("info")).toBe("primary");
    expect(statusToneToken("danger")).toBe("danger");
  });

  it("lists the seven methods in order with their tokens", () => {
    expect(HTTP_METHODS).toEqual(["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"]);
    expect(HTTP_METHODS.map((m) => METHOD_COLOR_TOKENS[m])).toEqual([
      "primary",
      "success",
      "warning",
      "purple",
      "danger",
      "teal",
      "fg-secondary",
    ]);
  });

  it.each(HTTP_METHODS.map((m) => [m, m === "OPTIONS" ? "OPT" : m]))("badge of %s reads %s", (method, label) => {
    expect(methodBadgeLabel(method)).toBe(label);
  });
});
