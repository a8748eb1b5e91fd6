import { useMemo, useState } from "react";
import { Download, FileDown, Search, Trash2 } from "lucide-react";
import { HTTP_METHODS } from "../../request/model";
import { statusTone, statusToneToken } from "../../ui/tokens";
import { type HistoryEntry } from "../../store";
import { useStore } from "../../store/store";
import { Button, IconButton } from "../../ui/Button";
import { MethodBadge } from "../../ui/MethodBadge";
import { ViewHeader } from "../../ui/ViewHeader";
import { formatClockTime } from "../../ui/format";
import { useNow } from "../../ui/useNow";
import { Select } from "../../ui/Select";
import { groupHistory } from "./historyGroups";
import { NO_FILTER, STATUS_FILTER_OPTIONS, filterHistory, isFiltering, type StatusFilter } from "./historyFilter";
import "./history.css";

/** The sidebar's history of sent requests, grouped by day, newest first. */
export function HistoryView() {
  const history = useStore((state) => state.history);
  const clearHistory = useStore((state) => state.clearHistory);
  const exportHistory = useStore((state) => state.exportHistory);
  const exportHistoryEntry = useStore((state) => state.exportHistoryEntry);
  const openHistoryEntry = useStore((state) => state.openHistoryEntry);
  const now = useNow(30_000);
  const [filter, setFilter] = useState(NO_FILTER);
  const shown = useMemo(() => filterHistory(history, filter), [history, filter]);
  const groups = useMemo(() => groupHistory(shown, now), [shown, now]);

  return (
    <section className="vt-history" aria-label="History">
      <ViewHeader
        title="History"
        actions={
          history.length > 0 ? (
            <>
              <Button
                size="sm"
                variant="ghost"
                icon={<Download size={14} />}
                title="Export the history as a HAR file"
                onClick={() => void exportHistory()}
              >
                Export…
              </Button>
              <Button size="sm" variant="ghost" icon={<Trash2 size={14} />} onClick={clearHistory}>
                Clear
              </Button>
            </>
          ) : null
        }
      />
      {history.length > 0 ? (
        <div className="vt-history__filters">
          <label className="vt-history__search">
            <Search size={13} aria-hidden="true" />
            <input
              type="search"
              aria-label="Search history"
              placeholder="Search history"
              spellCheck={false}
              autoComplete="off"
              value={filter.text}
              onChange={(event) => setFilter({ ...filter, text: event.target.value })}
              onKeyDown={(event) => {
                if (event.key === "Escape" && filter.text !== "") {
                  event.stopPropagation();
                  setFilter({ ...filter, text: "" });
                }
              }}
            />
          </label>
          <div className="vt-history__selects">
            <Select
              label="Filter by method"
              size="sm"
              value={filter.method}
              options={METHOD_OPTIONS}
              onChange={(method) => setFilter({ ...filter, method })}
            />
            <Select<StatusFilter>
              label="Filter by status"
              size="sm"
              value={filter.status}
              options={STATUS_FILTER_OPTIONS}
              onChange={(status) => setFilter({ ...filter, status })}
            />
          </div>
        </div>
      ) : null}
      {history.length === 0 ? (
        <p className="vt-history__empty">Requests you send will appear here.</p>
      ) : shown.length === 0 && isFiltering(filter) ? (
        <p className="vt-history__empty">No requests match these filters.</p>
      ) : (
        groups.map((group, index) => (
          <div key={`${group.label}:${index}`} className="vt-history__group" role="group" aria-label={group.label}>
            <div className="vt-history__day">{group.label}</div>
            <ul className="vt-history__list">
              {group.entries.map((entry) => (
                <li key={entry.id} className="vt-history__item">
                  <HistoryRow entry={entry} onOpen={openHistoryEntry} />
                  <IconButton
                    className="vt-history__export"
                    label={`Export ${entry.name} as HAR`}
                    icon={<FileDown size={13} />}
                    onClick={() => void exportHistoryEntry(entry.id)}
                  />
                </li>
              ))}
            </ul>
          </div>
        ))
      )}
    </section>
  );
}

const METHOD_OPTIONS = [
  { value: "all", label: "All methods" },
  ...HTTP_METHODS.map((method) => ({ value: method as string, label: method })),
];

function HistoryRow({ entry, onOpen }: { entry: HistoryEntry; onOpen: (id: string) => void }) {
  const statusColor = entry.status === null ? "danger" : statusToneToken(statusTone(entry.status));
  return (
    <button type="button" className="vt-history__entry" title={entry.url} onClick={() => onOpen(entry.id)}>
      <MethodBadge method={entry.method} minWidth={44} />
      <span className="vt-history__name">{entry.name}</span>
      <span className="vt-history__status" style={{ color: `var(--${statusColor})` }}>
        {entry.status === null ? "ERR" : entry.status}
      </span>
      <span className="vt-history__time">{formatClockTime(entry.timestamp)}</span>
    </button>
  );
}
