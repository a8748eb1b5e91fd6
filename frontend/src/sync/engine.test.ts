import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryStorage, type AppStore } from "../store";
import { createAppStore } from "../store/store";
import type { Collection } from "../tree/tree";
import { createCloudEngine, type CloudEngine } from "./engine";
import { StandInCloud, gate, standInAccount, standInPersonal, standInTeam } from "./standIn";
import { CONFLICT_LIMIT_MESSAGE, SESSION_EXPIRED_NOTICE, parseSyncState } from "./state";

// The engine through the bridge adapters: the stand-in answers as the bound object.

const personal = standInPersonal;
const team = standInTeam;
const account = standInAccount;
const collection = (id: string, name = id): Collection => ({ id, name, children: [] });

let backend: StandInCloud;
let store: AppStore & { reset(): void };
let storage: ReturnType<typeof memoryStorage>;
let engine: CloudEngine;
let stop: () => void = () => {};

beforeEach(() => {
  backend = new StandInCloud();
  (globalThis as { vantory?: unknown }).vantory = { App: backend.App };
  storage = memoryStorage();
  store = createAppStore({
    storage: memoryStorage(),
    cloud: (api, persistence) => (engine = createCloudEngine({ store: api, persistence, storage })),
  });
});

afterEach(() => {
  stop();
  stop = () => {};
  store.reset();
  vi.useRealTimers();
  delete (globalThis as { vantory?: unknown }).vantory;
});

/** Starts the cloud as at start-up and waits for the first sign-in cycle. */
async function signedIn() {
  stop = engine.startCloud();
  await vi.waitFor(() => expect(store.getState().syncStatus).toBe("synced"));
}

const toasts = () => store.getState().toasts.map((toast) => toast.message);
const recordOf = (id: number) => engine.syncState()?.workspaces[String(id)];

describe("sync cycles", () => {
  it("takes over the cloud document on first opening a team workspace", async () => {
    await signedIn();
    await store.getState().openWorkspace(7);
    expect(store.getState().activeWorkspace).toMatchObject({ key: "team-7", id: 7, role: "editor" });
    expect(store.getState().collections.map((c) => c.id)).toEqual(["c-team"]);
    expect(recordOf(7)).toEqual({ version: 3, dirty: false });
    expect(JSON.parse(backend.files.get("base-7")!).collections[0].id).toBe("c-team");
  });

  it("merges the local personal data on the first sign-in of this device", async () => {
    store.setState({ collections: [collection("c-local")] });
    backend.docs.set(1, {
      version: 4,
      data: { schema: 1, collections: [collection("c-cloud")], environments: [], history: [], apis: [] },
    });
    await signedIn();
    expect(store.getState().collections.map((c) => c.id)).toEqual(["c-local", "c-cloud"]);
    expect(backend.docs.get(1)!.version).toBe(5);
    expect(recordOf(1)).toEqual({ version: 5, dirty: false });
  });

  it.each([
    { conflicts: 3, status: "synced", error: null, dirty: false },
    { conflicts: 4, status: "error", error: CONFLICT_LIMIT_MESSAGE, dirty: true },
  ])("$conflicts conflicting pushes in a row end $status", async ({ conflicts, status, error, dirty }) => {
    await signedIn();
    backend.conflictsAhead = conflicts;
    store.setState({ collections: [collection("c-new")] });
    await store.getState().requestSync();
    expect(store.getState().syncStatus).toBe(status);
    expect(store.getState().syncError).toBe(error);
    expect(recordOf(1)?.dirty).toBe(dirty);
    expect(store.getState().collections.map((c) => c.id)).toEqual(["c-new"]);
  });

  it("a failure's words decide: offline keeps the changes, an expired session ends it", async () => {
    await signedIn();
    store.setState({ collections: [collection("c-new")] });
    backend.failure = "Vantory server is not reachable at http://127.0.0.1:9";
    await store.getState().requestSync();
    expect(store.getState()).toMatchObject({ syncStatus: "offline", syncError: backend.failure });
    expect(recordOf(1)?.dirty).toBe(true);

    backend.failure = "bad gateway";
    await store.getState().requestSync();
    expect(store.getState()).toMatchObject({ syncStatus: "error", syncError: "bad gateway" });

    backend.failure = "session expired; sign in again";
    await store.getState().requestSync();
    expect(backend.count("SignOut")).toBe(1);
    expect(store.getState()).toMatchObject({ syncStatus: "off", syncError: null, lastSyncedAt: null });
    expect(store.getState().account?.signedIn).toBe(false);
    expect(toasts()).toContain(SESSION_EXPIRED_NOTICE);
    expect(storage.getItem("vantory-sync")).toBeNull();
    expect(store.getState().collections.map((c) => c.id)).toEqual(["c-new"]);
  });

  it("an expired session met in a team workspace ends it and goes back to the personal one", async () => {
    await signedIn();
    await store.getState().openWorkspace(7);
    expect(store.getState().activeWorkspace.id).toBe(7);
    backend.failure = "session expired; sign in again";
    // Ending the session switches workspaces, which waits for the cycle that found the expiry.
    await store.getState().requestSync();
    expect(store.getState().activeWorkspace.personal).toBe(true);
    expect(store.getState().account?.signedIn).toBe(false);
    expect(toasts()).toContain(SESSION_EXPIRED_NOTICE);
  });

  it("a viewer's local edits are never pushed", async () => {
    backend.account = account([personal, { ...team, role: "viewer" }]);
    await signedIn();
    await store.getState().openWorkspace(7);
    store.setState({ collections: [collection("c-mine")] });
    expect(recordOf(7)?.dirty).toBe(false);
    await store.getState().requestSync();
    expect(backend.count("PushWorkspace")).toBe(0);
  });
});

