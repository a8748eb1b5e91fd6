// Team sync figures: one full cycle (pull, merge, push) of a 10,000-request
// workspace in the engine, and the time for a change to reach a second client.
// Loaded by bench/sync.mjs through Vite's module runner (the engine is TypeScript).
//
// The cycle: another member has renamed 100 requests and pushed; this client
// has changed the URLs of 100 others (10 requests are changed on both sides, in
// different fields) and syncs: it pulls the 10,000 requests, merges against its
// base snapshot, applies the result to its store and pushes it back. Measured
// against the reference service on loopback, and against the in-memory stand-in
// (the engine's own share, without HTTP and the service's storage).

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { createInterface } from "node:readline";
import { HttpCloud, mailedCode } from "../frontend/e2e/soak/cloudHttp";
import { Device } from "../frontend/e2e/soak/device";
import { createPersistence } from "../frontend/src/persistence/controller";
import { makeRequestDraft } from "../frontend/src/request/model";
import { memoryStorage, type KeyValueStorage } from "../frontend/src/store/preferences";
import { createAppStore, type AppStore } from "../frontend/src/store/store";
import { persistenceFiles } from "../frontend/src/sync/bridgePorts";
import { createCloudEngine, type CloudEngine } from "../frontend/src/sync/engine";
import type { CloudBackend, WorkspaceFiles } from "../frontend/src/sync/ports";
import { StandInCloud } from "../frontend/src/sync/standIn";
import { workspaceRecord } from "../frontend/src/sync/state";
import { makeRequestNode, type Collection, type RequestNode, type TreeNode } from "../frontend/src/tree/tree";

const REQUESTS = 10_000;

/** 10 collections of 10 folders of 100 requests, each with a parameter and a header. */
function workspace(): Collection[] {
  const collections: Collection[] = [];
  let n = 0;
  for (let c = 0; c < 10; c++) {
    const folders: TreeNode[] = [];
    for (let f = 0; f < 10; f++) {
      const children: TreeNode[] = [];
      for (let r = 0; r < REQUESTS / 100; r++, n++) {
        const id = `req_${n}`;
        const draft = makeRequestDraft({
          url: `{{baseUrl}}/items/${n}`,
          params: [{ id: `${id}-p`, key: "page", value: "1", description: "", enabled: true }],
          headers: [{ id: `${id}-h`, key: "Accept", value: "application/json", description: "", enabled: true }],
        });
        children.push(makeRequestNode(id, `Request ${n}`, draft));
      }
      folders.push({ kind: "folder", id: `fld_${c}_${f}`, name: `Folder ${f}`, children });
    }
    collections.push({ id: `col_${c}`, name: `Collection ${c}`, children: folders });
  }
  return collections;
}

/** The requests whose number passes `pick`, changed; every other record stays the same object. */
function changed(collections: Collection[], pick: (n: number) => boolean, change: (node: RequestNode) => RequestNode) {
  return collections.map((collection) => ({
    ...collection,
    children: collection.children.map((folder) =>
      folder.kind !== "folder"
        ? folder
        : {
            ...folder,
            children: folder.children.map((node) => {
              if (node.kind !== "request") return node;
              return pick(Number(node.id.slice(4))) ? change(node) : node;
            }),
          },
    ),
  }));
}

interface Running {
  store: AppStore;
  engine: CloudEngine;
  stop(): void;
}

async function startDevice(
  backend: CloudBackend,
  files: (store: AppStore) => WorkspaceFiles,
  storage: KeyValueStorage = memoryStorage(),
): Promise<Running> {
  let engine: CloudEngine | undefined;
  const store = createAppStore({
    storage: memoryStorage(),
    cloud: (api) => (engine = createCloudEngine({ store: api, backend, files: files(api), storage, available: () => true })),
  });
  if (!engine) throw new Error("the store made no engine");
  const stop = engine.startCloud();
  return { store, engine, stop };
}

function stats(samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const mean = samples.reduce((sum, x) => sum + x, 0) / samples.length;
  return {
    runs: samples.length,
    meanMs: Math.round(mean),
    medianMs: Math.round(sorted[Math.floor(sorted.length / 2)]),
    minMs: Math.round(sorted[0]),
    maxMs: Math.round(sorted[sorted.length - 1]),
  };
}

