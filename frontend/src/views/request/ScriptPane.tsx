import { ChevronDown, Code2, Eraser } from "lucide-react";
import { CodeEditor } from "../../editor";
import { insertSnippet, snippetsFor } from "../../script/snippets";
import type { ScriptPhase } from "../../script/types";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { DropdownMenu } from "../../ui/DropdownMenu";
import "./request.css";

export interface ScriptPaneProps {
  tabId: string;
  phase: ScriptPhase;
  script: string;
  /** Edits something other than the tab's draft (a collection's or folder's script). */
  onChange?: (text: string) => void;
}

const HINTS: Record<ScriptPhase, string> = {
  "pre-request": "Runs before the request is sent",
  tests: "Runs after the response is received",
};

const EDITOR_NAMES: Record<ScriptPhase, string> = {
  "pre-request": "Pre-request script",
  tests: "Tests script",
};

/** One of the two script panes: snippets, Clear and a JavaScript editor on the draft's script. */
export function ScriptPane({ tabId, phase, script, onChange }: ScriptPaneProps) {
  const updateDraft = useStore((state) => state.updateDraft);
  const field = phase === "tests" ? "tests" : "preRequestScript";
  const set = (text: string) => (onChange ? onChange(text) : updateDraft(tabId, { [field]: text }));

  return (
    <div className="vt-script">
      <div className="vt-script__bar">
        <span className="vt-script__badge">JavaScript</span>
        <span className="vt-script__hint">{`${HINTS[phase]} · Postman-compatible pm API`}</span>
        <div className="vt-script__tools">
          <DropdownMenu
            label="Snippets"
            align="end"
            entries={snippetsFor(phase).map((snippet) => ({
              label: snippet.label,
              // Read the draft afresh: the menu may have been opened before the last edit.
              onSelect: () => updateDraft(tabId, (draft) => ({ [field]: insertSnippet(draft[field], snippet.code) })),
            }))}
            trigger={(props) => (
              <Button {...props} variant="ghost" size="sm" icon={<Code2 size={13} />}>
                Snippets
                <ChevronDown size={13} aria-hidden="true" />
              </Button>
            )}
          />
          <Button
            variant="ghost"
            size="sm"
            icon={<Eraser size={13} />}
            disabled={script === ""}
            onClick={() => set("")}
          >
            Clear
          </Button>
        </div>
      </div>
      <div className="vt-script__editor">
        <CodeEditor value={script} language="javascript" ariaLabel={EDITOR_NAMES[phase]} onChange={set} />
      </div>
    </div>
  );
}
