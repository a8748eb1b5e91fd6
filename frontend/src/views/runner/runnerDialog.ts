import { create } from "zustand";

/** The collection or folder the runner was opened on; null while it is closed. Transient view state. */
export const useRunnerDialog = create<{ targetId: string | null }>(() => ({ targetId: null }));

export function openRunner(targetId: string): void {
  useRunnerDialog.setState({ targetId });
}

export function closeRunner(): void {
  useRunnerDialog.setState({ targetId: null });
}