async function waitFor(check: () => boolean, what: string, ms = 60_000): Promise<void> {
  const until = Date.now() + ms;
  while (!check()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

/** Timings of the HTTP calls of one client, by method: when each began and ended. */
class CallClock {
  spans: { method: string; start: number; end: number }[] = [];
  private open = new Map<number, { method: string; start: number }>();
  private next = 0;
  hooks = {
    beforeCall: async (method: string, path: string) => {
      if (!path.endsWith("/data")) return;
      this.open.set(this.next, { method, start: performance.now() });
    },
    onAnswer: (_method: string, path: string) => {
      if (!path.endsWith("/data")) return;
      const entry = this.open.get(this.next);
      this.open.delete(this.next++);
      if (entry) this.spans.push({ ...entry, end: performance.now() });
    },
  };
  take() {
    const spans = this.spans;
    this.spans = [];
    return spans;
  }
}

/** The cycle against the in-memory stand-in: the engine's own work. */
async function cycleWithStandIn(rounds: number) {
  const cloud = new StandInCloud();
  const base = workspace();
  const data = { schema: 1, collections: base, environments: [], history: [], apis: [] };
  cloud.docs.set(7, { version: 1, data: structuredClone(data) });
  const device = await startDevice(cloud, (store) =>
    persistenceFiles(createPersistence({ store, backend: () => cloud.App }), () => cloud.App),
  );
  await waitFor(() => device.store.getState().syncStatus === "synced", "sign-in");
  await device.engine.openWorkspace(7);
  const samples: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const doc = cloud.docs.get(7)!;
    const { collections } = doc.data as { collections: Collection[] };
    const theirs = changed(collections, (n) => n % 100 === 0, (node) => ({ ...node, name: `${node.name} r${round}` }));
    cloud.docs.set(7, { version: doc.version + 1, data: { ...(doc.data as object), collections: theirs } });
    const mine = changed(device.store.getState().collections, (n) => n % 1000 === 0 || n % 100 === 50, (node) => ({ ...node, url: `${node.url}?v=${round}` }));
    device.store.setState({ collections: mine });
    const start = performance.now();
    await device.engine.requestSync();
    samples.push(performance.now() - start);
    if (device.store.getState().syncStatus !== "synced") throw new Error(device.store.getState().syncError ?? "not synced");
  }
  device.stop();
  return stats(samples);
}

interface Service {
  url: string;
  dir: string;
  stop(): void;
}

async function startService(binary: string, dir: string): Promise<Service> {
  // Verification codes go to files in the mail folder: invitations reach verified addresses only.
  const child = spawn(binary, ["--port", "0", "--db", join(dir, "cloud.db")], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, VANTORY_MAIL_DIR: join(dir, "mail") },
  });
  const first = await createInterface({ input: child.stdout! })[Symbol.asyncIterator]().next();
  const url = String(first.value).match(/https?:\/\/\S+/)?.[0];
  if (!url) throw new Error(`the service did not start: ${String(first.value)}`);
  return { url, dir, stop: () => child.kill() };
}

interface Member {
  device: Running;
  cloud: HttpCloud;
  clock: CallClock;
}

async function member(service: Service, dir: string, email: string, teamId: () => number, invite?: HttpCloud): Promise<Member> {
  const disk = new Device(dir);
  const clock = new CallClock();
  const cloud = new HttpCloud(service.url, disk.keychain, clock.hooks);
  await cloud.RegisterWithPassword(email, "bench password 1", email);
  if (invite) {
    await cloud.VerifyEmail(await mailedCode(join(service.dir, "mail"), email));
    await invite.InviteMember(teamId(), email, "editor");
    const fresh = await cloud.GetAccount();
    const invitation = fresh.invitations?.find((i) => i.workspaceId === teamId());
    await cloud.AcceptInvitation(invitation!.id);
  }
  const device = await startDevice(cloud, (store) => {
    const persistence = createPersistence({ store, backend: () => disk.app });
    return persistenceFiles(persistence, () => disk.app);
  }, disk.storage);
  await waitFor(() => device.store.getState().syncStatus === "synced", `${email} signed in`);
  return { device, cloud, clock };
}