describe("sync activity", () => {
  const named = (name: string): Collection => ({ id: "c-shared", name, children: [] });

  it("a conflict's overwritten value can be restored, and the next cycle sends it", async () => {
    backend.docs.set(7, {
      version: 3,
      data: { schema: 1, collections: [named("Shared")], environments: [], history: [], apis: [] },
    });
    await signedIn();
    await store.getState().openWorkspace(7);
    backend.conflictsAhead = 1;
    backend.otherDevice = (data) => ({ ...(data as object), collections: [named("Theirs")] });
    store.setState({ collections: [named("Mine")] });
    await store.getState().requestSync();
    expect(toasts()).toContain('"Mine" was changed here and on the server; your version was kept (see Sync activity)');
    expect(backend.data(7).collections[0].name).toBe("Mine");

    const [entry] = engine.activity.entries(7);
    expect(entry).toMatchObject({ kind: "collection", field: "name", theirs: "Theirs", ours: "Mine" });
    store.getState().restoreTheirs(entry.entryId);
    expect(store.getState().collections[0].name).toBe("Theirs");
    expect(engine.activity.entries(7)).toEqual([]);
    await store.getState().requestSync();
    expect(backend.data(7).collections[0].name).toBe("Theirs");
  });
});

describe("requestSync", () => {
  it("coalesces any number of requests during a cycle into one more cycle", async () => {
    await signedIn();
    const pulls = backend.count("PullWorkspace");
    backend.pullGate = gate();
    const first = store.getState().requestSync();
    const during = [1, 2, 3, 4, 5].map(() => store.getState().requestSync());
    backend.pullGate.open();
    await Promise.all([first, ...during]);
    expect(backend.count("PullWorkspace") - pulls).toBe(2);
  });

  it("ten changes within the quiet time cause one cycle", async () => {
    await signedIn();
    vi.useFakeTimers();
    const pulls = backend.count("PullWorkspace");
    for (let i = 0; i < 10; i++) {
      store.setState({ collections: [collection(`c-${i}`)] });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(backend.count("PullWorkspace")).toBe(pulls);
    await vi.advanceTimersByTimeAsync(1500);
    expect(backend.count("PullWorkspace")).toBe(pulls + 1);
    expect(backend.count("PushWorkspace")).toBeGreaterThan(0);
    expect(recordOf(1)?.dirty).toBe(false);
  });

  it("ignores tabs and drafts", async () => {
    await signedIn();
    store.getState().newTab();
    store.getState().setActiveEnvironment(null);
    expect(recordOf(1)?.dirty).toBe(false);
  });
});

describe("account", () => {
  it("switches to the personal workspace when access to the active one is lost", async () => {
    await signedIn();
    await store.getState().openWorkspace(7);
    backend.account = account([personal]);
    await store.getState().refreshAccount();
    expect(store.getState().activeWorkspace).toMatchObject({ key: "local", id: 1 });
    expect(backend.files.has("team-7")).toBe(false);
    expect(backend.files.has("base-7")).toBe(false);
    expect(recordOf(7)).toBeUndefined();
    expect(toasts()).toContain('You no longer have access to "Backend Team"');
  });

  it("shows the cached account when the service is down and retries in a minute", async () => {
    storage.setItem("vantory-account", JSON.stringify(account()));
    backend.failure = "Vantory server is not reachable at http://127.0.0.1:9";
    vi.useFakeTimers();
    stop = engine.startCloud();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().account?.user?.email).toBe("ada@example.com");
    expect(store.getState()).toMatchObject({ syncStatus: "offline", syncError: backend.failure });
    backend.failure = null;
    await vi.advanceTimersByTimeAsync(60000);
    expect(backend.count("GetAccount")).toBe(2);
    expect(store.getState().syncStatus).toBe("synced");
  });

  it("announces new invitations once, remembering the last 200", async () => {
    const invitations = Array.from({ length: 250 }, (_, i) => ({
      id: i + 1,
      workspaceId: 100 + i,
      workspaceName: `W${i}`,
      email: "ada@example.com",
      role: "editor" as const,
      invitedBy: "",
      createdAt: "",
    }));
    backend.account = account([personal], invitations);
    await signedIn();
    expect(store.getState().invitationsOpen).toBe(true);
    const seen = JSON.parse(storage.getItem("vantory-seen-invitations")!) as number[];
    expect(seen).toHaveLength(200);
    expect(seen[0]).toBe(51);
    store.getState().setInvitationsOpen(false);
    await store.getState().refreshAccount();
    expect(store.getState().invitationsOpen).toBe(false);
  });

  it("reads the older single-workspace form of the stored state", async () => {
    storage.setItem("vantory-sync", JSON.stringify({ userId: 42, workspaceId: 1, version: 1 }));
    await signedIn();
    expect(parseSyncState(storage.getItem("vantory-sync"))?.workspaces["1"]).toEqual({ version: 1, dirty: false });
    expect(backend.count("PushWorkspace")).toBe(0);
  });
});

