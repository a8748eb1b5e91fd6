// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { useState } from "react";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Dialog } from "./Dialog";
import { DropdownMenu } from "./DropdownMenu";
import { Button } from "./Button";

afterEach(cleanup);

function Harness() {
  const [open, setOpen] = useState(false);
  const [closes, setCloses] = useState(0);
  return (
    <>
      <Button onClick={() => setOpen(true)}>Open dialog</Button>
      <output aria-label="closes">{closes}</output>
      <Dialog
        open={open}
        title="Edit environment"
        onClose={() => {
          setOpen(false);
          setCloses((n) => n + 1);
        }}
        footer={<Button onClick={() => setOpen(false)}>Done</Button>}
      >
        <input aria-label="Name" />
        <DropdownMenu
          label="More"
          entries={[{ label: "Duplicate", onSelect: () => {} }]}
          trigger={(props) => <Button {...props}>More</Button>}
        />
      </Dialog>
    </>
  );
}

async function openDialog() {
  const user = userEvent.setup();
  render(<Harness />);
  const opener = screen.getByRole("button", { name: "Open dialog" });
  await user.click(opener);
  return { user, opener, dialog: screen.getByRole("dialog", { name: "Edit environment" }) };
}

describe("Dialog", () => {
  it("is a modal dialog named by its title that takes the focus", async () => {
    const { dialog } = await openDialog();
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Name" }));
  });

  it.each([
    ["Escape", async (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}")],
    [
      "the Close button",
      async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Close" })),
    ],
    [
      "its own footer button",
      async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Done" })),
    ],
    [
      "a press on the backdrop",
      async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("dialog").parentElement!),
    ],
  ])("closed by %s returns the focus to the opener", async (_how, close) => {
    const { user, opener } = await openDialog();
    await close(user);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("does not close on a press inside the panel", async () => {
    const { user } = await openDialog();
    await user.click(screen.getByRole("dialog"));
    expect(screen.queryByRole("dialog")).not.toBeNull();
  });

  it("lets a menu inside it take Escape first", async () => {
    const { user } = await openDialog();
    const more = screen.getByRole("button", { name: "More" });
    await user.click(more);
    expect(screen.getByRole("menu", { name: "More" })).toBeTruthy();

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(document.activeElement).toBe(more);

    // Escape while the menu's trigger still has focus: the popover layer is gone, the dialog closes.
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status", { name: "closes" }).textContent).toBe("1");
  });

  it("ignores Escape that a field inside already handled", async () => {
    const user = userEvent.setup();
    render(
      <Dialog
        open
        title="Search"
        onClose={() => {
          throw new Error("closed");
        }}
      >
        <input aria-label="Query" onKeyDown={(event) => event.key === "Escape" && event.preventDefault()} />
      </Dialog>,
    );
    screen.getByRole("textbox", { name: "Query" }).focus();
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog", { name: "Search" })).toBeTruthy();
  });

  it("keeps Tab inside the dialog", async () => {
    const { user } = await openDialog();
    // Document order is title bar (Close), body (Name, More), footer (Done); Tab wraps from Done to Close.
    const order: string[] = [];
    for (let i = 0; i < 5; i++) {
      await user.tab();
      order.push(
        (document.activeElement as HTMLElement).getAttribute("aria-label") ?? document.activeElement!.textContent!,
      );
    }
    expect(order).toEqual(["More", "Done", "Close", "Name", "More"]);
  });
});
