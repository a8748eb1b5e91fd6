import { useEffect, useMemo, useRef, useState } from "react";
import { Check, Copy } from "lucide-react";
import { copyToClipboard } from "../../bridge/backend";
import { CodeEditor } from "../../editor";
import { requestAsSent } from "../../scopes/resolve";
import { INDENT_CHOICES, type IndentChoice } from "../../snippets/style";
import { generateSnippet, snippetGroups, snippetTarget } from "../../snippets/targets";
import { selectActiveVariables } from "../../store";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Select } from "../../ui/Select";
import { Switch } from "../../ui/Switch";
import { cx } from "../../ui/cx";
import { closeCodeSnippet, useSnippetDialog } from "./snippetDialog";
import "./snippets.css";

/** How long "Copied" stays on the button. */
const COPIED_MS = 1500;
const NO_VARIABLES: readonly never[] = [];
const GROUPS = snippetGroups();

/** "Code snippet": the tab's request as code for one target. Mounted once, opened by `openCodeSnippet`. */
export function CodeSnippetDialog() {
  const tabId = useSnippetDialog((state) => state.tabId);
  const tabOpen = useStore((state) => tabId !== null && state.tabs.some((tab) => tab.id === tabId));
  if (tabId === null || !tabOpen) return null;
  return <SnippetBody key={tabId} tabId={tabId} />;
}

function SnippetBody({ tabId }: { tabId: string }) {
  const draft = useStore((state) => state.tabs.find((tab) => tab.id === tabId)?.draft);
  const requestId = useStore((state) => state.tabs.find((tab) => tab.id === tabId)?.requestId ?? null);
  const collections = useStore((state) => state.collections);
  const globals = useStore((state) => state.globals);
  const codeTarget = useStore((state) => state.settings.codeTarget);
  const resolve = useStore((state) => state.settings.codeResolveVariables);
  const indent = useStore((state) => state.settings.codeIndent);
  const followRedirects = useStore((state) => state.settings.codeFollowRedirects);
  const timeoutMs = useStore((state) => state.settings.codeTimeoutMs);
  const variables = useStore(selectActiveVariables);
  const updateSettings = useStore((state) => state.updateSettings);

  const current = snippetTarget(codeTarget);
  // The request as it goes out: an inherited authorization and headers, and every scope's variables.
  const code = useMemo(() => {
    if (!draft) return "";
    const sent = requestAsSent(draft, requestId, { collections, globals, environment: variables });
    const options = { variables: resolve ? sent.variables : NO_VARIABLES, indent, followRedirects, timeoutMs };
    return generateSnippet(current.id, sent.draft, options).code;
  }, [current.id, draft, requestId, collections, globals, resolve, variables, indent, followRedirects, timeoutMs]);
  const indentChoice: IndentChoice = INDENT_CHOICES.some((c) => c.value === indent) ? (indent as IndentChoice) : "2";

  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    // A failed write leaves the button as it is; there is nothing more useful to say.
    if (!(await copyToClipboard(code))) return;
    clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <Dialog
      open
      title="Code snippet"
      width={960}
      className="vt-snippet-dialog"
      onClose={closeCodeSnippet}
      footer={
        <>
          <label className="vt-snippet-dialog__switch">
            <Switch
              label="Use environment values"
              checked={resolve}
              onChange={(next) => updateSettings({ codeResolveVariables: next })}
            />
            <span>Use environment values</span>
            <span className="vt-snippet-dialog__hint">
              {resolve ? "(secrets are included)" : "(keeps {{variables}})"}
            </span>
          </label>
          <Button
            variant="primary"
            icon={copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
            onClick={() => void copy()}
          >
            {copied ? "Copied" : "Copy code"}
          </Button>
        </>
      }
    >
      <div className="vt-snippet-dialog__panes">
        <nav className="vt-snippet-dialog__targets" aria-label="Languages">
          {GROUPS.map((group) => (
            <div key={group.name} className="vt-snippet-dialog__group">
              <div className="vt-snippet-dialog__group-name">{group.name}</div>
              {group.targets.map((target) => {
                const chosen = target.id === current.id;
                return (
                  <button
                    key={target.id}
                    type="button"
                    aria-current={chosen ? "true" : undefined}
                    className={cx("vt-snippet-dialog__target", chosen && "vt-snippet-dialog__target--current")}
                    onClick={() => {
                      if (target.id !== codeTarget) updateSettings({ codeTarget: target.id });
                    }}
                  >
                    {target.label}
                  </button>
                );
              })}
            </div>
          ))}
        </nav>
        <div className="vt-snippet-dialog__code">
          <div className="vt-snippet-dialog__options">
            <Select
              label="Indentation"
              size="sm"
              value={indentChoice}
              options={INDENT_CHOICES}
              onChange={(codeIndent) => updateSettings({ codeIndent })}
            />
            <label className="vt-snippet-dialog__option">
              <Switch
                label="Follow redirects"
                checked={followRedirects}
                onChange={(codeFollowRedirects) => updateSettings({ codeFollowRedirects })}
              />
              <span>Follow redirects</span>
            </label>
            <label className="vt-snippet-dialog__option">
              <span>Time limit (ms)</span>
              <input
                className="vt-input vt-snippet-dialog__limit"
                type="number"
                min={1}
                step={100}
                placeholder="None"
                aria-label="Time limit (ms)"
                value={timeoutMs > 0 ? String(timeoutMs) : ""}
                onChange={(event) => {
                  const value = Math.round(Number(event.target.value));
                  updateSettings({ codeTimeoutMs: Number.isFinite(value) && value > 0 ? value : 0 });
                }}
              />
            </label>
          </div>
          <div className="vt-snippet-dialog__editor">
            <CodeEditor value={code} language={current.language} readOnly ariaLabel={`${current.label} code`} />
          </div>
        </div>
      </div>
    </Dialog>
  );
}
