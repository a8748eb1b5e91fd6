// The toast queue: the newest toast plus at most two earlier ones.

import { TOASTS_KEPT_BEFORE_NEW } from "../records";
import type { Toast } from "../types";

/** The queue with the toast added, and the toasts it pushed out (their timers can go). */
export function pushToast(toasts: readonly Toast[], toast: Toast): { toasts: Toast[]; dropped: Toast[] } {
  const kept = toasts.slice(-TOASTS_KEPT_BEFORE_NEW);
  return { toasts: [...kept, toast], dropped: toasts.filter((old) => !kept.includes(old)) };
}

/** The queue without that toast; the same queue when it is not there. */
export function withoutToast(toasts: Toast[], toastId: string): Toast[] {
  return toasts.some((toast) => toast.id === toastId) ? toasts.filter((toast) => toast.id !== toastId) : toasts;
}
