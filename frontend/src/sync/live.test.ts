import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Collection } from "../tree/tree";
import { createCloudEngine, type CloudEngine } from "./engine";
import { LIVE_RETRY_MS } from "./live";
import { createRig, emptyCloudDocument, standInAccount, type Rig } from "./standIn";

// Live updates through the engine: the stand-in answers `WaitCloudEvents` as
// the backend does, at the first event after the number the engine has seen.

const collection = (id: string): Collection => ({ id, name: id, children: [] });

let rig: Rig;
let engine: CloudEngine;
let stops: (() => void)[] = [];

const state = () => rig.store.getState();
const names = () => state().collections.map((c) => c.name);

/** Signed in, in step with the team workspace at version 3 and showing it. */
async function inTeam() {
  rig.storage.setItem(
    "vantory-sync",
    JSON.stringify({ userId: 42, workspaces: { "7": { version: 0, dirty: false } } }),
  );
  rig.storage.setItem("vantory-account", JSON.stringify(standInAccount()));
  rig.storage.setItem("vantory-active-workspace", "7");
  stops.push(await rig.persistence.startPersistence());
  stops.push(engine.startCloud());
  await vi.advanceTimersByTimeAsync(0);
  expect(state().activeWorkspace.key).toBe("team-7");
  expect(names()).toEqual(["c-team"]);
}

/** Another member pushes: the service's document moves on and it says so. */
function otherPush(ids: string[], kind: "workspace" | "none" = "workspace") {
  const doc = rig.cloud.docs.get(7)!;
  doc.version += 1;
  doc.data = { ...emptyCloudDocument(), collections: ids.map(collection) };
  if (kind === "workspace") rig.cloud.emit({ kind, workspaceId: 7, version: doc.version, by: 5, change: "" });
}

beforeEach(() => {
  vi.useFakeTimers();
  rig = createRig();
  engine = createCloudEngine({
    store: rig.store,
    backend: rig.cloud,
    files: rig.files,
    storage: rig.storage,
    focusTarget: new EventTarget() as unknown as Window,
    available: () => true,
  });
});

afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  rig.store.reset();
  vi.useRealTimers();
});

describe("live updates", () => {
  it("a new version of the open workspace is on screen without a poll or a focus", async () => {
    await inTeam();
    const refreshes = rig.cloud.count("GetAccount");
    otherPush(["c-team", "c-theirs"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(names()).toEqual(["c-team", "c-theirs"]);
    expect(rig.cloud.count("GetAccount")).toBe(refreshes);
  });

  it.each([
    { what: "another workspace", event: { workspaceId: 9, version: 99 } },
    { what: "a version this device holds", event: { workspaceId: 7, version: 3 } },
  ])("an event for $what brings no pull", async ({ event }) => {
    await inTeam();
    const pulls = rig.cloud.count("PullWorkspace");
    rig.cloud.emit({ kind: "workspace", by: 5, change: "", ...event });
    await vi.advanceTimersByTimeAsync(0);
    expect(rig.cloud.count("PullWorkspace")).toBe(pulls);
  });

  it("an account event refreshes the account; a reopened stream also syncs, to catch up", async () => {
    await inTeam();
    const refreshes = rig.cloud.count("GetAccount");
    rig.cloud.emit({ kind: "account", workspaceId: 7, version: 0, by: 0, change: "role" });
    await vi.advanceTimersByTimeAsync(0);
    expect(rig.cloud.count("GetAccount")).toBe(refreshes + 1);

    otherPush(["c-missed"], "none");
    rig.cloud.emit({ kind: "connected", workspaceId: 0, version: 0, by: 0, change: "" });
    await vi.advanceTimersByTimeAsync(0);
    expect(rig.cloud.count("GetAccount")).toBe(refreshes + 2);
    expect(names()).toEqual(["c-missed"]);
  });

  it("a failed wait is tried again after a pause; an expired session ends the waiting", async () => {
    rig.cloud.eventsFailure = "Vantory server is not reachable at http://127.0.0.1:9";
    await inTeam();
    const waits = rig.cloud.count("WaitCloudEvents");
    await vi.advanceTimersByTimeAsync(LIVE_RETRY_MS);
    expect(rig.cloud.count("WaitCloudEvents")).toBe(waits + 1);

    rig.cloud.eventsFailure = "session expired; sign in again";
    await vi.advanceTimersByTimeAsync(LIVE_RETRY_MS);
    const last = rig.cloud.count("WaitCloudEvents");
    await vi.advanceTimersByTimeAsync(LIVE_RETRY_MS * 3);
    expect(rig.cloud.count("WaitCloudEvents")).toBe(last);
  });
});

describe("pulls with the version in hand", () => {
  it("nothing new travels as a 304; a local change then goes out on the version held", async () => {
    await inTeam();
    await engine.requestSync();
    expect(rig.cloud.count("PullWorkspace:304")).toBeGreaterThan(0);
    expect(names()).toEqual(["c-team"]);

    rig.store.setState({ collections: [...state().collections, collection("c-mine")] });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(rig.cloud.docs.get(7)!.version).toBe(4);
    expect(rig.cloud.data(7).collections.map((c) => c.id)).toEqual(["c-team", "c-mine"]);
  });
});
