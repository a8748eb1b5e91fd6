import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type SyntheticEvent,
} from "react";
import { ChevronRight, Folder, FolderOpen, MoreHorizontal, Plus } from "lucide-react";
import { selectActiveTab, selectWritable } from "../../store";
import { useStore } from "../../store/store";
import type { Collection } from "../../tree/tree";
import { Button } from "../../ui/Button";
import { DropdownMenu, type MenuEntry } from "../../ui/DropdownMenu";
import { openRunner } from "../runner/runnerDialog";
import { openScopeEditor } from "../scopes/scopeDialogs";
import { openExport } from "../import/exportDialog";
import { MethodBadge } from "../../ui/MethodBadge";
import { cx } from "../../ui/cx";
import { IMPORT_TOOLTIP, ImportButton } from "../import/ImportButton";
import {
  drawnRows,
  isRequestNode,
  rowWindow,
  visibleRows,
  type BranchNode,
  type TreeViewport,
  type VisibleRow,
} from "./visibleRows";
import "./collections.css";

/** Indentation step per level of depth, in pixels. */
const INDENT = 14;

export const EMPTY_TREE_TEXT = "No collections yet. Create one, or import an OpenAPI file or Postman collection.";
export const EMPTY_FOLDER_TEXT = "Empty — use ⋯ to add requests";

/** The sidebar's tree of collections, folders and saved requests. */
export function CollectionsView() {
  const collections = useStore((state) => state.collections);
  const writable = useStore(selectWritable);
  const addCollection = useStore((state) => state.addCollection);

  return (
    <section className="vt-collections" aria-label="Collections view">
      {/* Two buttons side by side; a title beside them would not fit the sidebar. */}
      <div className="vt-view-header vt-collections__bar">
        <Button size="sm" variant="ghost" icon={<Plus size={14} />} disabled={!writable} onClick={addCollection}>
          New Collection
        </Button>
        <ImportButton guarded title={IMPORT_TOOLTIP} />
      </div>
      {collections.length === 0 ? (
        <div role="tree" aria-label="Collections" className="vt-tree">
          <p className="vt-tree__empty">{EMPTY_TREE_TEXT}</p>
        </div>
      ) : (
        <TreeList collections={collections} />
      )}
    </section>
  );
}

/** Height of every tree row, placeholders included (see collections.css). */
const ROW_HEIGHT = 30;
/** Rows drawn beyond each edge of the viewport, so short moves need no new draw. */
const OVERSCAN = 12;

/** The nearest ancestor that scrolls vertically: the sidebar's view area. */
function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

/**
 * The rows of the tree. Only those in or near the viewport are in the page, so
 * a workspace of thousands of requests with every folder open stays quick;
 * spacers above and below keep the scroll height. Rows carry aria-level, so
 * the flat list still reads as a tree.
 */
