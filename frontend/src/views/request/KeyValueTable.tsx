import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { MoreHorizontal, Trash2 } from "lucide-react";
import { makeKeyValue, newId, type FileRef, type KeyValueRow } from "../../request/model";
import { FileChooser } from "./FileChooser";
import { Button, IconButton } from "../../ui/Button";
import { DropdownMenu, type MenuEntry } from "../../ui/DropdownMenu";
import { cx } from "../../ui/cx";
import { bulkToRows, rowsToBulk } from "./bulk";
import { enableRowLabel } from "./labels";
import "./request.css";
import { VariableInput } from "./VariableInput";

export interface KeyValueTableProps {
  title: string;
  rows: readonly KeyValueRow[];
  /** Receives the whole new list on every change. */
  onChange: (rows: KeyValueRow[]) => void;
  showDescription?: boolean;
  keyPlaceholder?: string;
  valuePlaceholder?: string;
  /**
   * Rows whose keys come from elsewhere (path variables named in the URL):
   * keys read-only, no check boxes, no empty row, no bulk mode or row menu.
   */
  fixedKeys?: boolean;
  /** Form-data rows: each may be text or a file chosen with the file dialog. */
  fileRows?: boolean;
}

const BULK_PLACEHOLDER = "key:value\n// prefix a line with // to disable it";

type Field = "key" | "value" | "description";

/**
 * Rows of a request (params, headers, form fields) with an always-empty last
 * row, an options menu and a bulk text mode. The empty row carries a prepared
 * id: typing into it appends a row with that id, so React keeps the very same
 * input (and the caret) while a new empty row appears below.
 */
export function KeyValueTable({
  title,
  rows,
  onChange,
  showDescription = true,
  keyPlaceholder = "Key",
  valuePlaceholder = "Value",
  fixedKeys = false,
  fileRows = false,
}: KeyValueTableProps) {
  // The rows and handler as they are now: the row callbacks below stay the
  // same across renders (so an unchanged row is not drawn again while the URL
  // is typed), and a file choice may answer after the rows changed.
  const rowsRef = useRef(rows);
  const onChangeRef = useRef(onChange);
  useLayoutEffect(() => {
    rowsRef.current = rows;
    onChangeRef.current = onChange;
  });
  const [pendingId, setPendingId] = useState(() => newId("kv"));
  const emptyRow = useMemo(() => ({ id: pendingId, key: "", value: "", description: "", enabled: true }), [pendingId]);
  // The text as typed; null in table mode. Kept verbatim so parsing never
  // rewrites what the user sees mid-edit.
  const [bulkText, setBulkText] = useState<string | null>(null);

  const allEnabled = rows.every((row) => row.enabled);
  const noneEnabled = rows.every((row) => !row.enabled);

  const rowActions = useRowActions(rowsRef, onChangeRef);
  // The empty row's id is the pending one: typing into it makes the row.
  const append = useCallback((id: string, field: Field, text: string) => {
    onChangeRef.current([
      ...rowsRef.current,
      { id, key: "", value: "", description: "", enabled: true, [field]: text },
    ]);
    setPendingId(newId("kv"));
  }, []);

  const menu: MenuEntry[] = [
    { label: "Add row", onSelect: () => onChange([...rows, makeKeyValue()]) },
    {
      label: "Enable all",
      disabled: allEnabled,
      onSelect: () => onChange(rows.map((row) => (row.enabled ? row : { ...row, enabled: true }))),
    },
    {
      label: "Disable all",
      disabled: noneEnabled,
      onSelect: () => onChange(rows.map((row) => (row.enabled ? { ...row, enabled: false } : row))),
    },
    { kind: "separator" },
    { label: "Remove all", danger: true, disabled: rows.length === 0, onSelect: () => onChange([]) },
  ];

  return (
    <section className="vt-kv" aria-label={title}>
      <div className="vt-kv__bar">
        <h3 className="vt-kv__title">{title}</h3>
        <div className="vt-kv__tools" hidden={fixedKeys}>
          <Button variant="ghost" size="sm" onClick={() => setBulkText(bulkText === null ? rowsToBulk(rows) : null)}>
            {bulkText === null ? "Bulk Edit" : "Key-Value Edit"}
          </Button>
          <DropdownMenu
            label={`${title} options`}
            align="end"
            entries={menu}
            trigger={(props) => (
              <IconButton {...props} label={`${title} options`} icon={<MoreHorizontal size={15} />} />
            )}
          />
        </div>
      </div>
      {bulkText !== null ? (
        <textarea
          className="vt-kv__bulk vt-mono"
          aria-label={`${title} bulk edit`}
          placeholder={BULK_PLACEHOLDER}
          spellCheck={false}
          autoComplete="off"
          value={bulkText}
          onChange={(event) => {
            setBulkText(event.target.value);
            onChange(bulkToRows(event.target.value, rows));
          }}
        />
      ) : (
        <table className={cx("vt-kv__table", !showDescription && "vt-kv__table--no-description")}>
          <colgroup>
            <col className="vt-kv__col-check" />
            <col className="vt-kv__col-key" />
            <col className="vt-kv__col-value" />
            {showDescription ? <col /> : null}
            <col className="vt-kv__col-actions" />
          </colgroup>
          <thead>
            <tr>
              <th scope="col">
                <span className="vt-visually-hidden">Enabled</span>
              </th>
              <th scope="col">Key</th>
              <th scope="col">Value</th>
              {showDescription ? <th scope="col">Description</th> : null}
              <th scope="col">
                <span className="vt-visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {/* One keyed list, so the empty row's inputs survive becoming a real row. */}
            {[
              ...rows.map((row) => (
                <KeyValueRowView
                  key={row.id}
                  row={row}
                  showDescription={showDescription}
                  keyPlaceholder={keyPlaceholder}
                  valuePlaceholder={valuePlaceholder}
                  fixedKey={fixedKeys}
                  fileRow={fileRows}
                  {...rowActions}
                />
              )),
              fixedKeys ? null : (
                <KeyValueRowView
                  key={pendingId}
                  row={emptyRow}
                  empty
                  showDescription={showDescription}
                  keyPlaceholder={keyPlaceholder}
                  valuePlaceholder={valuePlaceholder}
                  onField={append}
                />
              ),
            ]}
          </tbody>
        </table>
      )}
    </section>
  );
}

