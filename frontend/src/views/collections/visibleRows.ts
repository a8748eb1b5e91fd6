// The rows the collection tree shows, in order: every collection, and below an
// open container its children (or one placeholder row when it has none).
// Pure, so the view can draw only the rows in sight of a long list.

import type { Collection, TreeNode } from "../../tree/tree";

export type BranchNode = Collection | TreeNode;

export type VisibleRow =
  | { kind: "node"; node: BranchNode; depth: number; expanded: boolean }
  | { kind: "placeholder"; parentId: string; depth: number };

export function isRequestNode(node: BranchNode): node is Extract<TreeNode, { kind: "request" }> {
  return "kind" in node && node.kind === "request";
}

export function visibleRows(
  collections: readonly Collection[],
  expanded: Readonly<Record<string, boolean>>,
): VisibleRow[] {
  const rows: VisibleRow[] = [];
  const visit = (node: BranchNode, depth: number) => {
    if (isRequestNode(node)) {
      rows.push({ kind: "node", node, depth, expanded: false });
      return;
    }
    const open = expanded[node.id] === true;
    rows.push({ kind: "node", node, depth, expanded: open });
    if (!open) return;
    if (node.children.length === 0) rows.push({ kind: "placeholder", parentId: node.id, depth: depth + 1 });
    for (const child of node.children) visit(child, depth + 1);
  };
  for (const collection of collections) visit(collection, 0);
  return rows;
}

/**
 * Where the tree stands in its scrolling box: "unmeasured" before the first
 * layout, "unbounded" where nothing is laid out (every row is drawn then), or
 * the viewport's top (relative to the first row) and height in pixels.
 */
export type TreeViewport = "unmeasured" | "unbounded" | { top: number; height: number };

/** Rows drawn before the viewport is known: enough to fill any sidebar. */
export const FIRST_DRAW_ROWS = 80;

/** Index range [start, end) of the rows within or near the viewport. */
export function rowWindow(
  count: number,
  rowHeight: number,
  overscan: number,
  view: TreeViewport,
): { start: number; end: number } {
  if (view === "unbounded") return { start: 0, end: count };
  if (view === "unmeasured") return { start: 0, end: Math.min(count, FIRST_DRAW_ROWS) };
  const first = Math.floor(view.top / rowHeight) - overscan;
  const last = Math.ceil((view.top + view.height) / rowHeight) + overscan;
  const start = Math.min(Math.max(0, first), count);
  return { start, end: Math.min(count, Math.max(start, last)) };
}

/**
 * What the tree puts in the page, in order: the indices of the rows in
 * [start, end), plus `keep` (the focused row) wherever it lies, and spacers
 * standing in for the rows between.
 */
export function drawnRows(
  count: number,
  start: number,
  end: number,
  keep: number,
): (number | { from: number; rows: number })[] {
  const indices: number[] = [];
  if (keep >= 0 && keep < start) indices.push(keep);
  for (let i = start; i < end; i++) indices.push(i);
  if (keep >= end && keep < count) indices.push(keep);
  const out: (number | { from: number; rows: number })[] = [];
  let next = 0;
  for (const index of indices) {
    if (index > next) out.push({ from: next, rows: index - next });
    out.push(index);
    next = index + 1;
  }
  if (next < count) out.push({ from: next, rows: count - next });
  return out;
}
