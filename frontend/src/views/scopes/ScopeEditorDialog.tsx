import { useState } from "react";
import { defaultAuth, type KeyValueRow, type RequestAuth } from "../../request/model";
import { authSourceLabel } from "../../scopes/labels";
import { scopeAuth, scopePaneId, type ScopeFields } from "../../scopes/model";
import { levelOf } from "../../scopes/resolve";
import { useStore } from "../../store/store";
import { findNode, nodeKind, type Collection, type FolderNode } from "../../tree/tree";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { TabBar, type TabBarTab } from "../../ui/TabBar";
import { AuthEditor } from "../request/AuthEditor";
import { KeyValueTable } from "../request/KeyValueTable";
import { ScriptPane } from "../request/ScriptPane";
import { VariableScopeContext } from "../request/scopedVariables";
import { closeScopeEditor, useScopeDialogs } from "./scopeDialogs";
import "./scopes.css";

type ScopeTab = "variables" | "authorization" | "headers" | "pre-request" | "tests";

const TABS: readonly TabBarTab<ScopeTab>[] = [
  { id: "variables", label: "Variables" },
  { id: "authorization", label: "Authorization" },
  { id: "headers", label: "Headers" },
  { id: "pre-request", label: "Pre-request Script" },
  { id: "tests", label: "Tests" },
];

const EMPTY_ROWS: KeyValueRow[] = [];

/** The settings pane of the collection or folder the tree asked for: what applies to every request inside. */
export function ScopeEditorDialog() {
  const nodeId = useScopeDialogs((state) => state.nodeId);
  const node = useStore((state) => {
    if (nodeId === null) return undefined;
    const found = findNode(state.collections, nodeId);
    return found && nodeKind(found) !== "request" ? (found as Collection | FolderNode) : undefined;
  });
  const kind = node ? levelOf(node).kind : "collection";

  return (
    <Dialog
      open={node !== undefined}
      title={node ? `${kind === "folder" ? "Folder" : "Collection"} settings: ${node.name}` : ""}
      width={860}
      className="vt-scope-dialog"
      onClose={closeScopeEditor}
      footer={
        <Button size="sm" variant="primary" onClick={closeScopeEditor}>
          Done
        </Button>
      }
    >
      {node ? <ScopeEditor key={node.id} node={node} /> : null}
    </Dialog>
  );
}

function ScopeEditor({ node }: { node: Collection | FolderNode }) {
  const [tab, setTab] = useState<ScopeTab>("variables");
  const updateScope = useStore((state) => state.updateScope);
  const inheritedFrom = useStore((state) => authSourceLabel(state.collections, node.id));
  const level = levelOf(node);
  const set = (fields: Partial<ScopeFields>) => updateScope(node.id, fields);
  const auth: RequestAuth = { ...defaultAuth(), ...scopeAuth(level) };
  const paneId = scopePaneId(node.id);

  return (
    <VariableScopeContext.Provider value={node.id}>
      <div className="vt-scope">
        <TabBar label="Scope settings" tabs={TABS} selected={tab} onSelect={setTab} />
        <div className="vt-scope__pane">
          {tab === "variables" ? (
            <>
              <p className="vt-scope__hint">
                {level.kind === "folder"
                  ? "Folder variables apply to the requests inside this folder and win over the collection's."
                  : "Collection variables apply to every request of the collection; scripts change them with pm.collectionVariables."}
              </p>
              <KeyValueTable
                title={level.kind === "folder" ? "Folder variables" : "Collection variables"}
                rows={node.variables ?? EMPTY_ROWS}
                keyPlaceholder="Variable"
                valuePlaceholder="Value"
                onChange={(variables) => set({ variables })}
              />
            </>
          ) : null}
          {tab === "authorization" ? (
            <AuthEditor
              tabId={paneId}
              auth={auth}
              inheritable={level.kind === "folder"}
              inheritedFrom={inheritedFrom}
              onChange={(next) => set({ auth: next })}
            />
          ) : null}
          {tab === "headers" ? (
            <>
              <p className="vt-scope__hint">
                Sent with every request inside, unless a request sets a header of the same name.
              </p>
              <KeyValueTable
                title="Headers"
                rows={node.headers ?? EMPTY_ROWS}
                keyPlaceholder="Header"
                valuePlaceholder="Value"
                onChange={(headers) => set({ headers })}
              />
            </>
          ) : null}
          {tab === "pre-request" ? (
            <ScriptPane
              tabId={paneId}
              phase="pre-request"
              script={node.preRequestScript ?? ""}
              onChange={(preRequestScript) => set({ preRequestScript })}
            />
          ) : null}
          {tab === "tests" ? (
            <ScriptPane tabId={paneId} phase="tests" script={node.tests ?? ""} onChange={(tests) => set({ tests })} />
          ) : null}
        </div>
      </div>
    </VariableScopeContext.Provider>
  );
}
