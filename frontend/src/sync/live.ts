// Live updates: while a session runs, the engine waits on the backend for the
// service's events (`WaitCloudEvents`, a long wait answered at the first event
// or after 25 s) and acts on each: a new version of the open workspace brings
// a sync, an account change a refresh, a (re)opened stream both, to catch up
// on whatever happened while it was down. The minute's account poll stays as
// the fallback when the stream cannot be had.

import type { LiveEvent } from "../bridge/backend";
import type { CloudBackend } from "./ports";
import { messageOf } from "./ports";
import { classifySyncFailure } from "./state";

/** The pause before asking again after a failed wait (the service down, the network gone). */
export const LIVE_RETRY_MS = 5_000;

export interface LiveDeps {
  backend: Pick<CloudBackend, "WaitCloudEvents">;
  /** The open workspace and the version this device holds of it. */
  openWorkspace(): { id: number | null; version: number };
  requestSync(): void;
  refreshAccount(): void;
}

export interface LiveUpdates {
  start(): void;
  stop(): void;
  running(): boolean;
}

/** Whether a failure means waiting again will never help (no desktop backend, no session). */
function isFinal(message: string): boolean {
  return message.includes("only available in the desktop app") || classifySyncFailure(message) === "session-expired";
}

export function createLiveUpdates(deps: LiveDeps): LiveUpdates {
  // Each start gets its own run; a stopped run ends at its next wake-up.
  let run = 0;
  let active = false;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;
  let wake: (() => void) | undefined;

  const handle = (event: LiveEvent) => {
    switch (event.kind) {
      case "workspace": {
        const open = deps.openWorkspace();
        if (open.id === event.workspaceId && event.version > open.version) deps.requestSync();
        return;
      }
      case "account":
        deps.refreshAccount();
        return;
      case "connected":
        deps.refreshAccount();
        deps.requestSync();
    }
  };

  const loop = async (mine: number) => {
    let after = 0;
    while (active && run === mine) {
      try {
        const batch = await deps.backend.WaitCloudEvents(after);
        if (!active || run !== mine) return;
        after = typeof batch?.next === "number" ? batch.next : after;
        for (const event of batch?.events ?? []) handle(event);
      } catch (err) {
        if (!active || run !== mine) return;
        if (isFinal(messageOf(err))) {
          active = false;
          return;
        }
        await new Promise<void>((resume) => {
          wake = resume;
          retryTimer = setTimeout(resume, LIVE_RETRY_MS);
        });
        retryTimer = undefined;
        wake = undefined;
      }
    }
  };

  return {
    start() {
      if (active) return;
      active = true;
      run += 1;
      void loop(run);
    },
    stop() {
      active = false;
      run += 1;
      clearTimeout(retryTimer);
      wake?.();
    },
    running: () => active,
  };
}
