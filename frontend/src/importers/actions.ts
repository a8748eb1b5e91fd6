// The store slice of importing and exporting: the import command (file
// dialog → workspace), the files the user opened with the app (dropped on the
// window, named on the command line), re-syncing an API definition from its file, importing a
// cURL command into a tab and copying a tab's request as cURL. The backend is
// reached only here; the conversions themselves are pure modules.

import { backend, copyToClipboard } from "../bridge/backend";
import {
  exportContainer,
  exportedMessage,
  exportEnvironmentFile,
  exportExchangeFile,
  exportHistoryEntryFile,
  exportHistoryFile,
  type ExportedFile,
  type NodeExportFormat,
} from "../exporters/exportFile";
import { saveTextFile } from "../exporters/save";
import { selectActiveEnvironment, selectActiveVariables } from "../store/selectors";
import { exampleFromResponse } from "../examples/examples";
import { defaultAuth } from "../request/model";
import { prepareRequest } from "../request/prepare";
import { findNode, findRequest, updateNode } from "../tree/tree";
import type { Slice } from "../store/store";
import { CLIPBOARD_FAILURE, COPY_AS_CURL_SUCCESS, copyAsCurlText } from "../snippets/targets";
import { applyCurlRequest, curlFailedMessage, curlImportedMessage, parseCurlCommand } from "./curl";
import { planImport } from "./importFile";
import { applyResync, specForResync, type ImportResult } from "./openapi";

export interface ImportActions {
  /** Opens the file dialog and adds what the chosen file holds to the workspace. */
  importFile(): Promise<void>;
  /** Opens the select-folder dialog and adds the Bruno collection the chosen folder holds. */
  importFolder(): Promise<void>;
  /** Imports, one by one, the files the user dropped on the window or opened with the app. */
  importOpenedFiles(): Promise<void>;
  /** Updates an API definition's collection from its file, keeping the user's edits. */
  resyncApi(entryId: string): Promise<void>;
  /** Lays a cURL command over the tab's draft; tells the user either way and reports success. */
  importCurl(tabId: string, text: string): boolean;
  /** Puts the tab's request on the clipboard as a cURL command, with the active environment's values. */
  copyAsCurl(tabId: string): Promise<void>;
  /** Writes a collection or folder in the format through the save dialog (the active environment fills values). */
  exportNode(nodeId: string, format: NodeExportFormat): Promise<void>;
  /** Writes an environment as a Postman environment through the save dialog. */
  exportEnvironment(environmentId: string): Promise<void>;
  /** Writes the history as a HAR file through the save dialog. */
  exportHistory(): Promise<void>;
  /** Writes one history entry as a HAR file through the save dialog. */
  exportHistoryEntry(entryId: string): Promise<void>;
  /**
   * Writes the tab's last exchange (its request with the active environment's
   * values, and the response) as a HAR file through the save dialog, without
   * credentials: no authorisation, cookies or secret variables' values.
   */
  exportExchange(tabId: string): Promise<void>;
  /** "Save as example": keeps the tab's response under the name with its saved request. */
  saveExample(tabId: string, name: string): void;
  /** Removes a saved example from a request. */
  deleteExample(requestId: string, exampleId: string): void;
}

