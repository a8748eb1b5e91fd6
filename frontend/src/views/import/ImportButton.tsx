import { FolderOpen, LoaderCircle, Upload } from "lucide-react";
import { selectWritable } from "../../store";
import { useStore } from "../../store/store";
import { Button, IconButton } from "../../ui/Button";
import "./import.css";

export const IMPORT_TOOLTIP = "Import an OpenAPI/Swagger file, Postman collection or Postman environment";

export interface ImportButtonProps {
  /** Also disabled for a viewer of the active workspace. */
  guarded?: boolean;
  title?: string;
}

/**
 * "Import": opens the file dialog; spins while an import or re-sync runs.
 * Beside it, a folder button for a Bruno collection, which is a folder.
 */
export function ImportButton({ guarded = false, title }: ImportButtonProps) {
  const importing = useStore((state) => state.importing);
  const writable = useStore(selectWritable);
  const importFile = useStore((state) => state.importFile);
  const importFolder = useStore((state) => state.importFolder);
  const disabled = importing || (guarded && !writable);
  return (
    <>
      <Button
        size="sm"
        variant="ghost"
        title={title}
        disabled={disabled}
        icon={
          importing ? (
            <LoaderCircle size={14} className="vt-import-spin" aria-hidden="true" />
          ) : (
            <Upload size={14} aria-hidden="true" />
          )
        }
        onClick={() => void importFile()}
      >
        Import
      </Button>
      <IconButton
        label="Import a Bruno collection folder"
        icon={<FolderOpen size={14} aria-hidden="true" />}
        disabled={disabled}
        onClick={() => void importFolder()}
      />
    </>
  );
}
