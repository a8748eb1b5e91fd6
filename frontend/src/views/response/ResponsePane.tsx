// The response half of an editor tab: the last response with its sections,
// or the failure of the last send, or a hint how to send. It reads the tab and
// writes only the tab's view fields and the line-wrap setting.

import type { ReactNode } from "react";
import { AlertCircle, LoaderCircle } from "lucide-react";
import { statusTone, statusToneToken } from "../../ui/tokens";
import { selectActiveTab, type ReceivedResponse, type ResponseTab, type Tab } from "../../store";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { CountBadge } from "../../ui/CountBadge";
import { TabBar, type TabBarTab } from "../../ui/TabBar";
import { cx } from "../../ui/cx";
import { formatSize } from "../../ui/format";
import { isApplePlatform } from "./bodyDisplay";
import { BodySection } from "./BodySection";
import { CookiesTable, HeadersTable } from "./ResponseTables";
import { ScriptConsole, TestResultsView, testTally } from "./TestResultsView";
import { ResponseTimeButton } from "./TimingBreakdown";
import "./response.css";

export function ResponseStatusSummary({ response }: { response: ReceivedResponse }) {
  const color = `var(--${statusToneToken(statusTone(response.status))})`;
  return (
    <div className="vt-status-summary">
      <span className="vt-status-summary__status" style={{ color }} title="Status">
        <span className="vt-status-summary__dot" style={{ background: color }} aria-hidden="true" />
        {`${response.status} ${response.statusText}`.trim()}
      </span>
      <ResponseTimeButton response={response} />
      <span className="vt-status-summary__item" title={`${response.sizeBytes.toLocaleString()} bytes`}>
        {formatSize(response.sizeBytes)}
      </span>
    </div>
  );
}

function sectionTabs(tab: Tab): TabBarTab<ResponseTab>[] {
  const response = tab.response;
  const tally = testTally(tab.testResults);
  return [
    { id: "body", label: "Body" },
    { id: "cookies", label: "Cookies", badge: response ? <CountBadge count={response.cookies.length} /> : undefined },
    { id: "headers", label: "Headers", badge: response ? <CountBadge count={response.headers.length} /> : undefined },
    {
      id: "tests",
      label: "Test Results",
      badge: tally ? (
        <span className={cx("vt-test-badge", tally.passed === tally.total ? "vt-tone-success" : "vt-tone-danger")}>
          ({tally.passed}/{tally.total})
        </span>
      ) : undefined,
    },
  ];
}

function Section({ tab, response }: { tab: Tab; response: ReceivedResponse }) {
  switch (tab.responseTab) {
    case "cookies":
      return <CookiesTable cookies={response.cookies} />;
    case "headers":
      return <HeadersTable headers={response.headers} />;
    case "tests":
      return <TestResultsView results={tab.testResults} logs={tab.scriptLogs} />;
    default:
      return <BodySection tab={tab} response={response} />;
  }
}

function FailurePanel({ tab }: { tab: Tab }) {
  const sendRequest = useStore((state) => state.sendRequest);
  return (
    <div className="vt-response-failure">
      <AlertCircle size={32} className="vt-tone-danger" aria-hidden="true" />
      <h2 className="vt-response-failure__title">Could not send request</h2>
      <p className="vt-response-failure__message">{tab.error}</p>
      <Button variant="primary" size="sm" onClick={() => void sendRequest(tab.id)}>
        Try again
      </Button>
      <div className="vt-response-failure__console">
        <ScriptConsole logs={tab.scriptLogs} />
      </div>
    </div>
  );
}

function SendHint() {
  const platform = typeof navigator === "undefined" ? "" : navigator.platform;
  return (
    <div className="vt-response-hint">
      <p>Enter a URL and click Send to get a response</p>
      <p className="vt-response-hint__keys">
        or press <kbd>{isApplePlatform(platform) ? "⌘" : "Ctrl"}</kbd>
        <kbd>↵</kbd>
      </p>
    </div>
  );
}

/** The response pane of one tab. */
export function ResponseViewer({ tab }: { tab: Tab }) {
  const updateTab = useStore((state) => state.updateTab);
  const sending = tab.status === "sending";
  const response = tab.response;

  let content: ReactNode = null;
  if (response) {
    content = (
      <div
        className={cx("vt-response-section", sending && "vt-response-section--busy")}
        aria-busy={sending || undefined}
        inert={sending}
      >
        <Section tab={tab} response={response} />
      </div>
    );
  } else if (tab.status === "error") {
    content = <FailurePanel tab={tab} />;
  } else if (!sending) {
    content = <SendHint />;
  }

  return (
    <section className="vt-response" aria-label="Response">
      <TabBar
        label="Response sections"
        tabs={sectionTabs(tab)}
        selected={tab.responseTab}
        onSelect={(section) => updateTab(tab.id, { responseTab: section })}
        trailing={response ? <ResponseStatusSummary response={response} /> : undefined}
      />
      <div className="vt-response__content">
        {content}
        {sending ? (
          <div className="vt-response-overlay" role="status">
            <LoaderCircle size={22} className="vt-response-spin" aria-hidden="true" />
            <span>Sending request…</span>
          </div>
        ) : null}
      </div>
    </section>
  );
}

/** The response pane of the given tab, or of the active one; nothing without a tab. */
export function ResponsePane({ tabId }: { tabId?: string } = {}) {
  const tab = useStore((state) =>
    tabId === undefined ? selectActiveTab(state) : state.tabs.find((candidate) => candidate.id === tabId),
  );
  if (!tab) return null;
  return <ResponseViewer tab={tab} />;
}
