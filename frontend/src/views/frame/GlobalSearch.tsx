import { useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Folder, Layers, Search } from "lucide-react";
import { useStore } from "../../store/store";
import { searchTree, type SearchResult } from "../../tree/tree";
import { MethodBadge } from "../../ui/MethodBadge";
import { cx } from "../../ui/cx";
import { modifierHint } from "./layout";

/** The id of the search field, which the Cmd/Ctrl+K shortcut focuses. */
export const SEARCH_FIELD_ID = "vt-global-search";

export function focusGlobalSearch(): void {
  const field = document.getElementById(SEARCH_FIELD_ID);
  if (field instanceof HTMLInputElement) {
    field.focus();
    field.select();
  }
}

/** The header's search over collections, folders and requests. */
export function GlobalSearch() {
  const collections = useStore((state) => state.collections);
  const openRequest = useStore((state) => state.openRequest);
  const revealNode = useStore((state) => state.revealNode);
  const toggleExpanded = useStore((state) => state.toggleExpanded);
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listId = useId();

  const results = useMemo(() => searchTree(collections, text), [collections, text]);
  const query = text.trim();
  const shown = open && query !== "";
  const platform = typeof navigator === "undefined" ? "" : navigator.platform || navigator.userAgent;

  const leave = () => {
    setText("");
    setOpen(false);
    setHighlight(0);
    inputRef.current?.blur();
  };

  const choose = (result: SearchResult) => {
    if (result.kind === "request") {
      openRequest(result.id);
      revealNode(result.id);
    } else {
      revealNode(result.id);
      toggleExpanded(result.id, true);
    }
    leave();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        setOpen(true);
        setHighlight((index) => Math.min(index + 1, Math.max(results.length - 1, 0)));
        break;
      case "ArrowUp":
        event.preventDefault();
        setHighlight((index) => Math.max(index - 1, 0));
        break;
      case "Enter": {
        const result = shown ? results[highlight] : undefined;
        if (result) {
          event.preventDefault();
          choose(result);
        }
        break;
      }
      case "Escape":
        // Taken here, so no dialog or popover closes with it.
        event.preventDefault();
        leave();
        break;
    }
  };

  const optionId = (index: number) => `${listId}-${index}`;
  const active = shown && results[highlight] ? optionId(highlight) : undefined;

  return (
    <div className="vt-search">
      <Search size={15} className="vt-search__icon" aria-hidden="true" />
      <input
        ref={inputRef}
        id={SEARCH_FIELD_ID}
        type="text"
        role="combobox"
        aria-label="Search requests and collections"
        aria-expanded={shown}
        aria-controls={shown ? listId : undefined}
        aria-autocomplete="list"
        aria-activedescendant={active}
        placeholder="Search requests, collections..."
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        className="vt-input vt-search__field"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          setOpen(true);
          setHighlight(0);
        }}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onKeyDown={onKeyDown}
      />
      <kbd className="vt-search__hint" aria-hidden="true">
        {modifierHint(platform)}
        {" K"}
      </kbd>
      {shown ? (
        <div className="vt-search__results">
          {results.length === 0 ? (
            <div className="vt-search__none">No requests or collections match “{query}”</div>
          ) : (
            <div id={listId} role="listbox" aria-label="Search results">
              {results.map((result, index) => (
                <div
                  key={`${result.kind}:${result.id}`}
                  id={optionId(index)}
                  role="option"
                  aria-selected={index === highlight}
                  className={cx("vt-search__result", index === highlight && "vt-search__result--active")}
                  onMouseEnter={() => setHighlight(index)}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => choose(result)}
                >
                  <span className="vt-search__kind">
                    {result.kind === "request" ? (
                      <MethodBadge method={result.method} minWidth={40} />
                    ) : result.kind === "folder" ? (
                      <Folder size={15} aria-hidden="true" />
                    ) : (
                      <Layers size={15} aria-hidden="true" />
                    )}
                  </span>
                  <span className="vt-search__name">{result.name}</span>
                  <span className="vt-search__path">{result.path}</span>
                </div>
              ))}
            </div>
          )}
        </div>
      ) : null}
    </div>
  );
}