function errorMessage(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

const OPENED_FILES_RETRY_MS = 300;

const MEDIA_TYPES: Record<string, string> = {
  ".json": "application/json",
  ".har": "application/json",
  ".sh": "text/x-shellscript",
};

function mediaTypeOf(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return MEDIA_TYPES[dot === -1 ? "" : fileName.slice(dot)] ?? "application/octet-stream";
}

export const createImportSlice: Slice<ImportActions> = (set, get) => {
  /**
   * Runs one import: asks the backend (`take`), then adds what the file holds.
   * Answers whether the backend had a file to offer (a cancelled dialog or an
   * empty queue answer null), so that queued files can be taken one by one.
   */
  const importWith = async (take: () => Promise<ImportResult | null>): Promise<boolean> => {
    set({ importing: true });
    let resyncId: string | undefined;
    let took = true;
    try {
      const result = await take();
      // Nothing chosen or nothing waiting: nothing to add, nothing to say.
      if (result === null || result === undefined) {
        took = false;
        return took;
      }
      // Plan on the state as it is now, after the dialog: the user may have edited meanwhile.
      const plan = planImport(get(), result, Date.now());
      if (plan.kind === "resync") {
        resyncId = plan.entryId;
      } else {
        set({ ...plan.update, importing: false });
        get().notify(plan.message, plan.tone);
      }
    } catch (err) {
      get().notify(errorMessage(err), "error");
    } finally {
      if (get().importing) set({ importing: false });
    }
    if (resyncId !== undefined) await get().resyncApi(resyncId);
    return took;
  };

  /** Builds the file (a failure is told, nothing written) and saves it; a cancelled dialog says nothing. */
  const exportWith = async (build: () => ExportedFile | null): Promise<void> => {
    try {
      const file = build();
      if (!file) return;
      const path = await saveTextFile(file.fileName, file.text, mediaTypeOf(file.fileName), file.title);
      if (path !== null) get().notify(exportedMessage(path, file.skipped), "success");
    } catch (err) {
      get().notify(`Export failed: ${errorMessage(err)}`, "error");
    }
  };

  return {
    importFile: async () => {
      if (get().importing || !get().canEdit()) return;
      await importWith(() => backend.ImportFile());
    },

    importFolder: async () => {
      if (get().importing || !get().canEdit()) return;
      await importWith(() => backend.ImportFolder());
    },

    importOpenedFiles: async () => {
      // Another import is running: come back once it is done.
      if (get().importing) {
        setTimeout(() => void get().importOpenedFiles(), OPENED_FILES_RETRY_MS);
        return;
      }
      if (!get().canEdit()) {
        // Told once by canEdit; the files are let go rather than kept for a later drop.
        while ((await backend.ImportOpenedFile().catch(() => undefined)) !== null) {
          // Taken and dropped.
        }
        return;
      }
      while (await importWith(() => backend.ImportOpenedFile())) {
        // One file after another, each told in its own toast.
      }
    },

    resyncApi: async (entryId) => {
      const entry = get().apis.find((api) => api.id === entryId);
      if (!entry || !entry.sourcePath || get().importing || !get().canEdit()) return;
      set({ importing: true });
      try {
        const { sourcePath } = entry;
        const result = await backend.ImportFileAt(sourcePath);
        const spec = specForResync(result, sourcePath);
        const outcome = applyResync(get(), entryId, spec, Date.now());
        // The entry went away while the file was read (its collection was deleted): nothing to update.
        if (!outcome) return;
        const { message, ...update } = outcome;
        set({ ...update, importing: false });
        get().notify(message, "success");
      } catch (err) {
        get().notify(errorMessage(err), "error");
      } finally {
        if (get().importing) set({ importing: false });
      }
    },

    importCurl: (tabId, text) => {
      if (!get().tabs.some((tab) => tab.id === tabId)) return false;
      const parsed = parseCurlCommand(text);
      if (!parsed.ok) {
        get().notify(curlFailedMessage(parsed.error), "error");
        return false;
      }
      get().updateDraft(tabId, (draft) => applyCurlRequest(draft, parsed.value.request));
      get().notify(curlImportedMessage(parsed.value), "success");
      return true;
    },

    copyAsCurl: async (tabId) => {
      const tab = get().tabs.find((candidate) => candidate.id === tabId);
      if (!tab) return;
      const text = copyAsCurlText(tab.draft, selectActiveVariables(get()));
      const copied = await copyToClipboard(text);
      get().notify(copied ? COPY_AS_CURL_SUCCESS : CLIPBOARD_FAILURE, copied ? "success" : "error");
    },

    exportNode: (nodeId, format) =>
      exportWith(() => {
        const node = findNode(get().collections, nodeId);
        if (!node || ("kind" in node && node.kind === "request")) return null;
        return exportContainer(node, format, selectActiveEnvironment(get()) ?? null);
      }),

    exportEnvironment: (environmentId) =>
      exportWith(() => {
        const environment = get().environments.find((env) => env.id === environmentId);
        return environment ? exportEnvironmentFile(environment) : null;
      }),

    exportHistory: () => exportWith(() => exportHistoryFile(get().history)),

    exportHistoryEntry: (entryId) =>
      exportWith(() => {
        const entry = get().history.find((candidate) => candidate.id === entryId);
        return entry ? exportHistoryEntryFile(entry) : null;
      }),

    exportExchange: (tabId) =>
      exportWith(() => {
        const tab = get().tabs.find((candidate) => candidate.id === tabId);
        if (!tab || !tab.response) return null;
        // Secret variables stay {{references}} and the authorisation is left out: the file is for sharing.
        const variables = selectActiveVariables(get()).filter((variable) => !variable.secret);
        const request = prepareRequest({ ...tab.draft, auth: defaultAuth() }, variables);
        const startedAt = tab.response.receivedAt - tab.response.timeMs;
        return exportExchangeFile(tab.name, { request, response: tab.response, startedAt });
      }),

    saveExample: (tabId, name) => {
      const tab = get().tabs.find((candidate) => candidate.id === tabId);
      // Only a saved request keeps examples, and only a response can become one.
      if (!tab || tab.requestId === null || !tab.response || !get().canEdit()) return;
      const requestId = tab.requestId;
      if (!findRequest(get().collections, requestId)) return;
      const example = exampleFromResponse(name, tab.response, Date.now());
      set({
        collections: updateNode(get().collections, requestId, (node) =>
          node.kind === "request" ? { ...node, examples: [...(node.examples ?? []), example] } : node,
        ),
      });
      get().notify(`Saved example "${example.name}"`, "success");
    },

    deleteExample: (requestId, exampleId) => {
      if (!get().canEdit()) return;
      set({
        collections: updateNode(get().collections, requestId, (node) => {
          if (node.kind !== "request" || !node.examples) return node;
          const examples = node.examples.filter((example) => example.id !== exampleId);
          const { examples: _dropped, ...rest } = node;
          return examples.length > 0 ? { ...node, examples } : rest;
        }),
      });
    },
  };
};
