// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DropdownMenu, type MenuEntry } from "./DropdownMenu";
import { Select } from "./Select";
import { Button } from "./Button";

afterEach(cleanup);

function renderMenu(entries: MenuEntry[], selectable = false) {
  render(
    <DropdownMenu
      label="Actions"
      selectable={selectable}
      entries={entries}
      trigger={(props) => <Button {...props}>Open</Button>}
    />,
  );
  return { trigger: screen.getByRole("button", { name: "Open" }) };
}

const item = (label: string, extra: Partial<Extract<MenuEntry, { label: string }>> = {}): MenuEntry => ({
  label,
  onSelect: () => {},
  ...extra,
});

const focusedLabel = () => (document.activeElement as HTMLElement | null)?.textContent;

describe("DropdownMenu keyboard", () => {
  const entries = (): MenuEntry[] => [
    { kind: "heading", label: "Group" },
    item("First"),
    item("Skipped", { disabled: true }),
    item("Second"),
    { kind: "separator" },
    item("Last"),
  ];

  it.each([
    ["ArrowDown from the last wraps to the first", ["{End}", "{ArrowDown}"], "First"],
    ["ArrowUp from the first wraps to the last", ["{ArrowUp}"], "Last"],
    ["ArrowDown skips disabled items", ["{ArrowDown}"], "Second"],
    ["End goes to the last", ["{End}"], "Last"],
    ["Home goes to the first", ["{ArrowDown}", "{ArrowDown}", "{Home}"], "First"],
    ["a letter jumps to the next item starting with it", ["l"], "Last"],
  ])("%s", async (_name, keys, expected) => {
    const user = userEvent.setup();
    const { trigger } = renderMenu(entries());
    await user.click(trigger);
    expect(focusedLabel()).toBe("First");
    for (const key of keys) await user.keyboard(key);
    expect(focusedLabel()).toBe(expected);
  });

  it("focuses the checked item on opening", async () => {
    const user = userEvent.setup();
    const { trigger } = renderMenu(
      [item("One", { checked: false }), item("Two", { checked: true }), item("Three", { checked: false })],
      true,
    );
    await user.click(trigger);
    expect(focusedLabel()).toBe("Two");
    expect(screen.getByRole("menuitemradio", { name: "Two" }).getAttribute("aria-checked")).toBe("true");
  });

  it("opens from the trigger with ArrowUp on the last item", async () => {
    const user = userEvent.setup();
    const { trigger } = renderMenu(entries());
    trigger.focus();
    await user.keyboard("{ArrowUp}");
    expect(focusedLabel()).toBe("Last");
  });

  it("closes on Escape and returns the focus to the trigger", async () => {
    const user = userEvent.setup();
    const { trigger } = renderMenu(entries());
    await user.click(trigger);
    expect(screen.getByRole("menu", { name: "Actions" })).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("closes first and then runs the chosen item's action", async () => {
    const user = userEvent.setup();
    const seen: { menuOpen: boolean; focus: Element | null }[] = [];
    const { trigger } = renderMenu([
      item("Alpha"),
      item("Beta", {
        onSelect: () =>
          seen.push({ menuOpen: trigger.getAttribute("aria-expanded") === "true", focus: document.activeElement }),
      }),
    ]);
    await user.click(trigger);
    await user.keyboard("{ArrowDown}{Enter}");
    expect(seen).toHaveLength(1);
    expect(seen[0].focus).toBe(trigger);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("toggles from the trigger and closes on a press outside", async () => {
    const user = userEvent.setup();
    const { trigger } = renderMenu(entries());
    await user.click(trigger);
    await user.click(trigger);
    expect(screen.queryByRole("menu")).toBeNull();
    await user.click(trigger);
    await user.click(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("does not run disabled items", async () => {
    const user = userEvent.setup();
    const onSelect = vi.fn();
    const { trigger } = renderMenu([item("Off", { disabled: true, onSelect }), item("On")]);
    await user.click(trigger);
    await user.click(screen.getByRole("menuitem", { name: "Off" }));
    expect(onSelect).not.toHaveBeenCalled();
  });
});

describe("Select", () => {
  it("shows the chosen label and reports the chosen value", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      <Select
        label="Editor font size"
        value={12}
        options={[11, 12, 13, 14].map((size) => ({ value: size, label: `${size} px` }))}
        onChange={onChange}
      />,
    );
    const trigger = screen.getByRole("button", { name: "Editor font size" });
    expect(trigger.textContent).toBe("12 px");
    await user.click(trigger);
    expect(focusedLabel()).toBe("12 px");
    await user.keyboard("{ArrowDown}{Enter}");
    expect(onChange).toHaveBeenCalledWith(13);
  });
});
