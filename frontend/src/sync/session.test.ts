import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountState, Invitation } from "../store/types";
import type { Collection } from "../tree/tree";
import { createCloudEngine, type CloudEngine } from "./engine";
import {
  UNREACHABLE,
  createRig,
  emptyCloudDocument,
  standInAccount,
  standInPersonal,
  standInTeam,
  type Rig,
} from "./standIn";

// The account life cycle of a device that ran before: a stored session, a
// cached account, the team workspace last opened, and local files.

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
const invitation = (id: number): Invitation => ({
  id,
  workspaceId: 30 + id,
  workspaceName: `Ops ${id}`,
  email: "ada@example.com",
  role: "editor",
  invitedBy: "Grace",
  createdAt: "",
});

let rig: Rig;
let engine: CloudEngine;
let focus: EventTarget;
let stops: (() => void)[] = [];

/** A device that was in step with the personal workspace at 1 and the team's at 3, last in the team workspace. */
function ranBefore({ cached = true, remembered = true, teamFile = true, personalFile = true } = {}) {
  rig.storage.setItem(
    "vantory-sync",
    JSON.stringify({
      userId: 42,
      workspaces: { "1": { version: 1, dirty: false }, "7": { version: 3, dirty: false } },
    }),
  );
  if (cached) rig.storage.setItem("vantory-account", JSON.stringify(standInAccount()));
  if (remembered) rig.storage.setItem("vantory-active-workspace", "7");
  if (personalFile) rig.cloud.files.set("local", localFile(["c-mine"]));
  if (teamFile) rig.cloud.files.set("team-7", localFile(["c-team"]));
  rig.cloud.files.set("base-7", JSON.stringify({ ...emptyCloudDocument(), collections: [collection("c-team")] }));
  rig.cloud.files.set("base-1", JSON.stringify({ ...emptyCloudDocument(), collections: [collection("c-mine")] }));
  rig.cloud.docs.set(1, { version: 1, data: { ...emptyCloudDocument(), collections: [collection("c-mine")] } });
}

/** Starts as the app does: persistence loads the personal document, then the cloud starts. */
async function start() {
  stops.push(await rig.persistence.startPersistence());
  stops.push(engine.startCloud());
}

const state = () => rig.store.getState();
const ids = () => state().collections.map((c) => c.id);
const edit = (id: string) => rig.store.setState({ collections: [...state().collections, collection(id)] });
const accountCalls = () => rig.cloud.count("GetAccount");

beforeEach(() => {
  vi.useFakeTimers();
  rig = createRig();
  focus = new EventTarget();
  engine = createCloudEngine({
    store: rig.store,
    backend: rig.cloud,
    files: rig.files,
    storage: rig.storage,
    focusTarget: focus as unknown as Window,
    available: () => true,
  });
});

afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  rig.store.reset();
  vi.useRealTimers();
});

describe("a restart with a stored session", () => {
  it("reopens the remembered workspace and learns of invitations and role changes within one poll", async () => {
    ranBefore();
    await start();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().activeWorkspace).toMatchObject({ key: "team-7", role: "editor" });
    expect(state().syncStatus).toBe("synced");
    expect(ids()).toEqual(["c-team"]);

    rig.cloud.account = standInAccount([standInPersonal, { ...standInTeam, role: "viewer" }], [invitation(1)]);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(state().invitationsOpen).toBe(false);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(state().invitationsOpen).toBe(true);
    expect(state().activeWorkspace.role).toBe("viewer");
  });

  it.each([
    { at: 5_000, refreshes: 1 },
    { at: 10_000, refreshes: 2 },
  ])(
    "focus $at ms after the last refresh: $refreshes refreshes in all, a cycle either way",
    async ({ at, refreshes }) => {
      ranBefore();
      await start();
      await vi.advanceTimersByTimeAsync(0);
      const pulls = rig.cloud.count("PullWorkspace");
      await vi.advanceTimersByTimeAsync(at);
      focus.dispatchEvent(new Event("focus"));
      await vi.advanceTimersByTimeAsync(0);
      expect(accountCalls()).toBe(refreshes);
      expect(rig.cloud.count("PullWorkspace")).toBe(pulls + 1);
    },
  );

  it("a member removed while the app was closed is back in Personal at start, the team files gone", async () => {
    ranBefore();
    rig.cloud.account = standInAccount([standInPersonal]);
    rig.cloud.dataFailure = "workspace not found";
    await start();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().activeWorkspace).toMatchObject({ key: "local", id: 1 });
    expect(state().toasts.map((t) => t.message)).toContain('You no longer have access to "Backend Team"');
    expect(rig.cloud.files.has("team-7")).toBe(false);
    expect(engine.syncState()?.workspaces["7"]).toBeUndefined();
  });
});

