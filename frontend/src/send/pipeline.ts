// The store actions of sending: `sendRequest`, `cancelRequest` and
// `clearResponse`. The collaborators that reach outside the page (the backend
// sender, the script worker, fetch) come in as `SendDeps`, so tests run the
// whole pipeline against a private store with stand-ins for the bridge.

import { cancelBackendRequest, httpSender, type HttpSender } from "../bridge/backend";
import { newId, type RequestDraft } from "../request/model";
import type { VariableLike } from "../request/prepare";
import { createScriptWorker, runScript, type ScriptRequestSender } from "../script/runScript";
import type { ScriptInput, ScriptLog, ScriptOutput, ScriptRequest, TestResult } from "../script/types";
import { pushHistory, replaceTab } from "../store/records";
import { abortSend, finishSend, registerSend } from "../store/sendAborts";
import { selectActiveVariables } from "../store/selectors";
import type { AppState, GetState, SetState } from "../store/store";
import type { ReceivedResponse, Tab } from "../store/types";
import { executeRequest, sendScriptRequest } from "./execute";
import { mergeScriptRequest, responseFormatFor, scriptRequestView, scriptResponseView } from "./records";

declare module "../store/store" {
  interface InstalledActions {
    /** Runs the tab's send; settles when it has finished, failed or been cancelled. */
    sendRequest(tabId: string): Promise<void>;
    /** Aborts the tab's running send, if any. */
    cancelRequest(tabId: string): void;
    /** Forgets the tab's last response, error, test results and logs. */
    clearResponse(tabId: string): void;
  }
}

export const REQUEST_CANCELLED = "Request cancelled";
export const PRE_REQUEST_ERROR_PREFIX = "Pre-request script error: ";
export const TEST_SCRIPT_ERROR = "Test script error";

export interface SendDeps {
  /** The backend's sender, looked up per send; null sends from the page. */
  sender: () => HttpSender | null;
  cancelBackend: (id: string) => void;
  /** `sendRequest` answers the script's `pm.sendRequest` through the engine. */
  runScript: (input: ScriptInput, signal: AbortSignal, sendRequest?: ScriptRequestSender) => Promise<ScriptOutput>;
  fetch?: typeof fetch;
}

export const defaultSendDeps: SendDeps = {
  sender: httpSender,
  cancelBackend: cancelBackendRequest,
  runScript: (input, signal, sendRequest) => runScript(input, signal, createScriptWorker, sendRequest),
};

/** A failure's message, or the value itself as text when it has none. */
function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** The environment as scripts see it: later keys win. */
function environmentMap(variables: readonly VariableLike[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const variable of variables) map[variable.key] = variable.value;
  return map;
}

