import { useEffect } from "react";
import { TriangleAlert, X } from "lucide-react";
import { useStore } from "../../store/store";
import { Button, IconButton } from "../../ui/Button";

/** After a crash, the next start says so once and offers the folder with the report. */
export function CrashReportBand() {
  const count = useStore((state) => state.crashReportCount);

  useEffect(() => {
    void useStore.getState().loadCrashReports();
  }, []);

  if (count === 0) return null;
  const { openCrashReportFolder, dismissCrashReports } = useStore.getState();
  return (
    <div role="status" className="vt-crash-band">
      <TriangleAlert size={14} aria-hidden="true" />
      <span className="vt-crash-band__text">
        {count === 1
          ? "Vantory quit unexpectedly last time. A crash report was saved on this computer."
          : `Vantory quit unexpectedly ${count} times. Crash reports were saved on this computer.`}
      </span>
      <Button size="sm" onClick={() => void openCrashReportFolder()}>
        Open crash report folder
      </Button>
      <IconButton label="Dismiss" icon={<X size={14} />} onClick={dismissCrashReports} />
    </div>
  );
}
