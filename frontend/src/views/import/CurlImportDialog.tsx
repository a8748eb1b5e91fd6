import { useState, type KeyboardEvent } from "react";
import { CURL_EXAMPLE } from "../../importers/curl";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { closeCurlImport, useCurlDialog } from "./curlDialog";
import "./import.css";

export const CURL_TIP = "Tip: you can also paste a cURL command straight into the URL field.";

/** "Import cURL": a pasted command becomes the tab's request. Mounted once, opened by `openCurlImport`. */
export function CurlImportDialog() {
  const tabId = useCurlDialog((state) => state.tabId);
  const tabOpen = useStore((state) => tabId !== null && state.tabs.some((tab) => tab.id === tabId));
  if (tabId === null || !tabOpen) return null;
  // A fresh form per opening: the text never carries over from an earlier command.
  return <CurlImportForm key={tabId} tabId={tabId} />;
}

function CurlImportForm({ tabId }: { tabId: string }) {
  const [text, setText] = useState("");
  const blank = text.trim() === "";

  // Closes only on success; after a failure the text stays for correcting.
  const submit = () => {
    if (blank) return;
    if (useStore.getState().importCurl(tabId, text)) closeCurlImport();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || !(event.metaKey || event.ctrlKey) || event.nativeEvent.isComposing) return;
    // Taken here, so the window's send shortcut leaves it alone.
    event.preventDefault();
    submit();
  };

  return (
    <Dialog
      open
      title="Import cURL"
      width={720}
      onClose={closeCurlImport}
      footer={
        <>
          <span className="vt-curl-dialog__tip">{CURL_TIP}</span>
          <Button variant="outline" onClick={closeCurlImport}>
            Cancel
          </Button>
          <Button variant="primary" disabled={blank} onClick={submit}>
            Import
          </Button>
        </>
      }
    >
      <textarea
        className="vt-curl-dialog__text vt-mono"
        aria-label="cURL command"
        placeholder={CURL_EXAMPLE}
        value={text}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        autoFocus
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
      />
    </Dialog>
  );
}
