import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { Check, Copy, Eye, EyeOff } from "lucide-react";
import { copyToClipboard } from "../../bridge/backend";
import { methodColorToken, statusTone, statusToneToken } from "../../ui/tokens";
import { substituteVariables } from "../../request/prepare";
import { selectActiveEnvironment, selectActiveTab, selectActiveVariables, type EnvironmentVariable } from "../../store";
import { useStore } from "../../store/store";
import { MethodBadge } from "../../ui/MethodBadge";
import { cx } from "../../ui/cx";
import { formatDuration, formatRelativeTime, formatSize } from "../../ui/format";
import { useNow } from "../../ui/useNow";
import { EnvironmentSelector } from "../environments";
import { environmentLabel } from "../environments/labels";
import { RequestDocsSection } from "../import/RequestDocsSection";
import { RequestHeader } from "../request";
import { TimingBreakdown } from "../response";
import { COPIED_MARK_MS, RECENT_REQUESTS, RELATIVE_TIME_REFRESH_MS } from "./layout";

/** The right-hand column: environment, the open request's facts, variables and recent requests. */
export function InfoPanel() {
  return (
    <aside className="vt-info" aria-label="Request details">
      <div className="vt-info__environment">
        <EnvironmentSelector />
      </div>
      <RequestHeader />
      <RequestInfoSection />
      <RequestDocsSection />
      <VariablesSection />
      <RecentRequestsSection />
    </aside>
  );
}

export function PanelSection({
  title,
  action,
  last = false,
  children,
}: {
  title: string;
  action?: ReactNode;
  last?: boolean;
  children: ReactNode;
}) {
  const titleId = useId();
  return (
    <section className={cx("vt-panel-section", last && "vt-panel-section--last")} aria-labelledby={titleId}>
      <div className="vt-panel-section__head">
        <h3 id={titleId} className="vt-panel-section__title">
          {title}
        </h3>
        {action ? <div className="vt-panel-section__action">{action}</div> : null}
      </div>
      {children}
    </section>
  );
}

function InfoRow({ label, children, title }: { label: string; children: ReactNode; title?: string }) {
  return (
    <div className="vt-info__row">
      <span className="vt-info__label">{label}</span>
      <span className="vt-info__value" title={title}>
        {children}
      </span>
    </div>
  );
}

export function RequestInfoSection() {
  const tab = useStore(selectActiveTab);
  const variables = useStore(selectActiveVariables);
  const url = useMemo(() => (tab ? substituteVariables(tab.draft.url, variables) : ""), [tab, variables]);

  if (!tab) {
    return (
      <PanelSection title="Request Info">
        <p className="vt-info__muted">Open a request to see its details.</p>
      </PanelSection>
    );
  }
  const { response } = tab;
  let status: ReactNode = "—";
  if (tab.status === "sending") status = "Sending…";
  else if (response) {
    const color = `var(--${statusToneToken(statusTone(response.status))})`;
    status = (
      <span className="vt-info__status">
        <span className="vt-info__status-dot" style={{ background: color }} aria-hidden="true" />
        {response.status} {response.statusText}
      </span>
    );
  } else if (tab.status === "error") status = <span className="vt-info__failed">Failed</span>;

  return (
    <PanelSection title="Request Info">
      <InfoRow label="Method">
        <span className="vt-info__method" style={{ color: `var(--${methodColorToken(tab.draft.method)})` }}>
          {tab.draft.method}
        </span>
      </InfoRow>
      <InfoRow label="URL" title={url || undefined}>
        <span className="vt-info__url">{url || "—"}</span>
      </InfoRow>
      <InfoRow label="Status">{status}</InfoRow>
      <InfoRow label="Time">{response ? formatDuration(response.timeMs) : "—"}</InfoRow>
      <InfoRow label="Size">{response ? formatSize(response.sizeBytes) : "—"}</InfoRow>
      {response?.timings ? (
        <div className="vt-info__timing">
          <TimingBreakdown response={response} />
        </div>
      ) : null}
    </PanelSection>
  );
}

const SECRET_MASK = "••••••••••••";

