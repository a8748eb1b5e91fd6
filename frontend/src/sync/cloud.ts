// The UI's own cloud engine, with its actions installed on the UI's store.
// `startCloud` is called once at start-up, after the first drawing.

import { installCloudActions } from "./actions";
import type { SyncActivity } from "./activity";
import { createCloudEngine } from "./engine";

export const cloudEngine = createCloudEngine();

installCloudActions(cloudEngine);

/** The sync activity the account views list. */
export const syncActivity: SyncActivity = cloudEngine.activity;

/** Starts change detection, focus sync and the first account refresh. */
export function startCloud(): () => void {
  return cloudEngine.startCloud();
}