describe("a refused pull or push of a team workspace", () => {
  it.each([
    { refusal: "workspace not found", listed: false, key: "local" },
    { refusal: "you have view-only access to this workspace", listed: true, key: "team-7" },
  ])("$refusal: the account decides ($key)", async ({ refusal, listed, key }) => {
    ranBefore();
    await start();
    await vi.advanceTimersByTimeAsync(0);
    rig.cloud.account = standInAccount(
      listed ? [standInPersonal, { ...standInTeam, role: "viewer" }] : [standInPersonal],
    );
    rig.cloud.dataFailure = refusal;
    await vi.advanceTimersByTimeAsync(10_000);
    await engine.requestSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().activeWorkspace.key).toBe(key);
    if (listed)
      expect(state()).toMatchObject({ syncStatus: "error", syncError: refusal, activeWorkspace: { role: "viewer" } });
  });
});

describe("a start without the service", () => {
  it.each([
    { cached: true, workspace: "team-7", mine: "c-offline", theirs: "c-theirs", id: 7 },
    { cached: false, workspace: "local", mine: "c-offline", theirs: "c-theirs", id: 1 },
  ])(
    "edits made offline (cached account $cached) are merged when the service returns",
    async ({ cached, workspace, mine, theirs, id }) => {
      ranBefore({ cached, remembered: cached });
      rig.cloud.failure = UNREACHABLE;
      await start();
      await vi.advanceTimersByTimeAsync(0);
      expect(state().activeWorkspace.key).toBe(workspace);
      expect(state().syncStatus).toBe("offline");
      edit(mine);

      // Meanwhile someone else saved a newer version.
      const doc = rig.cloud.docs.get(id)!;
      const data = doc.data as { collections: Collection[] };
      rig.cloud.docs.set(id, {
        version: doc.version + 1,
        data: { ...data, collections: [...data.collections, collection(theirs)] },
      });
      rig.cloud.failure = null;
      await vi.advanceTimersByTimeAsync(60_000);
      expect(state().syncStatus).toBe("synced");
      expect(ids()).toEqual(expect.arrayContaining([mine, theirs]));
      const pushed = rig.cloud.data(id).collections.map((c) => c.id);
      expect(pushed).toEqual(expect.arrayContaining([mine, theirs]));
    },
  );

  it("a missing personal document with a stored version is pulled, not pushed over", async () => {
    ranBefore({ remembered: false, personalFile: false });
    await start();
    await vi.advanceTimersByTimeAsync(0);
    expect(rig.cloud.count("PushWorkspace")).toBe(0);
    expect(ids()).toEqual(["c-mine"]);
  });
});

describe("signing in", () => {
  it("a sign-in on a device without a stored session polls from then on", async () => {
    rig.cloud.account = {
      ...standInAccount(),
      signedIn: false,
      user: null,
      workspaces: null,
      invitations: null,
    } as AccountState;
    await start();
    await vi.advanceTimersByTimeAsync(0);
    rig.cloud.account = standInAccount();
    await engine.startSession(standInAccount());
    const calls = accountCalls();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(accountCalls()).toBe(calls + 1);
  });
});
