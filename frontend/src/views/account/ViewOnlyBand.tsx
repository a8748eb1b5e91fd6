import { Eye } from "lucide-react";
import { useStore } from "../../store/store";
import "./account.css";

/** The band above the tab strip telling a viewer that changes are not kept. */
export function ViewOnlyBand() {
  const viewer = useStore((state) => state.activeWorkspace.role === "viewer");
  const name = useStore((state) => state.activeWorkspace.name);
  if (!viewer) return null;
  return (
    <div role="status" className="vt-view-only-band">
      <Eye size={14} aria-hidden="true" />
      <span>View only — you can send requests, but changes to “{name}” aren't saved.</span>
    </div>
  );
}
