import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Collection } from "../tree/tree";
import { createSyncActivity } from "./activity";
import { createHydration } from "./hydration";
import { createSyncScheduler, type SyncScheduler } from "./scheduler";
import { createRig, emptyCloudDocument, gate, standInPersonal, standInTeam, type Rig } from "./standIn";
import { workspaceRecord } from "./state";
import { createStoredSyncState, type StoredSyncState } from "./storedState";
import { createWorkspaceSwitcher, type WorkspaceSwitcher } from "./switcher";

const collection = (id: string): Collection => ({ id, name: id, children: [] });
const localFile = (ids: string[]) =>
  JSON.stringify({
    version: 2,
    collections: ids.map(collection),
    environments: [],
    activeEnvironmentId: null,
    history: [],
    apis: [],
    expanded: {},
  });

let rig: Rig;
let stored: StoredSyncState;
let scheduler: SyncScheduler;
let switcher: WorkspaceSwitcher;
let unsubscribe: () => void;

beforeEach(() => {
  rig = createRig();
  stored = createStoredSyncState(rig.storage);
  const hydration = createHydration();
  scheduler = createSyncScheduler({
    store: rig.store,
    backend: rig.cloud,
    files: rig.files,
    stored,
    hydration,
    activity: createSyncActivity(rig.storage),
    onSessionExpired: async () => undefined,
    onCycleRefused: async () => undefined,
  });
  switcher = createWorkspaceSwitcher({
    store: rig.store,
    files: rig.files,
    stored,
    hydration,
    storage: rig.storage,
    scheduler,
  });
  unsubscribe = rig.store.subscribe(scheduler.onStoreChange);
  rig.store.setState({ activeWorkspace: workspaceRecord(standInPersonal), account: null });
  // The team is at version 3 with one collection; this device was in step with it.
  stored.replace({ userId: 42, workspaces: { "1": { version: 1, dirty: false }, "7": { version: 3, dirty: false } } });
  rig.cloud.files.set("base-7", JSON.stringify({ ...emptyCloudDocument(), collections: [collection("c-team")] }));
});

afterEach(() => {
  unsubscribe();
  scheduler.reset();
  rig.store.reset();
});

const ids = () => rig.store.getState().collections.map((c) => c.id);
const serviceIds = () => rig.cloud.data(7).collections.map((c) => c.id);

describe("a team workspace's local document", () => {
  it.each([
    { file: "missing", text: null, loaded: false, after: ["c-new", "c-team"] },
    { file: "unreadable", text: "{not json", loaded: false, after: ["c-new", "c-team"] },
    { file: "present", text: localFile(["c-team", "c-kept"]), loaded: true, after: ["c-team", "c-kept", "c-new"] },
  ])("$file: the service's document is never overwritten", async ({ text, loaded, after }) => {
    if (text !== null) rig.cloud.files.set("team-7", text);
    await switcher.switchToWorkspace(workspaceRecord(standInTeam));
    expect(rig.files.openDocumentLoaded()).toBe(loaded);
    expect(stored.record(7).version).toBe(loaded ? 3 : 0);
    expect(rig.cloud.files.has("base-7")).toBe(loaded);

    // The first edit of an empty-looking workspace would have been pushed with base 3.
    rig.store.setState({ collections: [...rig.store.getState().collections, collection("c-new")] });
    await scheduler.requestSync();
    expect(ids()).toEqual(after);
    expect(serviceIds()).toEqual(after);
  });
});

describe("switching", () => {
  it.each([
    { flush: true, pushes: 1 },
    { flush: false, pushes: 0 },
  ])("pending changes are pushed before leaving: $flush", async ({ flush, pushes }) => {
    rig.cloud.files.set("team-7", localFile(["c-team"]));
    await switcher.switchToWorkspace(workspaceRecord(standInTeam));
    rig.store.setState({ collections: [collection("c-team"), collection("c-added")] });
    await switcher.switchToWorkspace(workspaceRecord(standInPersonal), { flush });
    expect(rig.cloud.count("PushWorkspace")).toBe(pushes);
    expect(stored.record(7).dirty).toBe(!flush);
  });

  it("remembers the team workspace last opened, and forgets it for the personal one", async () => {
    expect(switcher.rememberedWorkspaceId()).toBeNull();
    await switcher.switchToWorkspace(workspaceRecord(standInTeam));
    expect(switcher.rememberedWorkspaceId()).toBe(7);
    await switcher.switchToWorkspace(workspaceRecord(standInPersonal));
    expect(switcher.rememberedWorkspaceId()).toBeNull();
  });
});

describe("a switch while a cycle is on its way", () => {
  it("does not wait for the cycle asked for during that one, which waits for the switch", async () => {
    rig.cloud.files.set("team-7", localFile(["c-team"]));
    await switcher.switchToWorkspace(workspaceRecord(standInTeam));
    rig.cloud.pullGate = gate();
    const cycle = scheduler.requestSync();
    // A focus or a live update asks for one more while the first is on its way.
    const again = scheduler.requestSync();
    const leaving = switcher.switchToWorkspace(workspaceRecord(standInPersonal));
    rig.cloud.pullGate.open();
    rig.cloud.pullGate = null;
    await leaving;
    await Promise.all([cycle, again]);
    expect(rig.store.getState().activeWorkspace.personal).toBe(true);
  });

  it("keeps what the cycle took in with the workspace it belongs to", async () => {
    rig.cloud.files.set("team-7", localFile(["c-team"]));
    rig.store.setState({ collections: [collection("c-mine")] });
    await switcher.switchToWorkspace(workspaceRecord(standInTeam));
    // Another member added a collection; this device's pull of it is held.
    rig.cloud.docs.set(7, {
      version: 4,
      data: { ...emptyCloudDocument(), collections: [collection("c-team"), collection("c-other")] },
    });
    rig.cloud.pullGate = gate();
    const pulls = rig.cloud.count("PullWorkspace");
    const cycle = scheduler.requestSync();
    await vi.waitFor(() => expect(rig.cloud.count("PullWorkspace")).toBe(pulls + 1));
    // The user leaves for the personal workspace; its file is read while the pull comes back.
    const fileGate = gate();
    rig.cloud.fileGate = { prefix: "local", gate: fileGate };
    const leaving = switcher.switchToWorkspace(workspaceRecord(standInPersonal));
    await new Promise((done) => setTimeout(done, 0));
    rig.cloud.pullGate.open();
    await cycle;
    fileGate.open();
    await leaving;
    rig.cloud.fileGate = null;
    rig.cloud.pullGate = null;
    expect(ids()).toEqual(["c-mine"]);

    await switcher.switchToWorkspace(workspaceRecord(standInTeam));
    await scheduler.requestSync();
    expect(ids()).toEqual(["c-team", "c-other"]);
    expect(stored.record(7)).toEqual({ version: 4, dirty: false });
  });
});
