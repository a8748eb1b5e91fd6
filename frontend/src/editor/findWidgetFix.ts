// Monaco keeps its find box in the document while it is hidden, inputs and
// buttons included, so tabbing through the window lands in an invisible box.
// The box's hide and reveal steps are wrapped once: hiding takes every
// focusable element out of the tab order and remembers its tab index,
// revealing puts the remembered values back. Remove when Monaco hides the
// box's controls from the tab order itself.

export const FIND_WIDGET_PATCH_MARKER = "__monacoFindWidgetTabIndexPatchApplied";
export const ORIGINAL_TAB_INDEX_KEY = "__monacoFindWidgetOriginalTabIndex";

const FOCUSABLE = 'input, textarea, [tabindex], [role="button"], [role="checkbox"]';

/** Takes every focusable element under `root` out of the tab order, keeping its tab index once. */
export function removeFromTabOrder(root: HTMLElement): void {
  for (const element of root.querySelectorAll<HTMLElement>(FOCUSABLE)) {
    if (element.dataset[ORIGINAL_TAB_INDEX_KEY] === undefined) {
      element.dataset[ORIGINAL_TAB_INDEX_KEY] = element.getAttribute("tabindex") ?? "";
    }
    element.tabIndex = -1;
  }
}

/** Gives back the kept tab indexes (dropping the attribute where there was none) and forgets them. */
export function restoreTabOrder(root: HTMLElement): void {
  for (const element of root.querySelectorAll<HTMLElement>("*")) {
    const kept = element.dataset[ORIGINAL_TAB_INDEX_KEY];
    if (kept === undefined) continue;
    if (kept === "") element.removeAttribute("tabindex");
    else element.setAttribute("tabindex", kept);
    delete element.dataset[ORIGINAL_TAB_INDEX_KEY];
  }
}

/** What the wrapper relies on in Monaco's find widget. */
interface FindWidgetInstance {
  getDomNode(): HTMLElement | null | undefined;
  _isVisible?: boolean;
}

type Step = (this: FindWidgetInstance, ...args: unknown[]) => unknown;

export interface FindWidgetClass {
  prototype: { _hide?: Step; _reveal?: Step };
  [FIND_WIDGET_PATCH_MARKER]?: boolean;
}

/**
 * Wraps the find widget's hide and reveal steps. Returns false when the class
 * was already wrapped or no longer has the steps (a newer Monaco), in which
 * case it is left untouched.
 */
export function patchFindWidget(widgetClass: FindWidgetClass): boolean {
  if (widgetClass[FIND_WIDGET_PATCH_MARKER]) return false;
  const proto = widgetClass.prototype;
  const hide = proto._hide;
  const reveal = proto._reveal;
  if (typeof hide !== "function" || typeof reveal !== "function") return false;

  proto._hide = function (this: FindWidgetInstance, ...args: unknown[]) {
    const result = hide.apply(this, args);
    const node = this.getDomNode();
    if (node && this._isVisible !== true) removeFromTabOrder(node);
    return result;
  };
  // The kept values go back before Monaco's own reveal runs, so that the
  // enabled state it then gives its buttons wins over what they had when hidden.
  proto._reveal = function (this: FindWidgetInstance, ...args: unknown[]) {
    const node = this.getDomNode();
    if (node) restoreTabOrder(node);
    return reveal.apply(this, args);
  };
  widgetClass[FIND_WIDGET_PATCH_MARKER] = true;
  return true;
}
