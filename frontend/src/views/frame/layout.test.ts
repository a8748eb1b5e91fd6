import { describe, expect, it } from "vitest";
import { autoInfoPanel, clampRequestHeight, modifierHint, sendingLabel, shortcutFor, type KeyPress } from "./layout";

describe("clampRequestHeight", () => {
  it.each([
    [450, 500, 320],
    [50, 500, 120],
    [344, 500, 320],
    [300.6, 800, 301],
    [1000, null, 420],
    [1000, 0, 420],
  ])("wanted %d in a column of %s gives %d", (wanted, column, expected) => {
    expect(clampRequestHeight(wanted, column)).toBe(expected);
  });
});

describe("shortcutFor", () => {
  const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    [press("Enter", { ctrlKey: true }), "send"],
    [press("Enter", { metaKey: true }), "send"],
    [press("S", { ctrlKey: true }), "save"],
    [press("t", { metaKey: true }), "newTab"],
    [press("t", { metaKey: true, altKey: true }), null],
    [press("Enter", { ctrlKey: true, altKey: true }), null],
    [press("k", { ctrlKey: true }), "search"],
    [press("K", { metaKey: true, altKey: true }), "search"],
    [press("t"), null],
    [press("x", { ctrlKey: true }), null],
  ])("%o gives %s", (event, expected) => {
    expect(shortcutFor(event)).toBe(expected);
  });
});

describe("texts", () => {
  it.each([
    [0, "Ready"],
    [1, "Sending 1 request…"],
    [3, "Sending 3 requests…"],
  ])("%d sending tabs read %s", (count, text) => {
    expect(sendingLabel(count)).toBe(text);
  });

  it.each([
    ["MacIntel", "⌘"],
    ["iPad", "⌘"],
    ["Linux x86_64", "Ctrl"],
    ["Win32", "Ctrl"],
  ])("the key hint on %s is %s", (platform, hint) => {
    expect(modifierHint(platform)).toBe(hint);
  });
});

describe("autoInfoPanel", () => {
  it("sets the panel at the first measurement and on each crossing only", () => {
    const steps: [number, boolean | undefined][] = [
      [1300, false],
      [1320, undefined],
      [1400, true],
      [1500, undefined],
      [1359, false],
    ];
    let last: boolean | null = null;
    for (const [width, open] of steps) {
      const result = autoInfoPanel(last, width);
      expect(result.open).toBe(open);
      last = result.narrow;
    }
  });
});
