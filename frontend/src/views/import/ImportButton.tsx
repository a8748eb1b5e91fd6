import { LoaderCircle, Upload } from "lucide-react";
import { selectWritable } from "../../store";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import "./import.css";

export const IMPORT_TOOLTIP = "Import an OpenAPI/Swagger file, Postman collection or Postman environment";

export interface ImportButtonProps {
  /** Also disabled for a viewer of the active workspace. */
  guarded?: boolean;
  title?: string;
}

/** "Import": opens the file dialog; spins while an import or re-sync runs. */
export function ImportButton({ guarded = false, title }: ImportButtonProps) {
  const importing = useStore((state) => state.importing);
  const writable = useStore(selectWritable);
  const importFile = useStore((state) => state.importFile);
  return (
    <Button
      size="sm"
      variant="ghost"
      title={title}
      disabled={importing || (guarded && !writable)}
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
  );
}
