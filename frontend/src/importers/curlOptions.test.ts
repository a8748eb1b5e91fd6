import { execFileSync } from "node:child_process";
import { describe, expect, test } from "vitest";
import { LONG_OPTIONS_WITH_VALUE, SHORT_OPTIONS_WITH_VALUE } from "./curlOptions";

function curlHelp(): string | null {
  try {
    return execFileSync("curl", ["--help", "all"], { encoding: "utf8" });
  } catch {
    return null;
  }
}

const help = curlHelp();

describe("the option table against the curl on this machine", () => {
  test.skipIf(help === null)("every option curl lists with a value takes one here, and no other", () => {
    const takesValue = new Map<string, boolean>();
    for (const line of (help ?? "").split("\n")) {
      const match = /^ +(?:-([A-Za-z0-9#:]), )?(--[a-z0-9.-]+)( +[<[])?/.exec(line);
      if (!match) continue;
      const [, short, long, value] = match;
      takesValue.set(long, value !== undefined);
      if (short !== undefined) takesValue.set(short, value !== undefined);
    }
    expect(takesValue.size).toBeGreaterThan(200);
    for (const [option, value] of takesValue) {
      const table = option.startsWith("--") ? LONG_OPTIONS_WITH_VALUE : SHORT_OPTIONS_WITH_VALUE;
      expect([option, table.has(option)]).toEqual([option, value]);
    }
  });
});
