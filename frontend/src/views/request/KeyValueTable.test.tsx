// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { KeyValueRow } from "../../request/model";
import { KeyValueTable } from "./KeyValueTable";

afterEach(cleanup);

const row = (id: string, key: string, value: string, enabled = true, description = ""): KeyValueRow => ({
  id,
  key,
  value,
  description,
  enabled,
});

/** The table over state of its own, as the draft would hold it; `latest` sees every change. */
function setup(initial: KeyValueRow[] = [], title = "Headers", keyPlaceholder?: string) {
  const seen: { rows: KeyValueRow[] } = { rows: initial };
  function Host() {
    const [rows, setRows] = useState(initial);
    return (
      <KeyValueTable
        title={title}
        rows={rows}
        keyPlaceholder={keyPlaceholder}
        onChange={(next) => {
          seen.rows = next;
          setRows(next);
        }}
      />
    );
  }
  render(<Host />);
  return { user: userEvent.setup(), seen };
}

const inputs = (name: string) => screen.getAllByRole("textbox", { name }) as HTMLInputElement[];

async function chooseOption(user: ReturnType<typeof userEvent.setup>, title: string, label: string) {
  await user.click(screen.getByRole("button", { name: `${title} options` }));
  await user.click(screen.getByRole("menuitem", { name: label }));
}

describe("key/value table", () => {
  it.each([
    ["Header", { key: "A", value: "", description: "" }],
    ["Value", { key: "", value: "A", description: "" }],
    ["Description", { key: "", value: "", description: "A" }],
  ])("typing into the empty row's %s adds an enabled row and a new empty row", async (field, created) => {
    const { user, seen } = setup([], "Headers", "Header");
    const empty = inputs(field)[0];
    await user.type(empty, "A");

    expect(seen.rows).toEqual([{ id: expect.stringMatching(/^kv_/), enabled: true, ...created }]);
    expect(inputs(field)).toHaveLength(2);
    // The same input keeps the focus and goes on filling the new row.
    expect(document.activeElement).toBe(empty);
    await user.type(empty, "b");
    expect(seen.rows).toHaveLength(1);
    expect(seen.rows[0][field === "Header" ? "key" : field === "Value" ? "value" : "description"]).toBe("Ab");
    expect(screen.getByRole("checkbox", { name: field === "Header" ? "Enable Ab" : "Enable row" })).toBeTruthy();
  });

  it("gives the empty row no check box and no remove button", () => {
    setup([row("1", "Accept", "*/*")]);
    expect(screen.getAllByRole("checkbox")).toHaveLength(1);
    expect(screen.getAllByRole("button", { name: "Remove row" })).toHaveLength(1);
    expect(inputs("Key").map((input) => input.value)).toEqual(["Accept", ""]);
  });

  it("toggles, edits and removes rows, passing the whole list each time", async () => {
    const { user, seen } = setup([row("1", "a", "1"), row("2", "b", "2")]);
    await user.click(screen.getByRole("checkbox", { name: "Enable a" }));
    expect(seen.rows.map((r) => r.enabled)).toEqual([false, true]);
    await user.type(inputs("Value")[1], "x");
    expect(seen.rows[1]).toEqual(row("2", "b", "2x"));
    await user.click(screen.getAllByRole("button", { name: "Remove row" })[0]);
    expect(seen.rows.map((r) => r.id)).toEqual(["2"]);
  });

  it.each<[string, KeyValueRow[], Record<string, boolean>]>([
    [
      "all enabled",
      [row("1", "a", ""), row("2", "b", "")],
      { "Add row": false, "Enable all": true, "Disable all": false, "Remove all": false },
    ],
    [
      "none enabled",
      [row("1", "a", "", false)],
      { "Add row": false, "Enable all": false, "Disable all": true, "Remove all": false },
    ],
    ["no rows", [], { "Add row": false, "Enable all": true, "Disable all": true, "Remove all": true }],
  ])("options menu with %s", async (_name, rows, disabled) => {
    const { user } = setup(rows, "Query Parameters");
    await user.click(screen.getByRole("button", { name: "Query Parameters options" }));
    const menu = screen.getByRole("menu");
    for (const [label, off] of Object.entries(disabled)) {
      expect([label, (within(menu).getByRole("menuitem", { name: label }) as HTMLButtonElement).disabled]).toEqual([
        label,
        off,
      ]);
    }
  });

  it.each<[string, KeyValueRow[], (rows: KeyValueRow[]) => unknown, unknown]>([
    [
      "Add row",
      [row("1", "a", "")],
      (rows) => rows.map((r) => [r.key, r.enabled]),
      [
        ["a", true],
        ["", true],
      ],
    ],
    ["Enable all", [row("1", "a", "", false), row("2", "b", "")], (rows) => rows.map((r) => r.enabled), [true, true]],
    [
      "Disable all",
      [row("1", "a", ""), row("2", "b", "", false)],
      (rows) => rows.map((r) => r.enabled),
      [false, false],
    ],
    ["Remove all", [row("1", "a", "")], (rows) => rows, []],
  ])("%s", async (label, rows, pick, expected) => {
    const { user, seen } = setup(rows, "Headers");
    await chooseOption(user, "Headers", label);
    expect(pick(seen.rows)).toEqual(expected);
  });

  it("bulk mode shows the rows as text, parses each edit and keeps the text as typed", async () => {
    const { user, seen } = setup([
      row("kv_accept", "Accept", "text/html", true, "keep me"),
      row("2", "X-Debug", "1", false),
    ]);
    await user.click(screen.getByRole("button", { name: "Bulk Edit" }));
    const area = screen.getByRole("textbox", { name: "Headers bulk edit" }) as HTMLTextAreaElement;
    expect(area.value).toBe("Accept:text/html\n//X-Debug:1");
    expect(area.placeholder).toBe("key:value\n// prefix a line with // to disable it");

    // One edit replacing everything, as a paste over the selection does.
    area.focus();
    area.setSelectionRange(0, area.value.length);
    await user.paste("Accept: application/json\n\n//X-Other:2 ");
    // What is on screen stays exactly as typed, blank line and trailing blank included.
    expect(area.value).toBe("Accept: application/json\n\n//X-Other:2 ");
    expect(seen.rows).toEqual([
      row("kv_accept", "Accept", "application/json", true, "keep me"),
      { id: expect.stringMatching(/^kv_/), key: "X-Other", value: "2", description: "", enabled: false },
    ]);

    await user.click(screen.getByRole("button", { name: "Key-Value Edit" }));
    expect(inputs("Key").map((input) => input.value)).toEqual(["Accept", "X-Other", ""]);
    expect(screen.getByRole("checkbox", { name: "Enable X-Other" })).toHaveProperty("checked", false);
  });
});
