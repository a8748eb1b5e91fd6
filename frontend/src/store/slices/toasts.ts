// Toasts and the view-only guard. Timers belong to the store instance, so a
// reset (or a second store in a test) never dismisses another store's toasts.

import { newId } from "../../request/model";
import { TOASTS_KEPT_BEFORE_NEW, TOAST_LIFE_MS } from "../records";
import type { Slice } from "../store";
import type { Toast, ToastTone } from "../types";

export interface ToastActions {
  /** False on a view-only workspace, telling the user so unless `silent`. */
  canEdit(silent?: boolean): boolean;
  /** Shows a toast for 2.4 s; gives back its id. */
  notify(message: string, tone?: ToastTone): string;
  dismissToast(toastId: string): void;
}

/** Pending toast dismissals of one store, so a reset can clear them. */
export type ToastTimers = Map<string, ReturnType<typeof setTimeout>>;

export function viewOnlyMessage(workspaceName: string): string {
  return `You have view-only access to "${workspaceName}"`;
}

export function createToastSlice(timers: ToastTimers): Slice<ToastActions> {
  return (set, get) => {
    const dismissToast = (toastId: string) => {
      const timer = timers.get(toastId);
      if (timer !== undefined) clearTimeout(timer);
      timers.delete(toastId);
      const { toasts } = get();
      if (toasts.some((toast) => toast.id === toastId)) {
        set({ toasts: toasts.filter((toast) => toast.id !== toastId) });
      }
    };

    const notify = (message: string, tone: ToastTone = "info"): string => {
      const toast: Toast = { id: newId("toast"), message, tone };
      const kept = get().toasts.slice(-TOASTS_KEPT_BEFORE_NEW);
      for (const old of get().toasts) {
        if (!kept.includes(old)) {
          clearTimeout(timers.get(old.id));
          timers.delete(old.id);
        }
      }
      set({ toasts: [...kept, toast] });
      timers.set(
        toast.id,
        setTimeout(() => dismissToast(toast.id), TOAST_LIFE_MS),
      );
      return toast.id;
    };

    const canEdit = (silent = false): boolean => {
      const workspace = get().activeWorkspace;
      if (workspace.role !== "viewer") return true;
      if (!silent) notify(viewOnlyMessage(workspace.name), "info");
      return false;
    };

    return { canEdit, notify, dismissToast };
  };
}