export function VariablesSection() {
  const environment = useStore(selectActiveEnvironment);
  const setSidebarView = useStore((state) => state.setSidebarView);
  const openEnvironmentEditor = useStore((state) => state.openEnvironmentEditor);
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(() => new Set());
  const [copied, setCopied] = useState<string | null>(null);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(copyTimer.current), []);

  if (!environment) {
    return (
      <PanelSection title="Variables">
        <p className="vt-info__muted">
          No environment selected.{" "}
          <button type="button" className="vt-link" onClick={() => setSidebarView("environments")}>
            Choose one
          </button>
        </p>
      </PanelSection>
    );
  }

  const edit = () => openEnvironmentEditor(environment.id);
  const toggleReveal = (id: string) =>
    setRevealed((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const copy = async (variable: EnvironmentVariable) => {
    if (!(await copyToClipboard(variable.value))) return;
    clearTimeout(copyTimer.current);
    setCopied(variable.id);
    copyTimer.current = setTimeout(() => setCopied(null), COPIED_MARK_MS);
  };

  return (
    <PanelSection
      title="Variables"
      action={
        <button type="button" className="vt-link" onClick={edit}>
          Edit
        </button>
      }
    >
      {environment.variables.length === 0 ? (
        <p className="vt-info__muted">
          {environmentLabel(environment)} has no variables.{" "}
          <button type="button" className="vt-link" onClick={edit}>
            Add one
          </button>
        </p>
      ) : (
        <ul className="vt-info-vars">
          {environment.variables.map((variable) => {
            const hidden = variable.secret && !revealed.has(variable.id);
            return (
              <li key={variable.id} className="vt-info-vars__row">
                <span className="vt-info-vars__key" title={variable.key}>
                  {variable.key}
                </span>
                <span
                  className={cx(
                    "vt-info-vars__value",
                    variable.value === "" && !hidden && "vt-info-vars__value--empty",
                  )}
                  title={hidden || variable.value === "" ? undefined : variable.value}
                >
                  {hidden ? SECRET_MASK : variable.value === "" ? "empty" : variable.value}
                </span>
                <span className="vt-info-vars__actions">
                  {variable.secret ? (
                    <button
                      type="button"
                      className="vt-info-vars__button"
                      aria-label={`${hidden ? "Show" : "Hide"} ${variable.key}`}
                      title={`${hidden ? "Show" : "Hide"} ${variable.key}`}
                      onClick={() => toggleReveal(variable.id)}
                    >
                      {hidden ? <Eye size={13} aria-hidden="true" /> : <EyeOff size={13} aria-hidden="true" />}
                    </button>
                  ) : null}
                  <button
                    type="button"
                    className="vt-info-vars__button"
                    aria-label={`Copy ${variable.key}`}
                    title={`Copy ${variable.key}`}
                    onClick={() => void copy(variable)}
                  >
                    {copied === variable.id ? (
                      <Check size={13} className="vt-info-vars__copied" aria-hidden="true" />
                    ) : (
                      <Copy size={13} aria-hidden="true" />
                    )}
                  </button>
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </PanelSection>
  );
}

export function RecentRequestsSection() {
  const history = useStore((state) => state.history);
  const openHistoryEntry = useStore((state) => state.openHistoryEntry);
  const setSidebarView = useStore((state) => state.setSidebarView);
  const now = useNow(RELATIVE_TIME_REFRESH_MS);
  const recent = history.slice(0, RECENT_REQUESTS);

  return (
    <PanelSection
      title="Recent Requests"
      last
      action={
        history.length > RECENT_REQUESTS ? (
          <button type="button" className="vt-link" onClick={() => setSidebarView("history")}>
            View all
          </button>
        ) : undefined
      }
    >
      {recent.length === 0 ? (
        <p className="vt-info__muted">Requests you send will appear here.</p>
      ) : (
        <ul className="vt-recent">
          {recent.map((entry) => (
            <li key={entry.id}>
              <button
                type="button"
                className="vt-recent__entry"
                title={entry.url}
                onClick={() => openHistoryEntry(entry.id)}
              >
                <MethodBadge method={entry.method} minWidth={44} />
                <span className="vt-recent__name">{entry.name}</span>
                <span className="vt-recent__time">{formatRelativeTime(entry.timestamp, now)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </PanelSection>
  );
}
