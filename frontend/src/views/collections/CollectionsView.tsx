import { memo, useEffect, useLayoutEffect, useRef, type KeyboardEvent, type SyntheticEvent } from "react";
import { ChevronRight, Folder, FolderOpen, MoreHorizontal, Plus } from "lucide-react";
import { selectActiveTab, selectWritable, useStore } from "../../store";
import type { Collection, TreeNode } from "../../tree/tree";
import { Button } from "../../ui/Button";
import { DropdownMenu, type MenuEntry } from "../../ui/DropdownMenu";
import { MethodBadge } from "../../ui/MethodBadge";
import { cx } from "../../ui/cx";
import { IMPORT_TOOLTIP, ImportButton } from "../import/ImportButton";
import "./treeActions";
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
      <div role="tree" aria-label="Collections" className="vt-tree" onKeyDown={moveFocus}>
        {collections.length === 0 ? (
          <p className="vt-tree__empty">{EMPTY_TREE_TEXT}</p>
        ) : (
          collections.map((collection) => <TreeBranch key={collection.id} node={collection} depth={0} />)
        )}
      </div>
    </section>
  );
}

/** ArrowUp/ArrowDown, Home and End move between the rows that are drawn. */
function moveFocus(event: KeyboardEvent<HTMLDivElement>) {
  if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(event.key)) return;
  const current = (event.target as HTMLElement).closest<HTMLElement>('[role="treeitem"]');
  if (!current || event.target !== current) return;
  const rows = Array.from(event.currentTarget.querySelectorAll<HTMLElement>('[role="treeitem"]'));
  const index = rows.indexOf(current);
  const next =
    event.key === "Home"
      ? rows[0]
      : event.key === "End"
        ? rows[rows.length - 1]
        : rows[index + (event.key === "ArrowDown" ? 1 : -1)];
  if (!next) return;
  event.preventDefault();
  next.focus();
}

type BranchNode = Collection | TreeNode;

function isRequest(node: BranchNode): node is Extract<TreeNode, { kind: "request" }> {
  return "kind" in node && node.kind === "request";
}

/** One row, and below an open collection or folder the group of its children. */
const TreeBranch = memo(function TreeBranch({ node, depth }: { node: BranchNode; depth: number }) {
  const expanded = useStore((state) => state.expanded[node.id] === true);
  if (isRequest(node)) return <TreeRow node={node} depth={depth} expanded={false} />;
  const children = (node as { children: TreeNode[] }).children;
  return (
    <>
      <TreeRow node={node} depth={depth} expanded={expanded} />
      {expanded ? (
        <div role="group" aria-label={node.name}>
          {children.length === 0 ? (
            <div className="vt-tree__placeholder" style={{ paddingLeft: 30 + (depth + 1) * INDENT }}>
              {EMPTY_FOLDER_TEXT}
            </div>
          ) : (
            children.map((child) => <TreeBranch key={child.id} node={child} depth={depth + 1} />)
          )}
        </div>
      ) : null}
    </>
  );
});

function stop(event: SyntheticEvent) {
  event.stopPropagation();
}

function TreeRow({ node, depth, expanded }: { node: BranchNode; depth: number; expanded: boolean }) {
  const request = isRequest(node);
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
          <ChevronRight size={14} aria-hidden="true" className={cx("vt-tree__chevron", expanded && "vt-tree__chevron--open")} />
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
        { label: "Rename", onSelect: () => setRenaming(id) },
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
