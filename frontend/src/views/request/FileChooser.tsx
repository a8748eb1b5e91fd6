import { FileUp, X } from "lucide-react";
import { chooseFile } from "../../bridge/files";
import type { FileRef } from "../../request/model";
import { useStore } from "../../store/store";
import { Button, IconButton } from "../../ui/Button";
import { formatSize } from "../../ui/format";
import { CHOOSE_FILE_TITLE } from "./body";

/** Asks for a file through the desktop backend's dialog; a refusal becomes an error toast. */
export async function pickFile(): Promise<FileRef | null> {
  try {
    const chosen = await chooseFile(CHOOSE_FILE_TITLE);
    return chosen === null ? null : { path: chosen.path, name: chosen.name, size: chosen.size };
  } catch (error) {
    useStore
      .getState()
      .notify(`Could not choose a file: ${error instanceof Error ? error.message : String(error)}`, "error");
    return null;
  }
}

/** The chosen file's name and size with a way to change or drop it, or a button to choose one. */
export function FileChooser({
  file,
  label,
  onChange,
  compact = false,
}: {
  file: FileRef | null | undefined;
  /** Accessible name of the choose button. */
  label: string;
  onChange: (file: FileRef | null) => void;
  compact?: boolean;
}) {
  const choose = async () => {
    const picked = await pickFile();
    if (picked) onChange(picked);
  };
  if (!file) {
    return (
      <Button
        variant="outline"
        size="sm"
        className="vt-file-chooser__choose"
        icon={<FileUp size={13} aria-hidden="true" />}
        aria-label={label}
        onClick={() => void choose()}
      >
        {compact ? "Choose file" : "Choose file…"}
      </Button>
    );
  }
  return (
    <span className="vt-file-chooser" title={file.path}>
      <button
        type="button"
        className="vt-file-chooser__name"
        aria-label={`${label}: ${file.name}`}
        onClick={() => void choose()}
      >
        {file.name}
      </button>
      <span className="vt-file-chooser__size">{formatSize(file.size)}</span>
      <IconButton size="xs" label={`Remove ${file.name}`} icon={<X size={12} />} onClick={() => onChange(null)} />
    </span>
  );
}
