// Sending: the store actions and the pure helpers of the pipeline. Importing
// this module installs the actions on the UI's store.
import { installActions, useStore, type AppStore } from "../store/store";
import { createSendActions, defaultSendDeps, type SendDeps } from "./pipeline";

export * from "./records";
export * from "./execute";
export { createSendActions, defaultSendDeps, REQUEST_CANCELLED, TEST_SCRIPT_ERROR } from "./pipeline";
export type { SendDeps } from "./pipeline";

/** Installs `sendRequest`, `cancelRequest` and `clearResponse` on a store. */
export function installSendActions(store: AppStore = useStore, deps: SendDeps = defaultSendDeps): void {
  installActions(createSendActions(deps), store);
}

installSendActions();