describe("workspaces and the session", () => {
  it("keeps each workspace's tabs across switches", async () => {
    await signedIn();
    store.getState().newTab();
    const personalTabs = store.getState().tabs;
    const personalActive = store.getState().activeTabId;

    await store.getState().openWorkspace(7);
    const teamTabs = store.getState().tabs;
    expect(teamTabs).toHaveLength(1);
    expect(teamTabs[0].name).toBe("Untitled Request");
    store.getState().newTab();
    const teamAfter = store.getState().tabs;

    await store.getState().openWorkspace(1);
    expect(store.getState().tabs).toBe(personalTabs);
    expect(store.getState().activeTabId).toBe(personalActive);
    expect(storage.getItem("vantory-active-workspace")).toBeNull();

    await store.getState().openWorkspace(7);
    expect(store.getState().tabs).toBe(teamAfter);
    expect(storage.getItem("vantory-active-workspace")).toBe("7");
  });

  it("pushes pending changes before leaving a workspace", async () => {
    await signedIn();
    await store.getState().openWorkspace(7);
    store.setState({ collections: [collection("c-team"), collection("c-added")] });
    await store.getState().openWorkspace(1);
    const pushed = backend.docs.get(7)!.data as { collections: Collection[]; history: unknown[] };
    expect(pushed.collections.map((c) => c.id)).toEqual(["c-team", "c-added"]);
    expect(pushed.history).toEqual([]);
  });

  it("reopens the remembered team workspace when a session starts", async () => {
    storage.setItem("vantory-active-workspace", "7");
    await signedIn();
    await vi.waitFor(() => expect(store.getState().activeWorkspace.key).toBe("team-7"));
  });

  it("signing out in a team workspace goes back to the personal one and keeps the files", async () => {
    await signedIn();
    await store.getState().openWorkspace(7);
    await store.getState().signOut();
    expect(store.getState().activeWorkspace).toEqual({
      key: "local",
      id: null,
      name: "Personal",
      role: null,
      personal: true,
    });
    for (const key of ["vantory-sync", "vantory-account", "vantory-active-workspace"]) {
      expect(storage.getItem(key)).toBeNull();
    }
    expect(backend.files.has("team-7")).toBe(true);
    expect(backend.files.has("base-7")).toBe(true);
    expect(toasts()).toEqual(expect.arrayContaining(["Signed out. Your personal data stays on this device."]));
    expect(store.getState().account).toMatchObject({ signedIn: false, configured: true, user: null });
  });

  it("without the desktop backend the account is signed out and not configured", () => {
    delete (globalThis as { vantory?: unknown }).vantory;
    stop = engine.startCloud();
    expect(store.getState().account).toMatchObject({ signedIn: false, configured: false });
  });
});

