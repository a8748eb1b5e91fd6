import type { KeyValueRow } from "../../request/model";
import { withParams } from "../../request/url";
import { authSourceLabel } from "../../scopes/labels";
import { useStore } from "../../store/store";
import type { ConfigTab } from "../../store/types";
import { CountBadge } from "../../ui/CountBadge";
import { TabBar, type TabBarTab } from "../../ui/TabBar";
import { AuthEditor } from "./AuthEditor";
import { BodyEditor } from "./BodyEditor";
import { KeyValueTable } from "./KeyValueTable";
import { ScriptPane } from "./ScriptPane";
import { SettingsPane } from "./SettingsPane";
import { activeHeaderCount, hasScript } from "./labels";
import "./request.css";

const PANE_LABELS: Record<ConfigTab, string> = {
  params: "Params",
  authorization: "Authorization",
  headers: "Headers",
  body: "Body",
  "pre-request": "Pre-request Script",
  tests: "Tests",
  settings: "Settings",
};

const ScriptDot = () => <span className="vt-script-dot" role="img" aria-label="has script" />;

export interface RequestConfigProps {
  tabId: string;
}

/** The request configuration tabs and the chosen pane of one tab. */
export function RequestConfig({ tabId }: RequestConfigProps) {
  const tab = useStore((state) => state.tabs.find((candidate) => candidate.id === tabId));
  const updateTab = useStore((state) => state.updateTab);
  const updateDraft = useStore((state) => state.updateDraft);
  // A text, so the pane redraws only when the source's name or kind changes.
  const inheritedFrom = useStore((state) => authSourceLabel(state.collections, tab?.requestId ?? null));
  if (!tab) return null;

  const { draft, configTab } = tab;
  const headerCount = activeHeaderCount(draft.headers);
  const tabs: TabBarTab<ConfigTab>[] = [
    { id: "params", label: PANE_LABELS.params },
    { id: "authorization", label: PANE_LABELS.authorization },
    {
      id: "headers",
      label: PANE_LABELS.headers,
      badge: headerCount > 0 ? <CountBadge count={headerCount} /> : undefined,
    },
    { id: "body", label: PANE_LABELS.body },
    {
      id: "pre-request",
      label: PANE_LABELS["pre-request"],
      badge: hasScript(draft.preRequestScript) ? <ScriptDot /> : undefined,
    },
    { id: "tests", label: PANE_LABELS.tests, badge: hasScript(draft.tests) ? <ScriptDot /> : undefined },
    { id: "settings", label: PANE_LABELS.settings },
  ];

  return (
    <div className="vt-config">
      <TabBar
        label="Request configuration"
        tabs={tabs}
        selected={configTab}
        onSelect={(pane) => updateTab(tabId, { configTab: pane })}
        className="vt-config__tabs"
      />
      {/* Keyed by tab and pane: bulk text, the prepared row id and shown secrets end with the pane. */}
      <div
        key={`${tabId}:${configTab}`}
        role="tabpanel"
        aria-label={PANE_LABELS[configTab]}
        className="vt-config__pane"
      >
        {configTab === "params" ? (
          <>
            <KeyValueTable
              title="Query Parameters"
              rows={draft.params}
              onChange={(params: KeyValueRow[]) => updateDraft(tabId, (current) => withParams(current, params))}
            />
            {draft.pathVariables && draft.pathVariables.length > 0 ? (
              <KeyValueTable
                title="Path Variables"
                rows={draft.pathVariables}
                fixedKeys
                onChange={(pathVariables: KeyValueRow[]) => updateDraft(tabId, { pathVariables })}
              />
            ) : null}
          </>
        ) : null}
        {configTab === "headers" ? (
          <KeyValueTable
            title="Headers"
            rows={draft.headers}
            keyPlaceholder="Header"
            onChange={(headers: KeyValueRow[]) => updateDraft(tabId, { headers })}
          />
        ) : null}
        {configTab === "authorization" ? (
          <AuthEditor tabId={tabId} auth={draft.auth} inheritedFrom={inheritedFrom} />
        ) : null}
        {configTab === "body" ? <BodyEditor tabId={tabId} method={draft.method} body={draft.body} /> : null}
        {configTab === "pre-request" ? (
          <ScriptPane tabId={tabId} phase="pre-request" script={draft.preRequestScript} />
        ) : null}
        {configTab === "tests" ? <ScriptPane tabId={tabId} phase="tests" script={draft.tests} /> : null}
        {configTab === "settings" ? <SettingsPane tabId={tabId} settings={draft.settings} /> : null}
      </div>
    </div>
  );
}
