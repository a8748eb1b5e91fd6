// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { useRef, useState } from "react";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Popover, placePopover, type Rect } from "./Popover";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const rect = (left: number, top: number, width: number, height: number): Rect => ({
  left,
  top,
  width,
  right: left + width,
  bottom: top + height,
});

describe("placePopover", () => {
  const viewport = { width: 1000, height: 800 };
  const box = { width: 200, height: 300 };
  type Row = [
    string,
    Rect,
    "start" | "end",
    number,
    { top: number; left: number; side: "below" | "above" },
    { width: number; height: number }?,
  ];
  const rows: Row[] = [
    ["below the trigger at the gap", rect(100, 100, 80, 30), "start", 4, { top: 134, left: 100, side: "below" }],
    ["aligned with the trigger's end", rect(100, 100, 80, 30), "end", 4, { top: 134, left: 8, side: "below" }],
    ["with another gap", rect(300, 100, 80, 30), "end", 10, { top: 140, left: 180, side: "below" }],
    ["kept 8 px inside the right edge", rect(950, 100, 40, 30), "start", 4, { top: 134, left: 792, side: "below" }],
    [
      "just fitting above the bottom margin",
      rect(100, 458, 80, 30),
      "start",
      4,
      { top: 492, left: 100, side: "below" },
    ],
    ["flipped above near the bottom", rect(100, 700, 80, 30), "start", 4, { top: 396, left: 100, side: "above" }],
    [
      "below and scrolling when there is no room above either",
      rect(100, 200, 80, 30),
      "start",
      4,
      { top: 234, left: 100, side: "below" },
      { width: 200, height: 700 },
    ],
  ];
  it.each(rows)("%s", (_name, trigger, align, gap, expected, size = box) => {
    const placement = placePopover(trigger, size, viewport, align, gap);
    expect({ top: placement.top, left: placement.left, side: placement.side }).toEqual(expected);
    if (expected.side === "below" && expected.top + size.height > viewport.height - 8) {
      expect(placement.maxHeight).toBe(viewport.height - 8 - expected.top);
    } else {
      expect(placement.maxHeight).toBeUndefined();
    }
  });
});

function Harness({ onClose }: { onClose: (reason: string) => void }) {
  const ref = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(true);
  return (
    <>
      <button ref={ref} data-testid="trigger" onClick={() => setOpen((o) => !o)}>
        Trigger
      </button>
      <button>Elsewhere</button>
      <Popover
        open={open}
        anchorRef={ref}
        data-testid="box"
        matchTriggerWidth
        onClose={(reason) => {
          onClose(reason);
          setOpen(false);
        }}
      >
        <input aria-label="Inside" />
      </Popover>
    </>
  );
}

// jsdom has no layout: give the trigger and the box their sizes.
function mockLayout(trigger: () => Rect) {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.dataset.testid === "trigger")
      return { ...trigger(), x: trigger().left, y: trigger().top, toJSON() {} } as DOMRect;
    if (this.dataset.testid === "box")
      return { left: 0, top: 0, right: 240, bottom: 200, width: 240, height: 200, x: 0, y: 0, toJSON() {} } as DOMRect;
    return { left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0, x: 0, y: 0, toJSON() {} } as DOMRect;
  });
}

describe("Popover", () => {
  it("opens above a trigger near the bottom of the window, and below again after the page scrolls", () => {
    let triggerRect = rect(40, window.innerHeight - 60, 120, 28);
    mockLayout(() => triggerRect);
    render(<Harness onClose={() => {}} />);
    const box = screen.getByTestId("box");
    expect(box.dataset.side).toBe("above");
    expect(box.style.top).toBe(`${triggerRect.top - 4 - 200}px`);
    expect(box.style.left).toBe("40px");
    expect(box.style.minWidth).toBe("120px");

    triggerRect = rect(40, 100, 120, 28);
    act(() => {
      document.body.dispatchEvent(new Event("scroll"));
    });
    expect(box.dataset.side).toBe("below");
    expect(box.style.top).toBe("132px");
  });

  it("closes on Escape with the focus back on the trigger, and on a press outside", async () => {
    mockLayout(() => rect(40, 100, 120, 28));
    const user = userEvent.setup();
    const reasons: string[] = [];
    render(<Harness onClose={(reason) => reasons.push(reason)} />);
    await user.click(screen.getByRole("textbox", { name: "Inside" }));
    expect(reasons).toEqual([]);
    await user.keyboard("{Escape}");
    expect(reasons).toEqual(["escape"]);
    expect(document.activeElement).toBe(screen.getByTestId("trigger"));

    await user.click(screen.getByTestId("trigger"));
    await user.click(screen.getByRole("button", { name: "Elsewhere" }));
    expect(reasons).toEqual(["escape", "outside"]);
    expect(screen.queryByTestId("box")).toBeNull();
  });
});