describe("signing in and out", () => {
  beforeEach(async () => {
    const signedInAccount = backend.account;
    backend.account = { ...signedInAccount, signedIn: false, user: null, workspaces: null, invitations: null };
    stop = engine.startCloud();
    await vi.waitFor(() => expect(store.getState().account?.signedIn).toBe(false));
    backend.account = signedInAccount;
  });

  it("a password sign-in greets the user and starts syncing", async () => {
    expect(await store.getState().passwordSignIn("ada@example.com", "secret123")).toBeNull();
    expect(toasts()).toContain("Signed in as ada@example.com");
    expect(store.getState()).toMatchObject({ syncStatus: "synced", activeWorkspace: { key: "local", id: 1 } });
  });

  it("a failed sign-in gives back the service's words and changes nothing", async () => {
    backend.signInFailure = "invalid email or password";
    expect(await store.getState().passwordSignIn("ada@example.com", "secret123")).toBe("invalid email or password");
    expect(store.getState().syncStatus).toBe("off");
  });

  it.each([
    { failure: "sign-in was cancelled", toast: "Sign-in cancelled", tone: "info" },
    { failure: "sign-in timed out; try again", toast: "Sign-in failed: sign-in timed out; try again", tone: "error" },
  ])("a Google sign-in ending with $failure tells $toast", async ({ failure, toast, tone }) => {
    backend.signInFailure = failure;
    const running = store.getState().googleSignIn();
    expect(store.getState().signingIn).toBe(true);
    await running;
    expect(store.getState().signingIn).toBe(false);
    expect(store.getState().toasts.map(({ message, tone }) => ({ message, tone }))).toEqual([{ message: toast, tone }]);
  });

  it("signing out with the service unreachable still signs out on this device", async () => {
    await store.getState().passwordSignIn("ada@example.com", "secret123");
    backend.signOutFailure = "Vantory server is not reachable at http://127.0.0.1:9";
    await store.getState().signOut();
    expect(toasts()).toEqual(
      expect.arrayContaining([
        `Could not reach the server; signed out on this device (${backend.signOutFailure})`,
        "Signed out. Your personal data stays on this device.",
      ]),
    );
    expect(store.getState().syncStatus).toBe("off");
  });
});
