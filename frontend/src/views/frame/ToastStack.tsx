import { CircleCheck, CircleX, Info, X } from "lucide-react";
import { type ToastTone } from "../../store";
import { useStore } from "../../store/store";

const ICONS: Record<ToastTone, typeof Info> = { info: Info, success: CircleCheck, error: CircleX };

/** The store's toasts at the bottom centre, above everything, read out politely. */
export function ToastStack() {
  const toasts = useStore((state) => state.toasts);
  const dismissToast = useStore((state) => state.dismissToast);

  return (
    <div className="vt-toasts" role="status" aria-live="polite">
      {toasts.map((toast) => {
        const Icon = ICONS[toast.tone] ?? Info;
        return (
          <div key={toast.id} className={`vt-toast vt-toast--${toast.tone}`}>
            <Icon size={16} className="vt-toast__icon" aria-hidden="true" />
            <span className="vt-toast__message" title={toast.message}>
              {toast.message}
            </span>
            <button
              type="button"
              className="vt-toast__dismiss"
              aria-label="Dismiss"
              onClick={() => dismissToast(toast.id)}
            >
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
