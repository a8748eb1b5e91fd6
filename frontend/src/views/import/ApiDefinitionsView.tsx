import { FileCode, LoaderCircle, RefreshCw } from "lucide-react";
import { type ApiDefinition } from "../../store";
import { useStore } from "../../store/store";
import { IconButton } from "../../ui/Button";
import { ViewHeader } from "../../ui/ViewHeader";
import { formatRelativeTime } from "../../ui/format";
import { useNow } from "../../ui/useNow";
import { ImportButton } from "./ImportButton";
import "./import.css";

export const NO_APIS_TEXT = "Import an OpenAPI or Swagger file to create a collection from it.";
export const RESYNC_HINT =
  "Re-sync updates a collection after its definition file changes. Your edits to existing requests are kept.";

/** The file's name: the text after the last slash or backslash. */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export function endpointsLine(api: Pick<ApiDefinition, "spec" | "version" | "endpoints">): string {
  return `${api.spec} \u00b7 ${api.version} \u00b7 ${api.endpoints} endpoint${api.endpoints === 1 ? "" : "s"}`;
}

export function sourceLine(api: Pick<ApiDefinition, "sourcePath" | "importedAt">, now: number): string {
  const file = baseName(api.sourcePath);
  return api.importedAt ? `${file} \u00b7 synced ${formatRelativeTime(api.importedAt, now)}` : file;
}

/** The sidebar's API Definitions: one row per imported definition, with its re-sync button. */
export function ApiDefinitionsView() {
  const apis = useStore((state) => state.apis);
  const now = useNow(30_000);

  return (
    <section className="vt-apidefs" aria-label="API Definitions">
      <ViewHeader title="API Definitions" actions={<ImportButton />} />
      {apis.length === 0 ? (
        <p className="vt-sidebar__empty">{NO_APIS_TEXT}</p>
      ) : (
        <ul className="vt-apidefs__list">
          {apis.map((api) => (
            <ApiRow key={api.id} api={api} now={now} />
          ))}
        </ul>
      )}
      <p className="vt-apidefs__hint">{RESYNC_HINT}</p>
    </section>
  );
}

function ApiRow({ api, now }: { api: ApiDefinition; now: number }) {
  const importing = useStore((state) => state.importing);
  const open = () => {
    const state = useStore.getState();
    state.toggleExpanded(api.collectionId, true);
    state.revealNode(api.collectionId);
  };
  const fileName = baseName(api.sourcePath ?? "");

  return (
    <li className="vt-apidefs__item">
      <button
        type="button"
        className="vt-apidefs__open"
        title={api.sourcePath ? `Open collection \u00b7 ${api.sourcePath}` : "Open collection"}
        onClick={open}
      >
        <FileCode size={15} className="vt-apidefs__icon" aria-hidden="true" />
        <span className="vt-apidefs__lines">
          <span className="vt-apidefs__name">{api.name}</span>
          <span className="vt-apidefs__meta">{endpointsLine(api)}</span>
          {api.sourcePath ? <span className="vt-apidefs__meta">{sourceLine(api, now)}</span> : null}
        </span>
      </button>
      {api.sourcePath ? (
        <IconButton
          className="vt-apidefs__resync"
          size="xs"
          label={`Re-sync ${api.name} from ${fileName}`}
          title="Re-sync from file"
          disabled={importing}
          icon={
            importing ? (
              <LoaderCircle size={13} className="vt-import-spin" aria-hidden="true" />
            ) : (
              <RefreshCw size={13} aria-hidden="true" />
            )
          }
          onClick={() => void useStore.getState().resyncApi(api.id)}
        />
      ) : null}
    </li>
  );
}
