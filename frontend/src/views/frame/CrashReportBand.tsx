import { useEffect, useState } from "react";
import { TriangleAlert, X } from "lucide-react";
import { crashReportsAtStart, openCrashReportFolder } from "../../bridge/diagnostics";
import { useStore } from "../../store";
import { Button, IconButton } from "../../ui/Button";

/** After a crash, the next start says so once and offers the folder with the report. */
export function CrashReportBand() {
  const [count, setCount] = useState(0);
  const notify = useStore((state) => state.notify);

  useEffect(() => {
    let live = true;
    crashReportsAtStart().then(
      (found) => {
        if (live) setCount(found?.reports?.length ?? 0);
      },
      () => undefined, // no reports to offer is no reason to bother the user
    );
    return () => {
      live = false;
    };
  }, []);

  if (count === 0) return null;
  const open = () => {
    openCrashReportFolder().catch((err: Error) => notify(`Could not open the crash report folder: ${err.message}`, "error"));
  };
  return (
    <div role="status" className="vt-crash-band">
      <TriangleAlert size={14} aria-hidden="true" />
      <span className="vt-crash-band__text">
        {count === 1
          ? "Vantory quit unexpectedly last time. A crash report was saved on this computer."
          : `Vantory quit unexpectedly ${count} times. Crash reports were saved on this computer.`}
      </span>
      <Button size="sm" onClick={open}>
        Open crash report folder
      </Button>
      <IconButton label="Dismiss" icon={<X size={14} />} onClick={() => setCount(0)} />
    </div>
  );
}
