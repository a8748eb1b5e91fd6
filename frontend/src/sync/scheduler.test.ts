import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeRequestNode, type Collection, type RequestNode } from "../tree/tree";
import { makeRequestDraft } from "../request/model";
import type { ApiDefinition, Environment, EnvironmentVariable } from "../store/types";
import { createSyncActivity, type SyncActivity } from "./activity";
import { createHydration } from "./hydration";
import { createSyncScheduler, type SyncScheduler } from "./scheduler";
import { UNREACHABLE, createRig, emptyCloudDocument, gate, standInPersonal, standInTeam, type Rig } from "./standIn";
import { workspaceRecord } from "./state";
import { createStoredSyncState, type StoredSyncState } from "./storedState";

// The scheduler alone: a stand-in service, a real store with its persistence,
// and the stored sync state. The session's two callbacks are spies.

const request = (id: string, fields: Partial<RequestNode> = {}): RequestNode => ({
  ...makeRequestNode(id, id, makeRequestDraft({ url: `https://api.test/${id}` })),
  ...fields,
});
const collection = (id: string, children: RequestNode[] = []): Collection => ({ id, name: id, children });
const environment = (id: string, name: string, value: string): Environment => ({
  id,
  name,
  variables: [{ id: `${id}-v`, key: "host", value, secret: false }],
});
const api = (id: string, name: string): ApiDefinition => ({
  id,
  name,
  version: "1",
  spec: "OpenAPI 3.0.3",
  endpoints: 1,
  collectionId: "c",
  sourcePath: "",
  importedAt: 0,
});

interface Lists {
  collections?: Collection[];
  environments?: Environment[];
  apis?: ApiDefinition[];
  globals?: EnvironmentVariable[];
}
const cloudDoc = (lists: Lists = {}) => ({ ...emptyCloudDocument(), ...lists });

let rig: Rig;
let stored: StoredSyncState;
let activity: SyncActivity;
let scheduler: SyncScheduler;
let onSessionExpired: ReturnType<typeof vi.fn<() => Promise<void>>>;
let onCycleRefused: ReturnType<typeof vi.fn<() => Promise<void>>>;
let unsubscribe: () => void;

/** Opens a workspace as in step with `version` of a base document, with `local` in the store. */
function inStep(workspace = standInPersonal, version = 1, base: Lists = {}, local: Lists = base) {
  stored.replace({ userId: 42, workspaces: { [String(workspace.id)]: { version, dirty: false } } });
  rig.cloud.files.set(`base-${workspace.id}`, JSON.stringify(cloudDoc(base)));
  rig.cloud.docs.set(workspace.id, { version, data: cloudDoc(base) });
  rig.store.setState({ activeWorkspace: workspaceRecord(workspace), ...cloudDoc(base) });
  rig.store.setState({
    collections: local.collections ?? [],
    environments: local.environments ?? [],
    apis: local.apis ?? [],
  });
}

/** What another device saves: the service moves to `version` + 1 with these lists. */
function remoteSaves(id: number, lists: Lists) {
  const doc = rig.cloud.docs.get(id)!;
  rig.cloud.docs.set(id, { version: doc.version + 1, data: cloudDoc(lists) });
}

const record = (id = 1) => stored.record(id);
const pushed = (id = 1) => rig.cloud.data<{ collections: Collection[] }>(id).collections;
const toasts = () => rig.store.getState().toasts.map((toast) => toast.message);

beforeEach(() => {
  rig = createRig();
  stored = createStoredSyncState(rig.storage);
  activity = createSyncActivity(rig.storage);
  onSessionExpired = vi.fn<() => Promise<void>>(async () => undefined);
  onCycleRefused = vi.fn<() => Promise<void>>(async () => undefined);
  scheduler = createSyncScheduler({
    store: rig.store,
    backend: rig.cloud,
    files: rig.files,
    stored,
    hydration: createHydration(),
    activity,
    onSessionExpired,
    onCycleRefused,
  });
  unsubscribe = rig.store.subscribe(scheduler.onStoreChange);
});

afterEach(() => {
  unsubscribe();
  scheduler.reset();
  rig.store.reset();
  vi.useRealTimers();
});

