import { useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { Plus } from "lucide-react";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { cx } from "../../ui/cx";
import { RequestConfig, TabStrip, UrlBar, useSavePromptFollowsTab } from "../request";
import { ResponsePane } from "../response";
import { ViewOnlyBand } from "../account/ViewOnlyBand";
import { DEFAULT_REQUEST_HEIGHT, SPLIT_STEP, clampRequestHeight } from "./layout";

/** The centre of the window: the open request above, its response below, and the handle between. */
export function MainPanel() {
  const activeTabId = useStore((state) =>
    state.activeTabId !== null && state.tabs.some((tab) => tab.id === state.activeTabId) ? state.activeTabId : null,
  );
  const newTab = useStore((state) => state.newTab);
  useSavePromptFollowsTab();
  // Kept here so the height survives closing the last tab.
  const [height, setHeight] = useState(DEFAULT_REQUEST_HEIGHT);

  return (
    <main className="vt-main">
      <ViewOnlyBand />
      <TabStrip />
      {activeTabId !== null ? (
        <>
          <UrlBar tabId={activeTabId} />
          <SplitColumn tabId={activeTabId} height={height} onHeight={setHeight} />
        </>
      ) : (
        <div className="vt-main__empty">
          <p className="vt-main__empty-text">No open requests</p>
          <Button variant="primary" icon={<Plus size={15} />} onClick={newTab}>
            New Request
          </Button>
        </div>
      )}
    </main>
  );
}

function SplitColumn({
  tabId,
  height,
  onHeight,
}: {
  tabId: string;
  height: number;
  onHeight: (height: number) => void;
}) {
  const columnRef = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState(false);

  const clamp = (wanted: number) => clampRequestHeight(wanted, columnRef.current?.clientHeight);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    setDragging(true);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging || !columnRef.current) return;
    onHeight(clamp(event.clientY - columnRef.current.getBoundingClientRect().top));
  };

  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging) return;
    if (event.currentTarget.hasPointerCapture(event.pointerId))
      event.currentTarget.releasePointerCapture(event.pointerId);
    setDragging(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    onHeight(clamp(height + (event.key === "ArrowUp" ? -SPLIT_STEP : SPLIT_STEP)));
  };

  return (
    <div ref={columnRef} className={cx("vt-split", dragging && "vt-split--dragging")}>
      <section className="vt-split__request" aria-label="Request" style={{ height }}>
        <RequestConfig tabId={tabId} />
      </section>
      <div
        role="separator"
        aria-label="Resize request and response panels"
        aria-orientation="horizontal"
        aria-valuenow={height}
        tabIndex={0}
        className={cx("vt-split__handle", dragging && "vt-split__handle--dragging")}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onLostPointerCapture={() => setDragging(false)}
        onDoubleClick={() => onHeight(DEFAULT_REQUEST_HEIGHT)}
        onKeyDown={onKeyDown}
      >
        <span className="vt-split__line" aria-hidden="true" />
      </div>
      {/* The pane is itself the region named "Response". */}
      <div className="vt-split__response">
        <ResponsePane tabId={tabId} />
      </div>
    </div>
  );
}
