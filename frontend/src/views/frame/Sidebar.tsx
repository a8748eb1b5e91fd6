import type { ReactNode } from "react";
import { FileCode, FolderTree, Globe, History, Settings } from "lucide-react";
import { type SidebarView } from "../../store";
import { useStore } from "../../store/store";
import { cx } from "../../ui/cx";
import { SyncStatusButton, WorkspaceMenu } from "../account";
import { CollectionsView } from "../collections/CollectionsView";
import { EnvironmentsView } from "../environments";
import { HistoryView } from "../history";
import { ApiDefinitionsView } from "../import/ApiDefinitionsView";
import { SettingsView } from "../settings/SettingsView";
import { sendingLabel } from "./layout";

const VIEWS: readonly { view: SidebarView; label: string; icon: ReactNode }[] = [
  { view: "collections", label: "Collections", icon: <FolderTree size={16} /> },
  { view: "environments", label: "Environments", icon: <Globe size={16} /> },
  { view: "history", label: "History", icon: <History size={16} /> },
  { view: "apis", label: "APIs", icon: <FileCode size={16} /> },
  { view: "settings", label: "Settings", icon: <Settings size={16} /> },
];

export function Sidebar() {
  const current = useStore((state) => state.sidebarView);
  const setSidebarView = useStore((state) => state.setSidebarView);

  return (
    <aside className="vt-sidebar" aria-label="Sidebar">
      <WorkspaceMenu />
      <nav className="vt-sidebar__nav" aria-label="Main navigation">
        {VIEWS.map(({ view, label, icon }) => (
          <button
            key={view}
            type="button"
            aria-current={view === current ? "page" : undefined}
            className={cx("vt-sidebar__nav-item", view === current && "vt-sidebar__nav-item--current")}
            onClick={() => setSidebarView(view)}
          >
            <span className="vt-sidebar__nav-icon" aria-hidden="true">
              {icon}
            </span>
            {label}
          </button>
        ))}
      </nav>
      <div className="vt-sidebar__divider" role="presentation" />
      <div className="vt-sidebar__view">
        <CurrentView view={current} />
      </div>
      <StatusBar />
    </aside>
  );
}

function CurrentView({ view }: { view: SidebarView }) {
  switch (view) {
    case "collections":
      return <CollectionsView />;
    case "environments":
      return <EnvironmentsView />;
    case "history":
      return <HistoryView />;
    case "apis":
      return <ApiDefinitionsView />;
    case "settings":
      return <SettingsView />;
  }
}

export function StatusBar() {
  const sending = useStore((state) => state.tabs.reduce((count, tab) => count + (tab.status === "sending" ? 1 : 0), 0));

  return (
    <div className="vt-statusbar" role="status">
      <span className={cx("vt-statusbar__dot", sending > 0 && "vt-statusbar__dot--busy")} aria-hidden="true" />
      <span className="vt-statusbar__text">{sendingLabel(sending)}</span>
      <SyncStatusButton />
    </div>
  );
}
