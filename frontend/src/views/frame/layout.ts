// The frame's measures and the small decisions behind its views: the split
// between request and response, the global shortcuts, the key hint and the
// status texts. No React here, so each rule is tested on its own.

export const MIN_REQUEST_HEIGHT = 120;
export const MIN_RESPONSE_HEIGHT = 180;
export const DEFAULT_REQUEST_HEIGHT = 250;
export const SPLIT_STEP = 24;
/** Column height assumed while it cannot be measured. */
export const FALLBACK_COLUMN_HEIGHT = 600;
/** Below this window width the info panel hides by itself. */
export const NARROW_WIDTH = 1360;
export const RECENT_REQUESTS = 5;
export const COPIED_MARK_MS = 1200;
export const RELATIVE_TIME_REFRESH_MS = 30_000;

/**
 * The request pane's height for a wanted one: at least 120 px, and leaving at
 * least 180 px for the response below it in the column.
 */
export function clampRequestHeight(wanted: number, columnHeight: number | null | undefined): number {
  const column = columnHeight && columnHeight > 0 ? columnHeight : FALLBACK_COLUMN_HEIGHT;
  return Math.round(Math.min(Math.max(MIN_REQUEST_HEIGHT, wanted), column - MIN_RESPONSE_HEIGHT));
}

export function isApplePlatform(platform: string): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

/** The modifier shown in key hints: the Command sign on Apple platforms, else "Ctrl". */
export function modifierHint(platform: string): string {
  return isApplePlatform(platform) ? "⌘" : "Ctrl";
}

export type ShortcutAction = "send" | "save" | "newTab" | "search";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

/**
 * The global shortcut a key press asks for. Command and Ctrl count alike;
 * letters compare in lower case, so Shift changes nothing; with Alt only the
 * search shortcut still counts.
 */
export function shortcutFor(event: KeyPress): ShortcutAction | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (key === "k") return "search";
  if (event.altKey) return null;
  if (key === "Enter") return "send";
  if (key === "s") return "save";
  if (key === "t") return "newTab";
  return null;
}

/** The status bar's text: "Ready", or how many requests are on their way. */
export function sendingLabel(count: number): string {
  if (count <= 0) return "Ready";
  return `Sending ${count} request${count === 1 ? "" : "s"}…`;
}

/** Whether a window of this width counts as narrow. */
export function isNarrow(width: number): boolean {
  return width < NARROW_WIDTH;
}

/**
 * The info panel's automatic visibility: a value to set at the first
 * measurement and whenever the narrow flag flips, else undefined (a manual
 * toggle stays in force until the next crossing).
 */
export function autoInfoPanel(lastNarrow: boolean | null, width: number): { narrow: boolean; open?: boolean } {
  const narrow = isNarrow(width);
  if (lastNarrow === narrow) return { narrow };
  return { narrow, open: !narrow };
}