export function createSendActions(deps: SendDeps = defaultSendDeps) {
  return (set: SetState, get: GetState): Pick<AppState, "sendRequest" | "cancelRequest" | "clearResponse"> => {
    const updateTab = (tabId: string, change: (tab: Tab) => Tab, extra: Partial<AppState> = {}) => {
      const tabs = replaceTab(get().tabs, tabId, change);
      if (tabs !== get().tabs || Object.keys(extra).length > 0) set({ ...extra, tabs });
    };

    /** The history with this send's entry first; name and link as the tab has them now, else as it had them. */
    const historyWith = (tabId: string, start: Tab, draft: RequestDraft, response: ReceivedResponse | null) => {
      const tab = get().tabs.find((candidate) => candidate.id === tabId) ?? start;
      return pushHistory(get().history, {
        id: newId("hist"),
        requestId: tab.requestId,
        name: tab.name,
        method: draft.method,
        url: draft.url,
        status: response ? response.status : null,
        timeMs: response ? response.timeMs : null,
        timestamp: Date.now(),
      });
    };

    const sendRequest = async (tabId: string): Promise<void> => {
      const tab = get().tabs.find((candidate) => candidate.id === tabId);
      if (!tab || tab.status === "sending") return;

      const controller = new AbortController();
      const { signal } = controller;
      registerSend(tabId, controller);
      updateTab(tabId, (current) => ({ ...current, status: "sending", error: null }));

      let draft = tab.draft;
      const logs: ScriptLog[] = [];
      let scoped: Record<string, string> = {};
      const current = () => get().tabs.find((candidate) => candidate.id === tabId);

      // A script's pm.sendRequest goes out the way this tab's request does.
      const scriptSender = async (request: ScriptRequest, scriptSignal: AbortSignal) =>
        scriptResponseView(
          await sendScriptRequest(request, scriptSignal, get().settings, {
            sender: deps.sender(),
            cancel: deps.cancelBackend,
            fetch: deps.fetch,
          }),
        );

      try {
        if (draft.preRequestScript.trim() !== "") {
          const output = await deps.runScript(
            {
              phase: "pre-request",
              code: draft.preRequestScript,
              requestName: tab.name,
              request: scriptRequestView(draft),
              response: null,
              environment: environmentMap(selectActiveVariables(get())),
              variables: {},
            },
            signal,
            scriptSender,
          );
          logs.push(...output.logs);
          const requestScoped = get().applyEnvironmentChanges(output.environmentSet, output.environmentUnset);
          scoped = { ...output.variables, ...requestScoped };
          if (signal.aborted) throw new Error(REQUEST_CANCELLED);
          if (output.error !== null) throw new Error(PRE_REQUEST_ERROR_PREFIX + output.error);
          draft = mergeScriptRequest(draft, output.request);
        }

        // Read now so the pre-request script's changes count; request-scoped values come last and win.
        const variables: VariableLike[] = [
          ...selectActiveVariables(get()),
          ...Object.entries(scoped).map(([key, value]) => ({ key, value })),
        ];
        const response = await executeRequest(draft, variables, signal, get().settings, {
          sender: deps.sender(),
          cancel: deps.cancelBackend,
          fetch: deps.fetch,
        });

        // From here on a cancel no longer counts as one: the test script ends
        // with "Script cancelled" and the response is still shown.
        let testResults: TestResult[] | null = null;
        if (draft.tests.trim() !== "") {
          const output = await deps.runScript(
            {
              phase: "tests",
              code: draft.tests,
              requestName: current()?.name ?? tab.name,
              request: scriptRequestView(draft),
              response: scriptResponseView(response),
              environment: environmentMap(selectActiveVariables(get())),
              variables: scoped,
            },
            signal,
            scriptSender,
          );
          logs.push(...output.logs);
          get().applyEnvironmentChanges(output.environmentSet, output.environmentUnset);
          testResults = [...output.tests];
          if (output.error !== null) testResults.push({ name: TEST_SCRIPT_ERROR, passed: false, error: output.error });
        }

        updateTab(
          tabId,
          (latest) => ({
            ...latest,
            status: "idle",
            error: null,
            response,
            responseFormat: responseFormatFor(response.contentType),
            testResults,
            scriptLogs: logs,
          }),
          { history: historyWith(tabId, tab, draft, response) },
        );
      } catch (error) {
        if (signal.aborted) {
          updateTab(tabId, (latest) => ({ ...latest, status: "idle" }));
          if (current()) get().notify(REQUEST_CANCELLED, "info");
          return;
        }
        updateTab(
          tabId,
          (latest) => ({
            ...latest,
            status: "error",
            error: failureMessage(error),
            response: null,
            testResults: null,
            scriptLogs: logs,
          }),
          { history: historyWith(tabId, tab, draft, null) },
        );
      } finally {
        finishSend(tabId, controller);
      }
    };

    return {
      sendRequest,
      cancelRequest: (tabId) => {
        abortSend(tabId);
      },
      clearResponse: (tabId) =>
        updateTab(tabId, (tab) => ({
          ...tab,
          // A running send keeps its state: it alone may end "sending".
          status: tab.status === "sending" ? "sending" : "idle",
          response: null,
          error: null,
          testResults: null,
          scriptLogs: [],
        })),
    };
  };
}
