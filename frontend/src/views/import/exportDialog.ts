import { create } from "zustand";

/** Which collection or folder the "Export" dialog writes; null while it is closed. Transient view state. */
export const useExportDialog = create<{ nodeId: string | null }>(() => ({ nodeId: null }));

export function openExport(nodeId: string): void {
  useExportDialog.setState({ nodeId });
}

export function closeExport(): void {
  useExportDialog.setState({ nodeId: null });
}
