import { create } from "zustand";

/** Which tab the "Import cURL" dialog imports into; null while it is closed. Transient view state. */
export const useCurlDialog = create<{ tabId: string | null }>(() => ({ tabId: null }));

export function openCurlImport(tabId: string): void {
  useCurlDialog.setState({ tabId });
}

export function closeCurlImport(): void {
  useCurlDialog.setState({ tabId: null });
}
