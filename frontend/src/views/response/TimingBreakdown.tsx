import { useRef, useState } from "react";
import type { ReceivedResponse } from "../../store";
import { Popover } from "../../ui/Popover";
import { formatDuration } from "../../ui/format";
import { formatPhase, timingPhases } from "./timing";

/** The phases of one exchange as labelled bars on one time line. */
export function TimingBreakdown({ response }: { response: ReceivedResponse }) {
  const timings = response.timings;
  if (!timings) return <p className="vt-timing__none">No timing breakdown for this response.</p>;
  const phases = timingPhases(timings);
  const total = Math.max(timings.totalUs / 1000, 0.001);
  return (
    <table className="vt-timing" aria-label="Timing breakdown">
      <tbody>
        {phases.map((phase) => (
          <tr key={phase.label}>
            <th scope="row" className="vt-timing__label">
              {phase.label}
            </th>
            <td className="vt-timing__track">
              <span
                className="vt-timing__bar"
                style={{
                  left: `${Math.min(100, (phase.offsetMs / total) * 100)}%`,
                  width: `${Math.max(0.5, Math.min(100, (phase.ms / total) * 100))}%`,
                }}
              />
            </td>
            <td className="vt-timing__value">{formatPhase(phase.ms)}</td>
          </tr>
        ))}
        <tr className="vt-timing__total">
          <th scope="row" className="vt-timing__label">
            Total
          </th>
          <td />
          <td className="vt-timing__value">{formatPhase(timings.totalUs / 1000)}</td>
        </tr>
      </tbody>
    </table>
  );
}

/** The response time in the status summary: a button opening the breakdown. */
export function ResponseTimeButton({ response }: { response: ReceivedResponse }) {
  const [open, setOpen] = useState(false);
  const anchorRef = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button
        ref={anchorRef}
        type="button"
        className="vt-status-summary__item vt-status-summary__time"
        title="Response time"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {formatDuration(response.timeMs)}
      </button>
      <Popover
        open={open}
        onClose={() => setOpen(false)}
        anchorRef={anchorRef}
        align="end"
        role="dialog"
        aria-label="Response timing"
        className="vt-timing-popover"
      >
        <div className="vt-timing-popover__title">
          Response timing{response.httpVersion ? ` · HTTP/${response.httpVersion}` : ""}
        </div>
        <TimingBreakdown response={response} />
      </Popover>
    </>
  );
}