async function openTeam(m: Member, teamId: number) {
  await m.device.engine.refreshAccount();
  const team = m.device.store.getState().account?.workspaces?.find((w) => w.id === teamId);
  await m.device.engine.switchToWorkspace(workspaceRecord(team!));
  await m.device.engine.requestSync();
}

/** The cycle and the time to a second client, against the reference service. */
async function withService(binary: string, rounds: number) {
  const dir = mkdtempSync(join(tmpdir(), "vantory-sync-bench-"));
  const service = await startService(binary, dir);
  try {
    let teamId = 0;
    const a = await member(service, join(dir, "a"), "a@example.test", () => teamId);
    teamId = (await a.cloud.CreateWorkspace("Bench")).id;
    const b = await member(service, join(dir, "b"), "b@example.test", () => teamId, a.cloud);
    await openTeam(a, teamId);
    const seed = workspace();
    a.device.store.setState({ collections: seed });
    await a.device.engine.requestSync();
    await openTeam(b, teamId);
    if (b.device.store.getState().collections.length !== 10) throw new Error("the second client has not the workspace");

    // One full cycle on A after B pushed 100 renames.
    const cycles: number[] = [];
    const pulls: number[] = [];
    const pushes: number[] = [];
    for (let round = 0; round < rounds; round++) {
      b.device.store.setState({
        collections: changed(b.device.store.getState().collections, (n) => n % 100 === 0, (node) => ({ ...node, name: `${node.name} r${round}` })),
      });
      await b.device.engine.requestSync();
      a.device.store.setState({
        collections: changed(a.device.store.getState().collections, (n) => n % 1000 === 0 || n % 100 === 50, (node) => ({ ...node, url: `${node.url}?v=${round}` })),
      });
      a.clock.take();
      const start = performance.now();
      await a.device.engine.requestSync();
      cycles.push(performance.now() - start);
      const spans = a.clock.take();
      pulls.push(spans.filter((s) => s.method === "GET").reduce((sum, s) => sum + s.end - s.start, 0));
      pushes.push(spans.filter((s) => s.method === "PUT").reduce((sum, s) => sum + s.end - s.start, 0));
      if (a.device.store.getState().syncStatus !== "synced") throw new Error(a.device.store.getState().syncError ?? "not synced");
    }
    await b.device.engine.requestSync();

    // A change on A reaching B: A's quiet time and push, then B's pull and apply when it syncs.
    const reach = async (small: boolean) => {
      const toService: number[] = [];
      const toScreen: number[] = [];
      for (let round = 0; round < rounds; round++) {
        const url = `https://reach.test/${small ? "s" : "l"}/${round}`;
        const target = small ? "req_small" : "req_5000";
        const start = performance.now();
        const edit = (collections: Collection[]) => changed(collections, (n) => n === 5000, (node) => ({ ...node, url }));
        if (small) {
          a.device.store.setState({ collections: [{ id: "col_small", name: "Small", children: [makeRequestNode("req_small", "Small", makeRequestDraft({ url }))] }] });
        } else {
          a.device.store.setState({ collections: edit(a.device.store.getState().collections) });
        }
        // The change timer pushes after 1500 ms of quiet.
        await waitFor(() => a.device.engine.syncState()?.workspaces[String(teamId)]?.dirty === false, "the push");
        const pushed = performance.now();
        await b.device.engine.requestSync();
        const found = JSON.stringify(b.device.store.getState().collections).includes(url);
        if (!found) throw new Error(`${target} did not reach the second client`);
        toService.push(pushed - start);
        toScreen.push(performance.now() - pushed);
      }
      return { editToServiceMs: stats(toService), serviceToSecondClientMs: stats(toScreen) };
    };
    const large = await reach(false);
    const small = await reach(true);
    a.device.stop();
    b.device.stop();
    return {
      cycle: { ...stats(cycles), pullMs: stats(pulls).medianMs, pushMs: stats(pushes).medianMs },
      reachSmallWorkspace: small,
      reachLargeWorkspace: large,
    };
  } finally {
    service.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

export async function run(options: { server: string; rounds: number }) {
  return {
    requests: REQUESTS,
    cycleStandIn: await cycleWithStandIn(options.rounds),
    service: await withService(options.server, options.rounds),
  };
}
