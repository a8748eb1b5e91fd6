import { create } from "zustand";

/** Which tab the "Code snippet" dialog shows; null while it is closed. Transient view state. */
export const useSnippetDialog = create<{ tabId: string | null }>(() => ({ tabId: null }));

export function openCodeSnippet(tabId: string): void {
  useSnippetDialog.setState({ tabId });
}

export function closeCodeSnippet(): void {
  useSnippetDialog.setState({ tabId: null });
}