function TreeList({ collections }: { collections: Collection[] }) {
  const expanded = useStore((state) => state.expanded);
  const revealNodeId = useStore((state) => state.revealNodeId);
  const rows = useMemo(() => visibleRows(collections, expanded), [collections, expanded]);
  const treeRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<TreeViewport>("unmeasured");
  const pendingFocus = useRef<number | null>(null);

  // Found once on mount; the measure runs on every scroll event.
  const scrollerRef = useRef<HTMLElement | null>(null);

  const measure = useCallback(() => {
    const tree = treeRef.current;
    const scroller = scrollerRef.current;
    if (!tree || !scroller || scroller.clientHeight <= 0) {
      setView("unbounded");
      return;
    }
    const top = scroller.getBoundingClientRect().top - tree.getBoundingClientRect().top;
    const next = { top, height: scroller.clientHeight };
    // Only a change of the drawn range is worth a render.
    setView((current) => {
      if (typeof current === "string") return next;
      const a = rowWindow(rows.length, ROW_HEIGHT, OVERSCAN, current);
      const b = rowWindow(rows.length, ROW_HEIGHT, OVERSCAN, next);
      return a.start === b.start && a.end === b.end && current.height === next.height ? current : next;
    });
  }, [rows.length]);

  useLayoutEffect(() => {
    const tree = treeRef.current;
    const scroller = tree && scrollParent(tree);
    scrollerRef.current = scroller;
    measure();
    if (!scroller) return;
    scroller.addEventListener("scroll", measure, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resize?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", measure);
      resize?.disconnect();
    };
  }, [measure]);

  /** Scrolls so that row `index` is in sight, and draws it at once. */
  const scrollToRow = useCallback(
    (index: number) => {
      const tree = treeRef.current;
      const scroller = scrollerRef.current;
      if (!tree || !scroller) return;
      const rowTop =
        tree.getBoundingClientRect().top -
        scroller.getBoundingClientRect().top +
        scroller.scrollTop +
        index * ROW_HEIGHT;
      if (rowTop < scroller.scrollTop) scroller.scrollTop = rowTop;
      else if (rowTop + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight)
        scroller.scrollTop = rowTop + ROW_HEIGHT - scroller.clientHeight;
      measure();
    },
    [measure],
  );

  const { start, end } = rowWindow(rows.length, ROW_HEIGHT, OVERSCAN, view);
  // The focused row stays in the page when scrolled away, so keys still reach it.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const focusedIndex =
    focusedId === null ? -1 : rows.findIndex((row) => row.kind === "node" && row.node.id === focusedId);

  // A row to reveal (a new or found one) may lie outside the drawn range;
  // once drawn, the row itself scrolls into view and clears the request.
  useLayoutEffect(() => {
    if (revealNodeId === null) return;
    const index = rows.findIndex((row) => row.kind === "node" && row.node.id === revealNodeId);
    if (index !== -1 && (index < start || index >= end)) scrollToRow(index);
  }, [revealNodeId, rows, start, end, scrollToRow]);

  useLayoutEffect(() => {
    const index = pendingFocus.current;
    if (index === null || index < start || index >= end) return;
    pendingFocus.current = null;
    treeRef.current?.querySelector<HTMLElement>(`[data-row-index="${index}"]`)?.focus();
  });

  /** ArrowUp/ArrowDown, Home and End move between rows, drawn or not. */
  const moveFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(event.key)) return;
    const current = (event.target as HTMLElement).closest<HTMLElement>('[role="treeitem"]');
    if (!current || event.target !== current) return;
    const index = Number(current.dataset.rowIndex);
    const [from, step] =
      event.key === "Home"
        ? [0, 1]
        : event.key === "End"
          ? [rows.length - 1, -1]
          : event.key === "ArrowDown"
            ? [index + 1, 1]
            : [index - 1, -1];
    let target = from;
    // Placeholder rows are not stops.
    while (target >= 0 && target < rows.length && rows[target].kind !== "node") target += step;
    if (target < 0 || target >= rows.length || target === index) return;
    event.preventDefault();
    const drawn = treeRef.current?.querySelector<HTMLElement>(`[data-row-index="${target}"]`);
    if (drawn) {
      drawn.focus();
      return;
    }
    // Focused once the scroll has drawn it.
    pendingFocus.current = target;
    scrollToRow(target);
  };

  return (
    <div
      ref={treeRef}
      role="tree"
      aria-label="Collections"
      className="vt-tree"
      onKeyDown={moveFocus}
      onFocus={(event) => {
        const id = (event.target as HTMLElement).closest<HTMLElement>('[role="treeitem"]')?.dataset.nodeId;
        if (id !== undefined && id !== focusedId) setFocusedId(id);
      }}
      onBlur={(event) => {
        if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
        setFocusedId(null);
        pendingFocus.current = null;
      }}
    >
      {drawnRows(rows.length, start, end, focusedIndex).map((item) =>
        typeof item === "number" ? (
          renderRow(rows[item], item)
        ) : (
          <div key={`gap:${item.from}`} aria-hidden="true" style={{ height: item.rows * ROW_HEIGHT }} />
        ),
      )}
    </div>
  );
}

function renderRow(row: VisibleRow, index: number) {
  return row.kind === "placeholder" ? (
    <div
      key={`${row.parentId}:empty`}
      className="vt-tree__placeholder"
      style={{ paddingLeft: 30 + row.depth * INDENT }}
    >
      {EMPTY_FOLDER_TEXT}
    </div>
  ) : (
    <TreeRow key={row.node.id} node={row.node} depth={row.depth} expanded={row.expanded} index={index} />
  );
}

function stop(event: SyntheticEvent) {
  event.stopPropagation();
}