describe("changes made during a cycle", () => {
  it.each([
    {
      during: "the merge reads the base snapshot",
      hold: "file",
      pushedAtOnce: true,
      ids: ["c-a", "c-local", "c-during", "c-remote"],
    },
    {
      during: "the push is on its way",
      hold: "push",
      pushedAtOnce: false,
      ids: ["c-a", "c-local", "c-remote", "c-during"],
    },
  ])("an edit made while $during stays and is pushed", async ({ hold, pushedAtOnce, ids }) => {
    inStep(standInPersonal, 1, { collections: [collection("c-a")] });
    rig.store.setState({ collections: [collection("c-a"), collection("c-local")] });
    remoteSaves(1, { collections: [collection("c-a"), collection("c-remote")] });
    const held = gate();
    if (hold === "file") rig.cloud.fileGate = { prefix: "base-", gate: held };
    else rig.cloud.pushGate = held;

    const cycle = scheduler.requestSync();
    await vi.waitFor(() => expect(rig.cloud.calls).toContain(hold === "file" ? "PullWorkspace" : "PushWorkspace"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    rig.store.setState({ collections: [...rig.store.getState().collections, collection("c-during")] });
    held.open();
    await cycle;

    expect(rig.store.getState().collections.map((c) => c.id)).toEqual(ids);
    expect(record().dirty).toBe(!pushedAtOnce);
    if (!pushedAtOnce) {
      expect(pushed().map((c) => c.id)).toEqual(["c-a", "c-local", "c-remote"]);
      await scheduler.requestSync();
      expect(record().dirty).toBe(false);
    }
    expect(pushed().map((c) => c.id)).toEqual(ids);
  });

  it("a conflict on a retry is merged against the document merged before, so the service's newer change is taken", async () => {
    inStep(standInPersonal, 2, { collections: [collection("c", [request("r1", { name: "A" })])] });
    rig.store.setState({ collections: [collection("c", [request("r1", { name: "A", url: "https://mine.test" })])] });
    const names = ["B", "C"];
    rig.cloud.conflictsAhead = 2;
    rig.cloud.otherDevice = (data) => {
      const doc = data as { collections: Collection[] };
      (doc.collections[0].children[0] as RequestNode).name = names.shift()!;
      return doc;
    };
    await scheduler.requestSync();
    const saved = pushed()[0].children[0] as RequestNode;
    expect([saved.name, saved.url]).toEqual(["C", "https://mine.test"]);
    expect(toasts()).toEqual([]);
  });
});

describe("conflicts", () => {
  const base = {
    collections: [collection("c", [request("r1", { name: "Get user" }), request("r2", { name: "List users" })])],
    environments: [environment("e1", "Dev", "a")],
    apis: [api("a1", "Pets")],
  };

  it.each([
    {
      what: "a request's field",
      remote: { collections: [collection("c", [request("r1", { name: "Get user", url: "https://theirs.test" })])] },
      local: { collections: [collection("c", [request("r1", { name: "Get user", url: "https://mine.test" })])] },
      conflict: { kind: "request", id: "r1", name: "Get user", field: "url", theirs: "https://theirs.test" },
    },
    {
      what: "an environment's name",
      remote: { environments: [environment("e1", "Stage", "a")] },
      local: { environments: [environment("e1", "Local", "a")] },
      conflict: { kind: "environment", id: "e1", name: "Local", field: "name", theirs: "Stage" },
    },
    {
      what: "a variable",
      remote: { environments: [environment("e1", "Dev", "theirs")] },
      local: { environments: [environment("e1", "Dev", "mine")] },
      conflict: { kind: "variable", id: "e1-v", name: "host", parentId: "e1", field: null },
    },
    {
      what: "an API definition entry",
      remote: { apis: [api("a1", "Pets v2")] },
      local: { apis: [api("a1", "Pets (mine)")] },
      conflict: { kind: "api", id: "a1", name: "Pets (mine)", field: null },
    },
  ])(
    "both sides changing $what: local kept, theirs in sync activity, one toast",
    async ({ remote, local, conflict }) => {
      inStep(standInTeam, 3, base, { ...base, ...local });
      stored.setRecord(7, { version: 3, dirty: true });
      remoteSaves(7, { ...base, ...remote });
      await scheduler.requestSync();
      const [entry, ...rest] = activity.entries(7);
      expect(rest).toEqual([]);
      expect(entry).toMatchObject({ ...conflict, workspaceId: 7 });
      expect(toasts()).toEqual([
        `"${conflict.name}" was changed here and on the server; your version was kept (see Sync activity)`,
      ]);
      const data = rig.cloud.data<Lists>(7);
      expect({ ...data, schema: undefined, history: undefined }).toMatchObject({ ...base, ...local });
    },
  );

  it("names several requests in one toast per cycle", async () => {
    const edited = (url: string) => ({
      collections: [
        collection("c", [request("r1", { name: "Get user", url }), request("r2", { name: "List users", url })]),
      ],
    });
    inStep(standInTeam, 3, base, edited("https://mine.test"));
    stored.setRecord(7, { version: 3, dirty: true });
    remoteSaves(7, edited("https://theirs.test"));
    await scheduler.requestSync();
    expect(activity.entries(7).map((entry) => entry.name)).toEqual(["Get user", "List users"]);
    expect(toasts()).toEqual([
      '"Get user" and "List users" were changed here and on the server; your versions were kept (see Sync activity)',
    ]);
  });

  it("different fields changed on each side are no conflict", async () => {
    inStep(standInTeam, 3, base, {
      ...base,
      collections: [collection("c", [request("r1", { name: "Get user", url: "https://mine.test" })])],
    });
    stored.setRecord(7, { version: 3, dirty: true });
    remoteSaves(7, { ...base, collections: [collection("c", [request("r1", { name: "Get a user" })])] });
    await scheduler.requestSync();
    expect(activity.entries(7)).toEqual([]);
    expect(toasts()).toEqual([]);
    const saved = pushed(7)[0].children[0] as RequestNode;
    expect([saved.name, saved.url]).toEqual(["Get a user", "https://mine.test"]);
  });
});

describe("what a cycle does with the versions", () => {
  it.each([
    { case: "emptied on purpose after being in step", version: 2, pushes: true, collections: [] },
    { case: "empty and never in step (a first sign-in)", version: 0, pushes: false, collections: ["c-remote"] },
  ])("a dirty empty document $case: pushed $pushes", async ({ version, pushes, collections }) => {
    inStep(standInPersonal, version, { collections: [collection("c-remote")] }, {});
    stored.setRecord(1, { version, dirty: true });
    remoteSaves(1, { collections: [collection("c-remote")] });
    await scheduler.requestSync();
    expect(rig.cloud.count("PushWorkspace")).toBe(pushes ? 1 : 0);
    expect(rig.store.getState().collections.map((c) => c.id)).toEqual(collections);
  });

  it("a merge whose push failed is the base of the next one: the service's later edit is taken, not undone", async () => {
    inStep(standInPersonal, 1, { environments: [environment("e1", "Dev", "a")] });
    rig.store.setState({ collections: [collection("c-local")] });
    remoteSaves(1, { environments: [environment("e1", "Dev", "b")] });
    const held = gate();
    rig.cloud.pushGate = held;
    const failed = scheduler.requestSync();
    await vi.waitFor(() => expect(rig.cloud.calls).toContain("PushWorkspace"));
    rig.cloud.failure = UNREACHABLE;
    held.open();
    await failed;
    rig.cloud.pushGate = null;
    rig.cloud.failure = null;
    expect(rig.store.getState().environments[0].variables[0].value).toBe("b");

    remoteSaves(1, { environments: [environment("e1", "Dev", "c")] });
    await scheduler.requestSync();
    const saved = rig.cloud.data<{ environments: Environment[]; collections: Collection[] }>(1);
    expect(saved.environments[0].variables[0].value).toBe("c");
    expect(saved.collections.map((c) => c.id)).toEqual(["c-local"]);
    expect(toasts()).toEqual([]);
    expect(record()).toEqual({ version: 4, dirty: false });
  });

  it("a store that differs from its base is merged, not replaced, even when its dirty mark was lost", async () => {
    // The edit reached the workspace file, but the app ended before local storage kept the mark.
    inStep(
      standInTeam,
      3,
      { collections: [collection("c-team")] },
      { collections: [collection("c-team"), collection("c-mine")] },
    );
    scheduler.stopChangeTimer();
    stored.setRecord(7, { version: 3, dirty: false });
    remoteSaves(7, { collections: [collection("c-team"), collection("c-other")] });
    await scheduler.requestSync();
    expect(rig.store.getState().collections.map((c) => c.id)).toEqual(["c-team", "c-mine", "c-other"]);
    expect(pushed(7).map((c) => c.id)).toEqual(["c-team", "c-mine", "c-other"]);
    expect(record(7)).toEqual({ version: 5, dirty: false });

    // In step again, a document the service changed is simply taken.
    remoteSaves(7, { collections: [collection("c-other")] });
    await scheduler.requestSync();
    expect(rig.store.getState().collections.map((c) => c.id)).toEqual(["c-other"]);
    expect(rig.cloud.count("PushWorkspace")).toBe(1);
  });

  it("a document that was not loaded is taken over, not pushed; edits made since are added, nothing removed", async () => {
    inStep(standInTeam, 3, { collections: [collection("c-team")] }, {});
    stored.setRecord(7, { version: 3, dirty: true });
    await scheduler.takeOverNext(7, false);
    expect(record(7)).toEqual({ version: 0, dirty: false });
    expect(rig.cloud.files.has("base-7")).toBe(false);

    await scheduler.requestSync();
    expect(rig.cloud.count("PushWorkspace")).toBe(0);
    expect(rig.store.getState().collections.map((c) => c.id)).toEqual(["c-team"]);

    await scheduler.takeOverNext(7, false);
    rig.store.setState({ collections: [collection("c-new")] });
    await scheduler.requestSync();
    expect(pushed(7).map((c) => c.id)).toEqual(["c-new", "c-team"]);
  });

  it("changes made before the workspace's id is known count for it once named", async () => {
    vi.useFakeTimers();
    stored.replace({ userId: 42, workspaces: { "1": { version: 1, dirty: false } } });
    rig.store.setState({ collections: [collection("c-offline")] });
    expect(record().dirty).toBe(false);
    rig.store.setState({ activeWorkspace: workspaceRecord(standInPersonal) });
    expect(record().dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(1500);
    expect(pushed().map((c) => c.id)).toEqual(["c-offline"]);
  });
});

describe("globals", () => {
  const global = (value: string): EnvironmentVariable => ({ id: "g", key: "token", value, secret: false });

  it("an edited global is pushed with a team workspace, and another device's comes back", async () => {
    inStep(standInTeam, 1);
    stored.setRecord(7, { version: 1, dirty: false });
    rig.store.setState({ globals: [global("mine")] });
    expect(record(7).dirty).toBe(true);
    await scheduler.requestSync();
    expect(rig.cloud.data<{ globals: EnvironmentVariable[] }>(7).globals).toEqual([global("mine")]);

    remoteSaves(7, { globals: [global("theirs")] });
    await scheduler.requestSync();
    expect(rig.store.getState().globals).toEqual([global("theirs")]);
  });
});

describe("failures", () => {
  it.each([
    { message: "workspace not found", workspace: standInTeam, status: "error", refused: 1, expired: 0 },
    { message: "workspace not found", workspace: standInPersonal, status: "error", refused: 0, expired: 0 },
    { message: UNREACHABLE, workspace: standInTeam, status: "offline", refused: 0, expired: 0 },
    { message: "session expired; sign in again", workspace: standInTeam, status: "syncing", refused: 0, expired: 1 },
  ])("$message in $workspace.name: $status", async ({ message, workspace, status, refused, expired }) => {
    inStep(workspace, 3);
    rig.cloud.dataFailure = message;
    await scheduler.requestSync();
    await Promise.resolve();
    expect(rig.store.getState().syncStatus).toBe(status);
    expect(onCycleRefused).toHaveBeenCalledTimes(refused);
    expect(onSessionExpired).toHaveBeenCalledTimes(expired);
  });
});