type RowPatch = Partial<Omit<KeyValueRow, "id">>;

/** Handlers of every row, by row id; the same functions for the table's lifetime. */
function useRowActions(
  rowsRef: { current: readonly KeyValueRow[] },
  onChangeRef: { current: (rows: KeyValueRow[]) => void },
) {
  const [actions] = useState(() => {
    const change = (id: string, patch: (row: KeyValueRow) => RowPatch) =>
      onChangeRef.current(rowsRef.current.map((row) => (row.id === id ? { ...row, ...patch(row) } : row)));
    return {
      onField: (id: string, field: Field, text: string) => change(id, () => ({ [field]: text })),
      onKind: (id: string, kind: "text" | "file") => change(id, () => ({ kind })),
      onFile: (id: string, file: FileRef | null) => change(id, () => ({ file })),
      onToggle: (id: string) => change(id, (row) => ({ enabled: !row.enabled })),
      onRemove: (id: string) => onChangeRef.current(rowsRef.current.filter((row) => row.id !== id)),
    };
  });
  return actions;
}

interface KeyValueRowViewProps {
  row: KeyValueRow;
  /** The trailing empty row: no check box or remove button; typing creates the row. */
  empty?: boolean;
  /** A row whose key is given: read-only key, no check box or remove button. */
  fixedKey?: boolean;
  /** A form-data row: a Text/File choice, and for a file the chooser instead of the value. */
  fileRow?: boolean;
  onKind?: (id: string, kind: "text" | "file") => void;
  onFile?: (id: string, file: FileRef | null) => void;
  showDescription: boolean;
  keyPlaceholder: string;
  valuePlaceholder: string;
  onField: (id: string, field: Field, text: string) => void;
  onToggle?: (id: string) => void;
  onRemove?: (id: string) => void;
}

// Drawn again only when its row or a handler changes.
const KeyValueRowView = memo(function KeyValueRowView({
  row,
  empty = false,
  fixedKey = false,
  fileRow = false,
  onKind,
  onFile,
  showDescription,
  keyPlaceholder,
  valuePlaceholder,
  onField,
  onToggle,
  onRemove,
}: KeyValueRowViewProps) {
  const input = (field: Field, placeholder: string) => (
    <td>
      <VariableInput
        className="vt-kv__input"
        aria-label={placeholder}
        placeholder={placeholder}
        value={row[field]}
        readOnly={fixedKey && field === "key"}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        onValueChange={(value) => onField(row.id, field, value)}
      />
    </td>
  );
  return (
    <tr className={cx("vt-kv__row", empty && "vt-kv__row--empty", !row.enabled && "vt-kv__row--disabled")}>
      <td className="vt-kv__cell-check">
        {empty || fixedKey ? null : (
          <input
            type="checkbox"
            aria-label={enableRowLabel(row.key)}
            checked={row.enabled}
            onChange={() => onToggle?.(row.id)}
          />
        )}
      </td>
      {input("key", keyPlaceholder)}
      {fileRow && !empty ? (
        <td>
          <span className="vt-kv__value-cell">
            <select
              className="vt-kv__kind"
              aria-label={`Type of ${row.key === "" ? "row" : row.key}`}
              value={row.kind === "file" ? "file" : "text"}
              onChange={(event) => onKind?.(row.id, event.target.value === "file" ? "file" : "text")}
            >
              <option value="text">Text</option>
              <option value="file">File</option>
            </select>
            {row.kind === "file" ? (
              <FileChooser
                compact
                file={row.file}
                label={`Choose file for ${row.key === "" ? "row" : row.key}`}
                onChange={(file) => onFile?.(row.id, file)}
              />
            ) : (
              <VariableInput
                className="vt-kv__input"
                aria-label={valuePlaceholder}
                placeholder={valuePlaceholder}
                value={row.value}
                spellCheck={false}
                autoComplete="off"
                autoCorrect="off"
                autoCapitalize="off"
                onValueChange={(value) => onField(row.id, "value", value)}
              />
            )}
          </span>
        </td>
      ) : (
        input("value", valuePlaceholder)
      )}
      {showDescription ? input("description", "Description") : null}
      <td className="vt-kv__cell-actions">
        {empty || fixedKey ? null : (
          <IconButton
            size="xs"
            label="Remove row"
            icon={<Trash2 size={13} />}
            className="vt-kv__remove"
            onClick={() => onRemove?.(row.id)}
          />
        )}
      </td>
    </tr>
  );
});
