import { memo, useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { PanelRightClose, PanelRightOpen, Plus, X } from "lucide-react";
import { useStore } from "../../store/store";
import type { Tab } from "../../store/types";
import { IconButton } from "../../ui/Button";
import { MethodBadge } from "../../ui/MethodBadge";
import { cx } from "../../ui/cx";
import { CloseTabPrompt } from "./CloseTabPrompt";
import "./request.css";

/** The open tabs across the top of the main area, with "New request tab" and the info panel toggle. */
export function TabStrip() {
  const tabs = useStore((state) => state.tabs);
  const activeTabId = useStore((state) => state.activeTabId);
  const infoPanelOpen = useStore((state) => state.infoPanelOpen);
  const newTab = useStore((state) => state.newTab);
  const setInfoPanelOpen = useStore((state) => state.setInfoPanelOpen);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (activeTabId === null) return;
    const tabs = listRef.current?.querySelectorAll<HTMLElement>('[role="tab"]') ?? [];
    const active = Array.from(tabs).find((tab) => tab.dataset.tabId === activeTabId);
    active?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeTabId]);

  return (
    <div className="vt-tabstrip">
      <div className="vt-tabstrip__scroller">
        <div ref={listRef} role="tablist" aria-label="Open requests" className="vt-tabstrip__list">
          {tabs.map((tab) => (
            <TabItem key={tab.id} tab={tab} active={tab.id === activeTabId} />
          ))}
        </div>
        <IconButton
          className="vt-tabstrip__new"
          label="New request tab"
          icon={<Plus size={15} />}
          onClick={() => newTab()}
        />
      </div>
      <IconButton
        className="vt-tabstrip__info"
        label={infoPanelOpen ? "Hide info panel" : "Show info panel"}
        icon={infoPanelOpen ? <PanelRightClose size={15} /> : <PanelRightOpen size={15} />}
        active={infoPanelOpen}
        onClick={() => setInfoPanelOpen(!infoPanelOpen)}
      />
      <CloseTabPrompt />
    </div>
  );
}

interface TabItemProps {
  tab: Tab;
  active: boolean;
}

// Memoised on the tab record: a keystroke replaces only the active tab, so
// the other tabs are not redrawn.
const TabItem = memo(function TabItem({ tab, active }: TabItemProps) {
  const setActiveTab = useStore((state) => state.setActiveTab);
  // Closing asks first when the tab holds unsaved changes.
  const closeTab = useStore((state) => state.requestCloseTab);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      setActiveTab(tab.id);
    }
  };

  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    // Keeps the browser from starting its scroll mode on a middle press.
    if (event.button === 1) event.preventDefault();
  };

  const onAuxClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 1) return;
    event.preventDefault();
    closeTab(tab.id);
  };

  return (
    <div
      role="tab"
      // Named by the request alone; the dot and the close button are found on their own.
      aria-label={tab.name}
      tabIndex={0}
      aria-selected={active}
      data-tab-id={tab.id}
      title={tab.draft.url === "" ? tab.name : tab.draft.url}
      className={cx("vt-tab", active && "vt-tab--active", tab.dirty && "vt-tab--dirty")}
      onClick={() => setActiveTab(tab.id)}
      onKeyDown={onKeyDown}
      onMouseDown={onMouseDown}
      onAuxClick={onAuxClick}
    >
      <MethodBadge method={tab.draft.method} />
      <span className="vt-tab__name">{tab.name}</span>
      <span className="vt-tab__end">
        {tab.dirty ? <span className="vt-tab__dot" role="img" aria-label="Unsaved changes" /> : null}
        <IconButton
          size="xs"
          className="vt-tab__close"
          label={`Close ${tab.name}`}
          icon={<X size={13} />}
          onClick={(event) => {
            event.stopPropagation();
            closeTab(tab.id);
          }}
        />
      </span>
    </div>
  );
});
