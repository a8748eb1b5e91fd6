import { useState, type FormEvent } from "react";
import { useStore } from "../../store/store";
import type { Tab } from "../../store/types";
import { containerOptions } from "../../tree/tree";
import { Button } from "../../ui/Button";
import { Select } from "../../ui/Select";
import { containerLabel, initialSaveName } from "./labels";
import "./request.css";

export interface SaveFormProps {
  tab: Tab;
}

/** Files an unsaved tab into a collection or folder. Mount one per tab (key it by the tab's id). */
export function SaveForm({ tab }: SaveFormProps) {
  const collections = useStore((state) => state.collections);
  const saveTab = useStore((state) => state.saveTab);
  const setSavePromptOpen = useStore((state) => state.setSavePromptOpen);
  const [name, setName] = useState(() => initialSaveName(tab.name));
  const [chosen, setChosen] = useState<string | null>(null);

  if (collections.length === 0) {
    return <p className="vt-save-form__hint">Create a collection first to save this request.</p>;
  }

  const options = containerOptions(collections).map((option) => ({ value: option.id, label: containerLabel(option) }));
  // The first collection until the user picks; a pick that has since been deleted falls back to it.
  const parentId = options.some((option) => option.value === chosen) ? (chosen as string) : options[0].value;
  const trimmed = name.trim();

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (trimmed === "") return;
    saveTab(tab.id, { name: trimmed, parentId });
  };

  return (
    <form className="vt-save-form" aria-label="Save request" onSubmit={submit}>
      <label className="vt-field">
        <span className="vt-field__label">Request name</span>
        <input
          className="vt-input"
          placeholder="e.g. Get Users"
          value={name}
          autoFocus
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              setSavePromptOpen(false);
            }
          }}
        />
      </label>
      <div className="vt-field">
        <span className="vt-field__label">Save to</span>
        <Select label="Save to collection or folder" value={parentId} options={options} onChange={setChosen} />
      </div>
      <div className="vt-save-form__buttons">
        <Button variant="ghost" size="sm" onClick={() => setSavePromptOpen(false)}>
          Cancel
        </Button>
        <Button variant="primary" size="sm" type="submit" disabled={trimmed === ""}>
          Save
        </Button>
      </div>
    </form>
  );
}
