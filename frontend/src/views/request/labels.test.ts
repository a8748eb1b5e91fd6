import { describe, expect, it } from "vitest";
import type { KeyValueRow } from "../../request/model";
import {
  activeHeaderCount,
  containerLabel,
  enableRowLabel,
  initialSaveName,
  isApplePlatform,
  modifierName,
  sendHint,
} from "./labels";

const row = (key: string, enabled = true): KeyValueRow => ({ id: key, key, value: "", description: "", enabled });

describe("labels", () => {
  it.each<[string, { platform?: string; userAgent?: string } | undefined, boolean]>([
    ["mac platform", { platform: "MacIntel" }, true],
    ["mac user agent", { platform: "", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)" }, true],
    ["linux", { platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64)" }, false],
    ["no navigator", undefined, false],
  ])("isApplePlatform: %s", (_name, nav, expected) => {
    expect(isApplePlatform(nav)).toBe(expected);
  });

  it.each([
    [true, "⌘", "⌘↵"],
    [false, "Ctrl", "Ctrl+↵"],
  ])("modifier on apple=%s", (apple, modifier, hint) => {
    expect(modifierName(apple)).toBe(modifier);
    expect(sendHint(apple)).toBe(hint);
  });

  it("counts enabled headers whose key is not blank", () => {
    expect(activeHeaderCount([row("A"), row("B", false), row("  "), row("C")])).toBe(2);
  });

  it.each([
    [0, "Col"],
    [2, "\u2003\u2003Col"],
  ])("indents depth %i by em spaces", (depth, label) => {
    expect(containerLabel({ id: "x", label: "Col", depth })).toBe(label);
  });

  it.each([
    ["Untitled Request", ""],
    ["Get users", "Get users"],
  ])("save name for %s", (name, expected) => {
    expect(initialSaveName(name)).toBe(expected);
  });

  it.each([
    ["", "Enable row"],
    ["Accept", "Enable Accept"],
  ])("check box name for key %j", (key, expected) => {
    expect(enableRowLabel(key)).toBe(expected);
  });
});
