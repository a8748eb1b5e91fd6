// The store slice of sending: `sendRequest`, `cancelRequest` and
// `clearResponse`. The collaborators that reach outside the page (the backend
// sender, the script worker, fetch) come in as `SendDeps`, so tests run the
// whole pipeline against a private store with stand-ins for the bridge.

import { cancelBackendRequest, httpSender, type HttpSender } from "../bridge/backend";
import { newId } from "../request/model";
import type { VariableLike } from "../request/prepare";
import { runScript } from "../script/runScript";
import type { ScriptInput, ScriptLog, ScriptOutput, TestResult } from "../script/types";
import { abortSend, finishSend, registerSend } from "../store/sendAborts";
import { selectActiveVariables } from "../store/selectors";
import type { Outcome } from "../store/logic/outcome";
import { applyOutcome } from "../store/slices/apply";
import {
  collectionValues,
  folderValues,
  layerValues,
  resolvedVariables,
  scopeChain,
  scopedDraft,
  scriptChain,
  workspaceLayers,
} from "../scopes/resolve";
import { runScriptChain } from "../scopes/scripts";
import type { Slice } from "../store/store";
import { executeRequest } from "./execute";
import { mergeScriptRequest, scriptRequestView, scriptResponseView } from "./records";
import {
  REQUEST_CANCELLED,
  clearResponse,
  sendCancelled,
  sendFailed,
  sendSucceeded,
  startSend,
  type SendRecord,
} from "./transitions";

export { REQUEST_CANCELLED };

export interface SendActions {
  /** Runs the tab's send; settles when it has finished, failed or been cancelled. */
  sendRequest(tabId: string): Promise<void>;
  /** Aborts the tab's running send, if any. */
  cancelRequest(tabId: string): void;
  /** Forgets the tab's last response, error, test results and logs. */
  clearResponse(tabId: string): void;
}

export const PRE_REQUEST_ERROR_PREFIX = "Pre-request script error: ";
export const TEST_SCRIPT_ERROR = "Test script error";

export interface SendDeps {
  /** The backend's sender, looked up per send; null sends from the page. */
  sender: () => HttpSender | null;
  cancelBackend: (id: string) => void;
  runScript: (input: ScriptInput, signal: AbortSignal) => Promise<ScriptOutput>;
  fetch?: typeof fetch;
}

export const defaultSendDeps: SendDeps = {
  sender: httpSender,
  cancelBackend: cancelBackendRequest,
  runScript: (input, signal) => runScript(input, signal),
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

export function createSendSlice(deps: SendDeps = defaultSendDeps): Slice<SendActions> {
  return (set, get) => {
    const apply = (outcome: Outcome) => applyOutcome(set, get, outcome);

    const sendRequest = async (tabId: string): Promise<void> => {
      const started = startSend(get(), tabId);
      if (!started) return;
      const { tab } = started;

      const controller = new AbortController();
      const { signal } = controller;
      registerSend(tabId, controller);
      apply(started.outcome);

      let draft = tab.draft;
      const logs: ScriptLog[] = [];
      let scoped: Record<string, string> = {};
      const current = () => get().tabs.find((candidate) => candidate.id === tabId);
      // The collection and folders above a saved request; read again after each script, which may change them.
      const chain = () => scopeChain(get().collections, tab.requestId);
      // History keeps the authorization and headers that went out, inherited ones included.
      const record = (): SendRecord => ({
        start: tab,
        draft: scopedDraft(draft, chain()),
        logs,
        entryId: newId("hist"),
        now: Date.now(),
        keepRequest: true,
      });

      const collectionId = chain().find((level) => level.kind === "collection")?.id ?? null;
      /** Runs one script of a phase with every scope's current values, then stores its changes. */
      const step = async (input: Omit<ScriptInput, "environment" | "globals" | "collectionVariables">) => {
        const levels = chain();
        const output = await deps.runScript(
          {
            ...input,
            environment: environmentMap(selectActiveVariables(get())),
            globals: environmentMap(get().globals),
            // Without a collection, pm.collectionVariables is the request's own scope, as before.
            collectionVariables: collectionId === null ? undefined : collectionValues(levels),
            folderVariables: folderValues(levels),
          },
          signal,
        );
        const requestScoped = get().applyEnvironmentChanges(output.environmentSet, output.environmentUnset);
        get().applyGlobalsChanges(output.globalsSet, output.globalsUnset);
        if (collectionId !== null)
          get().applyCollectionVariableChanges(
            collectionId,
            output.collectionVariablesSet,
            output.collectionVariablesUnset,
          );
        return { ...output, variables: { ...output.variables, ...requestScoped } };
      };

      try {
        const preRequest = scriptChain(chain(), draft, "pre-request");
        if (preRequest.length > 0) {
          const output = await runScriptChain(
            preRequest,
            { request: scriptRequestView(draft), variables: {} },
            (code, state) =>
              step({
                phase: "pre-request",
                code,
                requestName: tab.name,
                request: state.request,
                response: null,
                variables: state.variables,
              }),
          );
          logs.push(...output.logs);
          scoped = output.variables;
          if (signal.aborted) throw new Error(REQUEST_CANCELLED);
          if (output.error !== null) throw new Error(PRE_REQUEST_ERROR_PREFIX + output.error);
          draft = mergeScriptRequest(draft, output.request);
        }

        // Read now so the pre-request scripts' changes count; request-scoped values come last and win.
        const levels = chain();
        const variables: VariableLike[] = resolvedVariables({
          ...layerValues(workspaceLayers(get(), levels)),
          local: scoped,
        });
        const response = await executeRequest(scopedDraft(draft, levels), variables, signal, get().settings, {
          sender: deps.sender(),
          cancel: deps.cancelBackend,
          fetch: deps.fetch,
        });

        // From here on a cancel no longer counts as one: the test script ends
        // with "Script cancelled" and the response is still shown.
        let testResults: TestResult[] | null = null;
        const testScripts = scriptChain(chain(), draft, "tests");
        if (testScripts.length > 0) {
          const output = await runScriptChain(
            testScripts,
            { request: scriptRequestView(draft), variables: scoped },
            (code, state) =>
              step({
                phase: "tests",
                code,
                requestName: current()?.name ?? tab.name,
                request: state.request,
                response: scriptResponseView(response),
                variables: state.variables,
              }),
          );
          logs.push(...output.logs);
          testResults = [...output.tests];
          if (output.error !== null) testResults.push({ name: TEST_SCRIPT_ERROR, passed: false, error: output.error });
        }

        apply(sendSucceeded(get(), record(), response, testResults));
      } catch (error) {
        apply(signal.aborted ? sendCancelled(get(), tabId) : sendFailed(get(), record(), failureMessage(error)));
      } finally {
        finishSend(tabId, controller);
      }
    };

    return {
      sendRequest,
      cancelRequest: (tabId) => {
        abortSend(tabId);
      },
      clearResponse: (tabId) => apply(clearResponse(get(), tabId)),
    };
  };
}