function TreeRow({
  node,
  depth,
  expanded,
  index,
}: {
  node: BranchNode;
  depth: number;
  expanded: boolean;
  index: number;
}) {
  const request = isRequestNode(node);
  const id = node.id;
  const active = useStore((state) => request && selectActiveTab(state)?.requestId === id);
  const renaming = useStore((state) => state.renamingNodeId === id);
  const reveal = useStore((state) => state.revealNodeId === id);
  const toggleExpanded = useStore((state) => state.toggleExpanded);
  const openRequest = useStore((state) => state.openRequest);
  const setRenaming = useStore((state) => state.setRenaming);
  const clearReveal = useStore((state) => state.clearReveal);
  const rowRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!reveal) return;
    rowRef.current?.scrollIntoView({ block: "nearest" });
    clearReveal();
  }, [reveal, clearReveal]);

  const activate = () => (request ? openRequest(id) : toggleExpanded(id));

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || renaming) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      activate();
    } else if (event.key === "F2") {
      event.preventDefault();
      setRenaming(id);
    } else if (!request && (event.key === "ArrowRight" || event.key === "ArrowLeft")) {
      event.preventDefault();
      toggleExpanded(id, event.key === "ArrowRight");
    }
  };

  const padding = 8 + depth * INDENT;
  return (
    <div
      ref={rowRef}
      role="treeitem"
      aria-label={node.name}
      aria-level={depth + 1}
      aria-expanded={request ? undefined : expanded}
      aria-selected={request ? active : undefined}
      tabIndex={0}
      data-node-id={id}
      data-row-index={index}
      className={cx("vt-tree__row", active && "vt-tree__row--active", renaming && "vt-tree__row--renaming")}
      style={{ paddingLeft: padding }}
      onClick={activate}
      onDoubleClick={() => setRenaming(id)}
      onKeyDown={onKeyDown}
    >
      {request ? (
        <span className="vt-tree__badge">
          <MethodBadge method={node.method} />
        </span>
      ) : (
        <>
          <ChevronRight
            size={14}
            aria-hidden="true"
            className={cx("vt-tree__chevron", expanded && "vt-tree__chevron--open")}
          />
          {expanded ? (
            <FolderOpen size={16} aria-hidden="true" className="vt-tree__folder" />
          ) : (
            <Folder size={16} aria-hidden="true" className="vt-tree__folder" />
          )}
        </>
      )}
      <span
        className={cx("vt-tree__name", (depth === 0 || active) && "vt-tree__name--strong")}
        hidden={renaming}
        title={node.name}
      >
        {node.name}
      </span>
      {renaming ? (
        <RenameInput
          id={id}
          name={node.name}
          left={(request ? 64 : 47) + depth * INDENT}
          onKeyboardExit={() => rowRef.current?.focus({ preventScroll: true })}
        />
      ) : null}
      <RowMenu id={id} name={node.name} request={request} />
    </div>
  );
}

interface RenameInputProps {
  id: string;
  name: string;
  left: number;
  /** Gives the focus back to the row after Enter or Escape. */
  onKeyboardExit: () => void;
}

function RenameInput({ id, name, left, onKeyboardExit }: RenameInputProps) {
  const renameNode = useStore((state) => state.renameNode);
  const setRenaming = useStore((state) => state.setRenaming);
  const inputRef = useRef<HTMLInputElement>(null);
  // Enter is followed by a blur as the input goes away; only the first counts.
  const done = useRef(false);

  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    input.focus({ preventScroll: true });
    input.select();
  }, []);

  const commit = () => {
    if (done.current) return;
    done.current = true;
    renameNode(id, inputRef.current?.value ?? name);
  };

  return (
    <input
      ref={inputRef}
      aria-label="Name"
      spellCheck={false}
      autoComplete="off"
      defaultValue={name}
      className="vt-tree__rename"
      style={{ left }}
      onClick={stop}
      onDoubleClick={stop}
      onBlur={commit}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter") {
          event.preventDefault();
          commit();
          onKeyboardExit();
        } else if (event.key === "Escape") {
          // Taken here, so no dialog or popover behind closes with it.
          event.preventDefault();
          if (done.current) return;
          done.current = true;
          setRenaming(null);
          onKeyboardExit();
        }
      }}
    />
  );
}

function RowMenu({ id, name, request }: { id: string; name: string; request: boolean }) {
  const addRequest = useStore((state) => state.addRequest);
  const addFolder = useStore((state) => state.addFolder);
  const setRenaming = useStore((state) => state.setRenaming);
  const duplicateRequest = useStore((state) => state.duplicateRequest);
  const deleteNode = useStore((state) => state.deleteNode);

  const entries: MenuEntry[] = request
    ? [
        { label: "Rename", onSelect: () => setRenaming(id) },
        { label: "Duplicate", onSelect: () => duplicateRequest(id) },
        { kind: "separator" },
        { label: "Delete", danger: true, onSelect: () => deleteNode(id) },
      ]
    : [
        { label: "Add Request", onSelect: () => addRequest(id) },
        { label: "Add Folder", onSelect: () => addFolder(id) },
        { label: "Settings", onSelect: () => openScopeEditor(id) },
        { label: "Run", onSelect: () => openRunner(id) },
        { label: "Rename", onSelect: () => setRenaming(id) },
        { label: "Export…", onSelect: () => openExport(id) },
        { kind: "separator" },
        { label: "Delete", danger: true, onSelect: () => deleteNode(id) },
      ];

  // The menu lives in a portal but its events bubble through the row in
  // React's tree; they must neither toggle nor open the row.
  return (
    <span className="vt-tree__menu" onClick={stop} onDoubleClick={stop} onKeyDown={stop}>
      <DropdownMenu
        label={`${name} actions`}
        align="end"
        entries={entries}
        trigger={(props, open) => (
          <button
            {...props}
            type="button"
            aria-label={`${name} actions`}
            title="Actions"
            className={cx("vt-tree__menu-button", open && "vt-tree__menu-button--open")}
          >
            <MoreHorizontal size={15} aria-hidden="true" />
          </button>
        )}
      />
    </span>
  );
}
