import { create } from "zustand";

/** Which collection or folder the settings pane edits, and whether the globals editor is open. Transient view state. */
export const useScopeDialogs = create<{ nodeId: string | null; globalsOpen: boolean }>(() => ({
  nodeId: null,
  globalsOpen: false,
}));

export function openScopeEditor(nodeId: string): void {
  useScopeDialogs.setState({ nodeId });
}

export function closeScopeEditor(): void {
  useScopeDialogs.setState({ nodeId: null });
}

export function openGlobalsEditor(): void {
  useScopeDialogs.setState({ globalsOpen: true });
}

export function closeGlobalsEditor(): void {
  useScopeDialogs.setState({ globalsOpen: false });
}
