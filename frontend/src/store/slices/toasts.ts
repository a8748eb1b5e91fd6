// Toasts and the view-only guard. Timers belong to the store instance, so a
// reset (or a second store in a test) never dismisses another store's toasts.

import { newId } from "../../request/model";
import { canEdit, viewOnlyRefusal } from "../logic/outcome";
import { pushToast, withoutToast } from "../logic/toasts";
import { TOAST_LIFE_MS } from "../records";
import type { Slice } from "../store";
import type { ToastTone } from "../types";

export interface ToastActions {
  /** False on a view-only workspace, telling the user so unless `silent`. */
  canEdit(silent?: boolean): boolean;
  /** Shows a toast for 2.4 s; gives back its id. */
  notify(message: string, tone?: ToastTone): string;
  dismissToast(toastId: string): void;
}

/** Pending toast dismissals of one store, so a reset can clear them. */
export type ToastTimers = Map<string, ReturnType<typeof setTimeout>>;

export function createToastSlice(timers: ToastTimers): Slice<ToastActions> {
  return (set, get) => {
    const forget = (toastId: string) => {
      clearTimeout(timers.get(toastId));
      timers.delete(toastId);
    };

    const dismissToast = (toastId: string) => {
      forget(toastId);
      const { toasts } = get();
      const next = withoutToast(toasts, toastId);
      if (next !== toasts) set({ toasts: next });
    };

    const notify = (message: string, tone: ToastTone = "info"): string => {
      const toast = { id: newId("toast"), message, tone };
      const { toasts, dropped } = pushToast(get().toasts, toast);
      for (const old of dropped) forget(old.id);
      set({ toasts });
      timers.set(
        toast.id,
        setTimeout(() => dismissToast(toast.id), TOAST_LIFE_MS),
      );
      return toast.id;
    };

    return {
      canEdit: (silent = false) => {
        if (canEdit(get())) return true;
        const { notice } = viewOnlyRefusal(get());
        if (!silent && notice) notify(notice.message, notice.tone);
        return false;
      },
      notify,
      dismissToast,
    };
  };
}
