// The UI's own cloud engine, with its actions installed on the UI's store.
// `startCloud` is called once at start-up, after the first drawing.

import { installCloudActions } from "./actions";
import { createCloudEngine } from "./engine";

export const cloudEngine = createCloudEngine();

installCloudActions(cloudEngine);

/** Starts change detection, focus sync and the first account refresh. */
export function startCloud(): () => void {
  return cloudEngine.startCloud();
}
