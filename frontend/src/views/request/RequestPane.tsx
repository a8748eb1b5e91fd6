import { useStore } from "../../store/store";
import { RequestConfig } from "./RequestConfig";
import { RequestHeader, useSavePromptFollowsTab } from "./RequestHeader";
import { TabStrip } from "./TabStrip";
import { UrlBar } from "./UrlBar";
import "./request.css";

export interface RequestPaneProps {
  /**
   * Whether to draw the request header (Save, request menu, save form) above
   * the URL bar. Off when the window places `RequestHeader` in its info panel.
   */
  header?: boolean;
}

/**
 * The request editor: the tab strip, then for the active tab the URL bar and
 * the configuration panes. The pieces are exported too, for a frame that puts
 * a split or the info panel between them.
 */
export function RequestPane({ header = false }: RequestPaneProps) {
  const activeTabId = useStore((state) => state.activeTabId);
  useSavePromptFollowsTab();
  return (
    <div className="vt-request-pane">
      <TabStrip />
      {activeTabId !== null ? (
        <>
          {header ? <RequestHeader /> : null}
          <UrlBar tabId={activeTabId} />
          <RequestConfig tabId={activeTabId} />
        </>
      ) : null}
    </div>
  );
}
