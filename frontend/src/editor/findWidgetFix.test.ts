// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  FIND_WIDGET_PATCH_MARKER,
  type FindWidgetClass,
  ORIGINAL_TAB_INDEX_KEY,
  patchFindWidget,
  removeFromTabOrder,
  restoreTabOrder,
} from "./findWidgetFix";

// A find box like Monaco's: a text area without a tab index, toggles with
// role "checkbox", buttons with role "button" whose tab index Monaco sets from
// their enabled state, and a plain element that is not focusable.
function findBox(): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = `
    <textarea id="find"></textarea>
    <div id="case" role="checkbox" tabindex="0"></div>
    <div id="next" role="button" tabindex="0"></div>
    <div id="close" role="button"></div>
    <span id="label"></span>`;
  return root;
}

const tabIndexes = (root: HTMLElement) =>
  Object.fromEntries([...root.querySelectorAll<HTMLElement>("[id]")].map((e) => [e.id, e.getAttribute("tabindex")]));

describe("tab order of a hidden find box", () => {
  it("takes every focusable element out and gives the former values back", () => {
    const root = findBox();
    const before = tabIndexes(root);
    removeFromTabOrder(root);
    expect(tabIndexes(root)).toEqual({ find: "-1", case: "-1", next: "-1", close: "-1", label: null });
    restoreTabOrder(root);
    expect(tabIndexes(root)).toEqual(before);
    expect(root.querySelectorAll("[data-__monaco-find-widget-original-tab-index]")).toHaveLength(0);
  });

  it("keeps the first remembered value when hidden twice", () => {
    const root = findBox();
    removeFromTabOrder(root);
    removeFromTabOrder(root);
    expect(root.querySelector<HTMLElement>("#next")!.dataset[ORIGINAL_TAB_INDEX_KEY]).toBe("0");
    expect(root.querySelector<HTMLElement>("#find")!.dataset[ORIGINAL_TAB_INDEX_KEY]).toBe("");
    restoreTabOrder(root);
    expect(tabIndexes(root).next).toBe("0");
    expect(tabIndexes(root).find).toBeNull();
  });
});

class FakeFindWidget {
  _isVisible = false;
  log: string[] = [];
  constructor(private readonly node: HTMLElement) {}
  getDomNode() {
    return this.node;
  }
  _reveal() {
    this.log.push(`reveal sees next=${this.node.querySelector("#next")!.getAttribute("tabindex")}`);
    this._isVisible = true;
    // Monaco sets its buttons' tab index from their enabled state.
    this.node.querySelector<HTMLElement>("#close")!.tabIndex = 0;
  }
  _hide() {
    this._isVisible = false;
    this.node.querySelector<HTMLElement>("#close")!.tabIndex = -1;
  }
}

describe("patchFindWidget", () => {
  it("wraps the class once and reverses the hiding on reveal", () => {
    const widgetClass = class extends FakeFindWidget {};
    const hide = widgetClass.prototype._hide;
    expect(patchFindWidget(widgetClass)).toBe(true);
    const wrappedHide = widgetClass.prototype._hide;
    expect(wrappedHide).not.toBe(hide);
    expect((widgetClass as unknown as Record<string, unknown>)[FIND_WIDGET_PATCH_MARKER]).toBe(true);
    expect(patchFindWidget(widgetClass)).toBe(false);
    expect(widgetClass.prototype._hide).toBe(wrappedHide);

    const root = findBox();
    const widget = new widgetClass(root);
    widget._reveal();
    widget._hide();
    expect(tabIndexes(root)).toEqual({ find: "-1", case: "-1", next: "-1", close: "-1", label: null });

    widget._reveal();
    // The kept values are back before Monaco's own reveal runs, and Monaco's
    // enabled state for the close button wins over the value it had when hidden.
    expect(widget.log[1]).toBe("reveal sees next=0");
    expect(tabIndexes(root)).toEqual({ find: null, case: "0", next: "0", close: "0", label: null });
  });

  it("leaves a class without the expected steps alone", () => {
    const widgetClass = class {
      getDomNode() {
        return null;
      }
    };
    expect(patchFindWidget(widgetClass as FindWidgetClass)).toBe(false);
    expect(FIND_WIDGET_PATCH_MARKER in widgetClass).toBe(false);
  });
});
