import { useEffect, useRef } from "react";
import { useStore } from "../../store/store";
import { AuthDialog, InvitationsDialog } from "../account";
import { EnvironmentEditorDialog } from "../environments";
import { CurlImportDialog } from "../import/CurlImportDialog";
import { ExportDialog } from "../import/ExportDialog";
import { CodeSnippetDialog } from "../snippets/CodeSnippetDialog";
import { RunnerDialog } from "../runner/RunnerDialog";
import { GlobalsEditorDialog } from "../scopes/GlobalsEditorDialog";
import { ScopeEditorDialog } from "../scopes/ScopeEditorDialog";
import { CrashReportBand } from "./CrashReportBand";
import { focusGlobalSearch } from "./GlobalSearch";
import { Header } from "./Header";
import { InfoPanel } from "./InfoPanel";
import { MainPanel } from "./MainPanel";
import { Sidebar } from "./Sidebar";
import { ToastStack } from "./ToastStack";
import { autoInfoPanel, shortcutFor } from "./layout";
import "../collections/collections.css";
import "./frame.css";

/** The whole window: header, sidebar, main panel, info panel, dialogs and toasts. */
export function AppRoot() {
  const infoPanelOpen = useStore((state) => state.infoPanelOpen);
  useThemeClass();
  useAutomaticInfoPanel();
  useGlobalShortcuts();

  return (
    <div className="vt-app">
      <Header />
      <CrashReportBand />
      <div className="vt-app__body">
        <Sidebar />
        <MainPanel />
        {infoPanelOpen ? <InfoPanel /> : null}
      </div>
      <EnvironmentEditorDialog />
      <InvitationsDialog />
      <AuthDialog />
      <CodeSnippetDialog />
      <CurlImportDialog />
      <ScopeEditorDialog />
      <GlobalsEditorDialog />
      <RunnerDialog />
      <ExportDialog />
      <ToastStack />
    </div>
  );
}

/** The root element carries exactly one of "light" and "dark". */
function useThemeClass() {
  const theme = useStore((state) => state.theme);
  useEffect(() => {
    const root = document.documentElement;
    root.classList.toggle("dark", theme === "dark");
    root.classList.toggle("light", theme !== "dark");
  }, [theme]);
}

/** Hides the info panel in a narrow window and shows it in a wide one, at each crossing only. */
function useAutomaticInfoPanel() {
  const lastNarrow = useRef<boolean | null>(null);
  useEffect(() => {
    const measure = () => {
      const { narrow, open } = autoInfoPanel(lastNarrow.current, window.innerWidth);
      lastNarrow.current = narrow;
      if (open !== undefined) useStore.getState().setInfoPanelOpen(open);
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);
}

type MaybeSend = { sendRequest?: (tabId: string) => unknown };

function useGlobalShortcuts() {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      // A view that used the keys itself (the cURL dialog's Cmd+Enter) has the last word.
      if (event.defaultPrevented || event.isComposing) return;
      // This listener runs in the capture phase, before any view sees the keys, so
      // a modal dialog that takes them itself is left alone here.
      if (event.target instanceof Element && event.target.closest('[aria-modal="true"]')) return;
      const action = shortcutFor(event);
      if (action === null) return;
      const state = useStore.getState();
      const activeTabId = state.tabs.some((tab) => tab.id === state.activeTabId) ? state.activeTabId : null;
      switch (action) {
        case "send":
          if (activeTabId === null) return;
          event.preventDefault();
          void (state as MaybeSend).sendRequest?.(activeTabId);
          return;
        case "save":
          if (activeTabId === null) return;
          event.preventDefault();
          state.requestSave(activeTabId);
          return;
        case "newTab":
          event.preventDefault();
          state.newTab();
          return;
        case "search":
          event.preventDefault();
          focusGlobalSearch();
          return;
      }
    };
    // Capture phase: an editor would otherwise start its own key chord (Ctrl+K) first.
    window.addEventListener("keydown", onKeyDown, { capture: true });
    return () => window.removeEventListener("keydown", onKeyDown, { capture: true });
  }, []);
}
