import { useEffect, useRef } from "react";
import { MoreHorizontal, Save } from "lucide-react";
import { useStore } from "../../store/store";
import { selectActiveTab } from "../../store/selectors";
import { Button, IconButton } from "../../ui/Button";
import { DropdownMenu, type MenuEntry } from "../../ui/DropdownMenu";
import { MethodBadge } from "../../ui/MethodBadge";
import { modifierName } from "./labels";
import { SaveForm } from "./SaveForm";
import "./request.css";

/** Closes the save form whenever another tab becomes active. */
export function useSavePromptFollowsTab(): void {
  const activeTabId = useStore((state) => state.activeTabId);
  const previous = useRef(activeTabId);
  useEffect(() => {
    if (previous.current === activeTabId) return;
    previous.current = activeTabId;
    const state = useStore.getState();
    // A tab whose close waits for its save keeps the form it was given.
    if (state.savePromptOpen && state.closeAfterSaveTabId !== activeTabId) state.setSavePromptOpen(false);
  }, [activeTabId]);
}

/** The info panel's header of the active tab: Save, the request menu and the save form. */
export function RequestHeader() {
  const tab = useStore(selectActiveTab);
  const savePromptOpen = useStore((state) => state.savePromptOpen);
  const requestSave = useStore((state) => state.requestSave);
  const duplicateTab = useStore((state) => state.duplicateTab);
  const requestCloseTab = useStore((state) => state.requestCloseTab);
  useSavePromptFollowsTab();
  if (!tab) return null;

  const hasResult = tab.response !== null || tab.error !== null;
  const entries: MenuEntry[] = [
    { label: "Duplicate Request", onSelect: () => duplicateTab(tab.id) },
    { label: "Copy as cURL", onSelect: () => void useStore.getState().copyAsCurl(tab.id) },
    { label: "Clear Response", disabled: !hasResult, onSelect: () => useStore.getState().clearResponse(tab.id) },
    { kind: "separator" },
    { label: "Close Tab", onSelect: () => requestCloseTab(tab.id) },
  ];

  return (
    <div className="vt-request-header">
      <div className="vt-request-header__row">
        <MethodBadge method={tab.draft.method} />
        <span className="vt-request-header__name" title={tab.name}>
          {tab.name}
        </span>
        <span className="vt-request-header__save">
          <Button
            variant="outline"
            size="sm"
            title={`Save (${modifierName()}+S)`}
            icon={<Save size={13} aria-hidden="true" />}
            onClick={() => requestSave(tab.id)}
          >
            Save Request
          </Button>
          {tab.dirty ? <span className="vt-request-header__dot" role="img" aria-label="Unsaved changes" /> : null}
        </span>
        <DropdownMenu
          label="More request actions"
          align="end"
          entries={entries}
          trigger={(props) => (
            <IconButton {...props} label="More request actions" icon={<MoreHorizontal size={15} />} />
          )}
        />
      </div>
      {savePromptOpen && tab.requestId === null ? <SaveForm key={tab.id} tab={tab} /> : null}
    </div>
  );
}
