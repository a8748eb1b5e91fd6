import { useState } from "react";
import { NODE_EXPORT_FORMATS, type NodeExportFormat } from "../../exporters/exportFile";
import { findNode } from "../../tree/tree";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { closeExport, useExportDialog } from "./exportDialog";
import "./import.css";

/** "Export…" of a collection or folder: a format, then the save dialog. Mounted once, opened by `openExport`. */
export function ExportDialog() {
  const nodeId = useExportDialog((state) => state.nodeId);
  const name = useStore((state) => {
    if (nodeId === null) return null;
    const node = findNode(state.collections, nodeId);
    return node && !("kind" in node && node.kind === "request") ? node.name : null;
  });
  if (nodeId === null || name === null) return null;
  return <ExportForm key={nodeId} nodeId={nodeId} name={name} />;
}

function ExportForm({ nodeId, name }: { nodeId: string; name: string }) {
  const [format, setFormat] = useState<NodeExportFormat>("postman");
  const submit = () => {
    // The dialog closes first: the save dialog takes over and the toast tells the outcome.
    closeExport();
    void useStore.getState().exportNode(nodeId, format);
  };

  return (
    <Dialog
      open
      title={`Export "${name}"`}
      width={520}
      onClose={closeExport}
      footer={
        <>
          <Button variant="outline" onClick={closeExport}>
            Cancel
          </Button>
          <Button variant="primary" onClick={submit}>
            Export…
          </Button>
        </>
      }
    >
      <fieldset className="vt-export__formats">
        <legend className="vt-export__legend">Format</legend>
        {NODE_EXPORT_FORMATS.map((choice) => (
          <label key={choice.format} className="vt-export__format">
            <input
              type="radio"
              name="export-format"
              value={choice.format}
              checked={format === choice.format}
              onChange={() => setFormat(choice.format)}
            />
            <span className="vt-export__text">
              <span className="vt-export__label">{choice.label}</span>
              <span className="vt-export__detail">{choice.detail}</span>
            </span>
          </label>
        ))}
      </fieldset>
    </Dialog>
  );
}
