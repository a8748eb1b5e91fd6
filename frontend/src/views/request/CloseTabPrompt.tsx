import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { closePromptText } from "./labels";
import "./request.css";

/** Asks "Save / Don't save / Cancel" before a tab with unsaved changes is closed. */
export function CloseTabPrompt() {
  const tab = useStore((state) =>
    state.closePromptTabId === null
      ? undefined
      : state.tabs.find((candidate) => candidate.id === state.closePromptTabId),
  );
  const resolve = useStore((state) => state.resolveClosePrompt);
  if (!tab) return null;
  const text = closePromptText(tab.name);
  return (
    <Dialog
      open
      width={440}
      title={text.title}
      onClose={() => resolve("cancel")}
      footer={
        <div className="vt-close-prompt__buttons">
          <Button variant="ghost" onClick={() => resolve("discard")}>
            Don't save
          </Button>
          <span className="vt-close-prompt__spacer" />
          <Button variant="outline" onClick={() => resolve("cancel")}>
            Cancel
          </Button>
          <Button variant="primary" onClick={() => resolve("save")}>
            Save
          </Button>
        </div>
      }
    >
      <p className="vt-close-prompt__text">{text.description}</p>
    </Dialog>
  );
}
