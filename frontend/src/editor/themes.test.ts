import { describe, expect, it } from "vitest";
import { DARK_THEME, editorThemeName, LIGHT_THEME } from "./themes";

const rule = (theme: typeof DARK_THEME, token: string) => theme.rules.find((r) => r.token === token);

describe("editor themes", () => {
  it.each([
    ["dark", "vantory-dark"],
    ["light", "vantory-light"],
  ] as const)("the %s UI theme uses %s", (theme, name) => {
    expect(editorThemeName(theme)).toBe(name);
  });

  it("builds on the built-in themes and inherits their rules", () => {
    expect(DARK_THEME).toMatchObject({ base: "vs-dark", inherit: true });
    expect(LIGHT_THEME).toMatchObject({ base: "vs", inherit: true });
  });

  it.each([
    ["string.key.json", "A9C7FF", "1F5FBF"],
    ["comment", "637B98", "7A8BA3"],
    ["attribute.value", "F2A365", "B4541A"],
  ])("colours %s", (token, dark, light) => {
    expect(rule(DARK_THEME, token)?.foreground).toBe(dark);
    expect(rule(LIGHT_THEME, token)?.foreground).toBe(light);
  });

  it("leaves the light theme's base colours where the UI keeps them", () => {
    for (const token of ["delimiter.bracket.json", "identifier", "type"])
      expect(rule(LIGHT_THEME, token)).toBeUndefined();
    for (const key of [
      "editor.inactiveSelectionBackground",
      "editorBracketMatch.background",
      "editorSuggestWidget.background",
    ]) {
      expect(LIGHT_THEME.colors[key]).toBeUndefined();
      expect(DARK_THEME.colors[key]).toBeDefined();
    }
  });

  it("writes every colour as #RRGGBB or #RRGGBBAA", () => {
    for (const colour of [...Object.values(DARK_THEME.colors), ...Object.values(LIGHT_THEME.colors)]) {
      expect(colour).toMatch(/^#[0-9A-F]{6}([0-9A-F]{2})?$/);
    }
  });
});
