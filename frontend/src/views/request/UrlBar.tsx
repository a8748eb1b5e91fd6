import { ChevronDown, Code2, LoaderCircle, Send } from "lucide-react";
import { isCurlCommand } from "../../importers/curl";
import { HTTP_METHODS, type HttpMethod } from "../../request/model";
import { withUrl } from "../../request/url";
import { methodColorToken } from "../../ui/tokens";
import { useStore } from "../../store/store";
import { Button, IconButton } from "../../ui/Button";
import { DropdownMenu, type MenuEntry } from "../../ui/DropdownMenu";
import { cx } from "../../ui/cx";
import { openCurlImport } from "../import/curlDialog";
import { openCodeSnippet } from "../snippets/snippetDialog";
import { modifierName, sendHint } from "./labels";
import "./request.css";
import { VariableInput } from "./VariableInput";

export interface UrlBarProps {
  tabId: string;
}

function MethodDot({ method }: { method: HttpMethod }) {
  return <span className="vt-method-dot" style={{ background: `var(--${methodColorToken(method)})` }} />;
}

/** Method picker, URL field and Send/Cancel with its menu, for one tab. */
export function UrlBar({ tabId }: UrlBarProps) {
  const tab = useStore((state) => state.tabs.find((candidate) => candidate.id === tabId));
  const updateDraft = useStore((state) => state.updateDraft);
  if (!tab) return null;

  const { method, url } = tab.draft;
  const sending = tab.status === "sending";
  // The pipeline ignores a second send of a tab that is sending; the check here keeps Enter quiet too.
  const send = () => {
    const state = useStore.getState();
    const current = state.tabs.find((candidate) => candidate.id === tabId);
    if (current && current.status !== "sending") void state.sendRequest(tabId);
  };
  const hasResult = tab.response !== null || tab.error !== null;

  const methodEntries: MenuEntry[] = HTTP_METHODS.map((choice) => ({
    label: choice,
    mark: <MethodDot method={choice} />,
    checked: choice === method,
    onSelect: () => {
      if (choice !== method) updateDraft(tabId, { method: choice });
    },
  }));

  const sendEntries: MenuEntry[] = [
    { label: "Send", hint: sendHint(), onSelect: send },
    { label: "Copy as cURL", onSelect: () => void useStore.getState().copyAsCurl(tabId) },
    { label: "Generate code\u2026", onSelect: () => openCodeSnippet(tabId) },
    { label: "Import from cURL\u2026", onSelect: () => openCurlImport(tabId) },
    { kind: "separator" },
    {
      label: "Clear response",
      disabled: !hasResult,
      onSelect: () => useStore.getState().clearResponse(tabId),
    },
  ];

  return (
    <div className="vt-urlbar">
      <div className="vt-urlbar__field">
        <DropdownMenu
          label="HTTP method"
          selectable
          entries={methodEntries}
          trigger={(props, open) => (
            <button
              {...props}
              type="button"
              aria-label={`HTTP method: ${method}`}
              className={cx("vt-urlbar__method", open && "vt-urlbar__method--open")}
              style={{ color: `var(--${methodColorToken(method)})` }}
            >
              <span>{method}</span>
              <ChevronDown size={14} aria-hidden="true" />
            </button>
          )}
        />
        <VariableInput
          className="vt-urlbar__url vt-mono"
          aria-label="Request URL"
          placeholder="Enter request URL, e.g. {{baseUrl}}/users"
          value={url}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          onValueChange={(url) => {
            // The query is the Params rows, and `/:name` the path variables: both follow the URL.
            updateDraft(tabId, (draft) => withUrl(draft, url));
          }}
          onPaste={(event) => {
            // A pasted cURL command fills the whole request instead of landing in the URL.
            const text = event.clipboardData.getData("text/plain");
            if (!isCurlCommand(text)) return;
            event.preventDefault();
            useStore.getState().importCurl(tabId, text);
          }}
          onKeyDown={(event) => {
            if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
            // Cmd/Ctrl+Enter is the window's shortcut; sending twice is what it would cost.
            if (event.metaKey || event.ctrlKey) return;
            event.preventDefault();
            send();
          }}
        />
      </div>
      <IconButton
        label="Generate code snippet"
        size="md"
        bordered
        style={{ width: 34, height: 34, flex: "none" }}
        icon={<Code2 size={15} />}
        onClick={() => openCodeSnippet(tabId)}
      />
      {sending ? (
        <Button
          variant="outline"
          className="vt-urlbar__cancel"
          icon={<LoaderCircle size={14} className="vt-spin" aria-hidden="true" />}
          onClick={() => useStore.getState().cancelRequest(tabId)}
        >
          Cancel
        </Button>
      ) : (
        <div className="vt-urlbar__send">
          <Button
            variant="primary"
            className="vt-urlbar__send-button"
            title={`Send (${modifierName()}+Enter)`}
            icon={<Send size={14} aria-hidden="true" />}
            onClick={send}
          >
            Send
          </Button>
          <DropdownMenu
            label="More send options"
            align="end"
            entries={sendEntries}
            trigger={(props) => (
              <IconButton
                {...props}
                label="More send options"
                className="vt-urlbar__send-menu"
                icon={<ChevronDown size={14} />}
              />
            )}
          />
        </div>
      )}
    </div>
  );
}
