// A randomized soak of team sync: 3–5 clients, each the real sync engine with
// its own store, files, local storage and keychain on disk, share one team
// workspace on the real reference service over loopback. They edit requests,
// folders and environments at random, go offline, restart from their saved
// files, switch workspaces, and every call of theirs is delayed at random.
// At the end all are brought online and synced: they must hold the service's
// document, and every edit in the operation log must be in it or have been
// replaced by an edit of the same field that did not know of it, or its item
// deleted by a client that knew of it.
//
//   scripts/test-soak               about a minute (part of make test)
//   VANTORY_SOAK_SECONDS=600 …      longer (make soak); VANTORY_SOAK_SEED repeats a run's choices

import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, expect, test } from "vitest";
import { createPersistence, type PersistenceController } from "../../src/persistence/controller";
import { makeRequestDraft } from "../../src/request/model";
import { memoryStorage } from "../../src/store/preferences";
import { createAppStore, type AppStore } from "../../src/store/store";
import type { Environment, EnvironmentVariable } from "../../src/store/types";
import { persistenceFiles } from "../../src/sync/bridgePorts";
import { createCloudEngine, type CloudEngine } from "../../src/sync/engine";
import { canonicalJson } from "../../src/sync/merge";
import { workspaceRecord } from "../../src/sync/state";
import {
  insertChild,
  makeRequestNode,
  removeNode,
  updateNode,
  type Collection,
  type FolderNode,
  type RequestNode,
  type TreeNode,
} from "../../src/tree/tree";
import { HttpCloud, mailedCode } from "./cloudHttp";
import { Device } from "./device";

const SERVER = resolve(process.env.VANTORY_CLOUD_SERVER ?? "../build/server/vantory-cloud-server");
// Set: two service instances on one PostgreSQL behind nginx (server/testing/cluster.sh) instead of one on SQLite.
const CLUSTER = Boolean(process.env.VANTORY_SOAK_CLUSTER);
const CLUSTER_SCRIPT = resolve("../server/testing/cluster.sh");
const SECONDS = Number(process.env.VANTORY_SOAK_SECONDS ?? 40);
const SEED = Number(process.env.VANTORY_SOAK_SEED ?? Math.floor(Math.random() * 2 ** 31));
const MAX_DELAY_MS = 120;

// ---------------------------------------------------------------------------
// Random choices, repeatable from the seed (timings are the event loop's).

function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(SEED);
const between = (low: number, high: number) => low + Math.floor(random() * (high - low + 1));
const pick = <T>(list: readonly T[]): T | undefined =>
  list.length === 0 ? undefined : list[between(0, list.length - 1)];
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

// ---------------------------------------------------------------------------
// The operation log.

type ItemKind = "collection" | "folder" | "request" | "environment" | "variable";

interface Op {
  client: number;
  seq: number;
  kind: "set" | "delete";
  item: ItemKind;
  id: string;
  /** Ids of the containers the item lives in, outermost first (an environment for a variable). */
  ancestors: string[];
  field?: string;
  value?: string;
  /** The service version this client had taken in when it made the edit. */
  basis: number;
  /** The first service version holding the edit, once a push of it was accepted. */
  pushed?: number;
}

const ops: Op[] = [];

// What each client did and heard, in order, for telling the story of a failed run.
const trace: string[] = [];
const traceStart = Date.now();
const note = (client: number, what: string) =>
  trace.push(`${String(Date.now() - traceStart).padStart(6)} ms  client ${client}  ${what}`);

/** Every accepted push of the team document: who, on which base, the version made, the document. */
interface Push {
  client: number;
  base: number;
  version: number;
  doc: Lists;
}
const pushes: Push[] = [];
/** Whether `a` was known to whoever made `b`. */
const knownTo = (a: Op, b: Op) =>
  a.client === b.client ? a.seq < b.seq : a.pushed !== undefined && a.pushed <= b.basis;

interface Stats {
  restarts: number;
  offline: number;
  switches: number;
  syncs: number;
}
const stats: Stats = { restarts: 0, offline: 0, switches: 0, syncs: 0 };

// ---------------------------------------------------------------------------
// The service.

interface Service {
  url: string;
  stop(): void;
}

async function startService(dir: string): Promise<Service> {
  if (CLUSTER) {
    const clusterDir = join(dir, "cluster");
    const env = { ...process.env, VANTORY_CLOUD_SERVER: SERVER, VANTORY_MAIL_DIR: join(dir, "mail") };
    const printed = execFileSync("bash", [CLUSTER_SCRIPT, "start", clusterDir], { env, encoding: "utf8" });
    const url = printed
      .trim()
      .split("\n")
      .pop()
      ?.match(/https?:\/\/\S+/)?.[0];
    if (!url) throw new Error(`the cluster did not start: ${printed}`);
    return { url, stop: () => execFileSync("bash", [CLUSTER_SCRIPT, "stop", clusterDir], { env, stdio: "ignore" }) };
  }
  const child = spawn(SERVER, ["--port", "0", "--db", join(dir, "cloud.db")], { stdio: ["ignore", "pipe", "inherit"] });
  const first = await createInterface({ input: child.stdout! })[Symbol.asyncIterator]().next();
  const url = String(first.value).match(/https?:\/\/\S+/)?.[0];
  if (!url) throw new Error(`the service did not start: ${String(first.value)}`);
  return { url, stop: () => child.kill() };
}

// ---------------------------------------------------------------------------
// A client: one device and, while it runs, one instance of the app's store,
// persistence and sync engine.

interface Instance {
  /** Set for good when the instance quits: a quit app makes no more calls, whatever its promises still hold. */
  life: { closed: boolean };
  device: Device;
  cloud: HttpCloud;
  store: AppStore;
  persistence: PersistenceController;
  engine: CloudEngine;
  focus: EventTarget;
  stops: (() => void)[];
}

class Client {
  offline = false;
  running?: Instance;
  /** The team version this client has taken in. */
  known = 0;
  private seq = 0;
  private calls = 0;
  private unpushed: Op[] = [];
  private sending: Op[] | null = null;
  private sendingDoc: { baseVersion: number; data: Lists } | null = null;

  constructor(
    readonly index: number,
    readonly dir: string,
    readonly apiUrl: string,
    readonly email: string,
    private readonly teamId: () => number,
  ) {}

  get instance(): Instance {
    if (!this.running) throw new Error(`client ${this.index} is not running`);
    return this.running;
  }

  private unreachable(): Error {
    return new Error(`Vantory server is not reachable at ${this.apiUrl}`);
  }

  /** A cloud client on this device's keychain, with random delays, going offline and version tracking. */
  cloudFor(device: Device, life = { closed: false }): HttpCloud {
    const dataPath = () => `/v1/workspaces/${this.teamId()}/data`;
    return new HttpCloud(this.apiUrl, device.keychain, {
      beforeCall: async (method, path, body) => {
        // What the engine pushes now holds every edit logged so far.
        if (method === "PUT" && path === dataPath()) {
          this.sending = [...this.unpushed];
          this.sendingDoc = JSON.parse(String(body)) as { baseVersion: number; data: Lists };
        }
        const offline = this.offline || life.closed;
        if (path === dataPath())
          note(
            this.index,
            `${method} data${this.sendingDoc && method === "PUT" ? ` on v${this.sendingDoc.baseVersion}` : ""}` +
              `${offline ? " (offline)" : ""}` +
              `${method === "PUT" ? ` with ${this.sending?.map((op) => `#${op.seq}`).join(" ") ?? ""}` : ""}`,
          );
        if (offline) throw this.unreachable();
        this.calls += 1;
        await sleep(between(0, MAX_DELAY_MS));
      },
      afterCall: () => {
        this.calls -= 1;
      },
      onAnswer: (method, path, status, body) => {
        if (path !== dataPath()) return;
        const version = (body as { version?: unknown } | undefined)?.version;
        note(this.index, `${method} data answered ${status}${typeof version === "number" ? ` v${version}` : ""}`);
        if (typeof version !== "number") return;
        if (method === "PUT" && status === 200) {
          if (this.sendingDoc)
            pushes.push({ client: this.index, base: this.sendingDoc.baseVersion, version, doc: this.sendingDoc.data });
          for (const op of this.sending ?? []) op.pushed ??= version;
          this.unpushed = this.unpushed.filter((op) => op.pushed === undefined);
        }
        if (status === 200 || status === 409) this.known = Math.max(this.known, version);
      },
    });
  }

  async start(): Promise<void> {
    const device = new Device(this.dir);
    const life = { closed: false };
    const cloud = this.cloudFor(device, life);
    const focus = new EventTarget();
    // The store's own persistence and engine, as in the app: its cloud actions run on this engine.
    let made: { persistence: PersistenceController; engine: CloudEngine } | undefined;
    const store = createAppStore({
      storage: memoryStorage(),
      persistence: (api) => createPersistence({ store: api, backend: () => device.app }),
      cloud: (api, persistence) => {
        const engine = createCloudEngine({
          store: api,
          backend: cloud,
          files: persistenceFiles(persistence),
          storage: device.storage,
          focusTarget: focus as unknown as Window,
          available: () => true,
        });
        made = { persistence, engine };
        return engine;
      },
    });
    if (!made) throw new Error("the store made no engine");
    const { persistence, engine } = made;
    const stops = [await persistence.startPersistence()];
    stops.push(engine.startCloud());
    this.running = { life, device, cloud, store, persistence, engine, focus, stops };
  }

  /** Quits as the app does: calls on their way finish, the document is saved, nothing more is written. */
  async stop(): Promise<void> {
    const instance = this.instance;
    instance.life.closed = true;
    while (this.calls > 0) await sleep(10);
    await sleep(20);
    await instance.persistence.flushWorkspace();
    instance.device.shutDown();
    for (const stop of instance.stops) stop();
    this.running = undefined;
  }

  async restart(): Promise<void> {
    note(this.index, "restarts");
    await this.stop();
    stats.restarts += 1;
    await this.start();
  }

  inTeam(): boolean {
    return this.running?.store.getState().activeWorkspace.id === this.teamId();
  }

  /** Logs an edit made in this client's store. */
  log(fields: Omit<Op, "client" | "seq" | "basis">): void {
    const op: Op = { ...fields, client: this.index, seq: ++this.seq, basis: this.known };
    note(
      this.index,
      `#${op.seq} ${op.kind} ${op.item} ${op.id}${op.field ? `.${op.field} = ${op.value}` : ""} on v${op.basis}`,
    );
    ops.push(op);
    this.unpushed.push(op);
  }
}

// ---------------------------------------------------------------------------
// Edits: each changes the client's store as a user's edit would and logs it.

let counter = 0;
const unique = (client: Client, what: string) => `${what}-${client.index}-${++counter}`;

interface Found<T> {
  node: T;
  ancestors: string[];
}

function requestsAndFolders(collections: Collection[]) {
  const requests: Found<RequestNode>[] = [];
  const folders: Found<FolderNode>[] = [];
  const walk = (nodes: TreeNode[], ancestors: string[]) => {
    for (const node of nodes) {
      if (node.kind === "request") requests.push({ node, ancestors });
      else {
        folders.push({ node, ancestors });
        walk(node.children, [...ancestors, node.id]);
      }
    }
  };
  for (const collection of collections) walk(collection.children, [collection.id]);
  return { requests, folders };
}

const REQUEST_FIELDS = ["url", "name", "tests"] as const;

function edit(client: Client): boolean {
  const { store } = client.instance;
  const state = store.getState();
  const { collections, environments } = state;
  const { requests, folders } = requestsAndFolders(collections);
  const containers = [
    ...collections.map((c) => ({ id: c.id, ancestors: [c.id] })),
    ...folders.map((f) => ({ id: f.node.id, ancestors: [...f.ancestors, f.node.id] })),
  ];
  const variables = environments.flatMap((env) => env.variables.map((variable) => ({ env, variable })));
  const setCollections = (next: Collection[]) => store.setState({ collections: next });
  const setEnvironments = (next: Environment[]) => store.setState({ environments: next });
  const roll = random();

  if (roll < 0.3) {
    const target = pick(requests);
    if (!target) return false;
    const field = pick(REQUEST_FIELDS)!;
    const value = unique(client, field);
    setCollections(updateNode(collections, target.node.id, (node) => ({ ...node, [field]: value })));
    client.log({ kind: "set", item: "request", id: target.node.id, ancestors: target.ancestors, field, value });
  } else if (roll < 0.4) {
    const parent = pick(containers);
    if (!parent) return false;
    const id = unique(client, "req");
    const fields = { url: unique(client, "url"), name: unique(client, "name"), tests: unique(client, "tests") };
    const node = { ...makeRequestNode(id, fields.name, makeRequestDraft({ url: fields.url })), tests: fields.tests };
    setCollections(insertChild(collections, parent.id, node));
    for (const field of REQUEST_FIELDS) {
      client.log({ kind: "set", item: "request", id, ancestors: parent.ancestors, field, value: fields[field] });
    }
  } else if (roll < 0.45) {
    const target = pick(requests);
    if (!target) return false;
    setCollections(removeNode(collections, target.node.id));
    client.log({ kind: "delete", item: "request", id: target.node.id, ancestors: target.ancestors });
  } else if (roll < 0.5) {
    const target = pick(folders);
    if (!target) return false;
    const value = unique(client, "folder");
    setCollections(updateNode(collections, target.node.id, (node) => ({ ...node, name: value })));
    client.log({ kind: "set", item: "folder", id: target.node.id, ancestors: target.ancestors, field: "name", value });
  } else if (roll < 0.54) {
    const parent = pick(containers);
    if (!parent) return false;
    const id = unique(client, "fld");
    const name = unique(client, "folder");
    setCollections(insertChild(collections, parent.id, { kind: "folder", id, name, children: [] }));
    client.log({ kind: "set", item: "folder", id, ancestors: parent.ancestors, field: "name", value: name });
  } else if (roll < 0.56) {
    const target = pick(folders);
    if (!target) return false;
    setCollections(removeNode(collections, target.node.id));
    client.log({ kind: "delete", item: "folder", id: target.node.id, ancestors: target.ancestors });
  } else if (roll < 0.59) {
    const target = pick(collections);
    if (!target) return false;
    const value = unique(client, "collection");
    setCollections(collections.map((c) => (c.id === target.id ? { ...c, name: value } : c)));
    client.log({ kind: "set", item: "collection", id: target.id, ancestors: [], field: "name", value });
  } else if (roll < 0.75) {
    const target = pick(variables);
    if (!target) return false;
    const value = unique(client, "value");
    const replaced = target.env.variables.map((v) => (v.id === target.variable.id ? { ...v, value } : v));
    setEnvironments(environments.map((env) => (env.id === target.env.id ? { ...env, variables: replaced } : env)));
    client.log({
      kind: "set",
      item: "variable",
      id: target.variable.id,
      ancestors: [target.env.id],
      field: "value",
      value,
    });
  } else if (roll < 0.81) {
    const env = pick(environments);
    if (!env) return false;
    const variable: EnvironmentVariable = {
      id: unique(client, "var"),
      key: unique(client, "key"),
      value: unique(client, "value"),
      secret: false,
    };
    setEnvironments(environments.map((e) => (e.id === env.id ? { ...e, variables: [...e.variables, variable] } : e)));
    client.log({
      kind: "set",
      item: "variable",
      id: variable.id,
      ancestors: [env.id],
      field: "value",
      value: variable.value,
    });
  } else if (roll < 0.85) {
    const target = pick(variables);
    if (!target) return false;
    const kept = target.env.variables.filter((v) => v.id !== target.variable.id);
    setEnvironments(environments.map((env) => (env.id === target.env.id ? { ...env, variables: kept } : env)));
    client.log({ kind: "delete", item: "variable", id: target.variable.id, ancestors: [target.env.id] });
  } else if (roll < 0.92) {
    const env = pick(environments);
    if (!env) return false;
    const value = unique(client, "env");
    setEnvironments(environments.map((e) => (e.id === env.id ? { ...e, name: value } : e)));
    client.log({ kind: "set", item: "environment", id: env.id, ancestors: [], field: "name", value });
  } else if (roll < 0.97) {
    const env: Environment = { id: unique(client, "env"), name: unique(client, "env"), variables: [] };
    setEnvironments([...environments, env]);
    client.log({ kind: "set", item: "environment", id: env.id, ancestors: [], field: "name", value: env.name });
  } else {
    const env = pick(environments);
    if (!env || environments.length < 2) return false;
    setEnvironments(environments.filter((e) => e.id !== env.id));
    client.log({ kind: "delete", item: "environment", id: env.id, ancestors: [] });
  }
  return true;
}

/** The starting document: two collections of two folders of three requests, two environments. */
function seedDocument(): { collections: Collection[]; environments: Environment[] } {
  const collections: Collection[] = [1, 2].map((c) => ({
    id: `col-${c}`,
    name: `Collection ${c}`,
    children: [1, 2].map((f): FolderNode => ({
      kind: "folder",
      id: `fld-${c}-${f}`,
      name: `Folder ${c}.${f}`,
      children: [1, 2, 3].map((r) => ({
        ...makeRequestNode(
          `req-${c}-${f}-${r}`,
          `Request ${c}.${f}.${r}`,
          makeRequestDraft({ url: `https://api.test/${c}/${f}/${r}` }),
        ),
        tests: "",
      })),
    })),
  }));
  const environments: Environment[] = [1, 2].map((e) => ({
    id: `env-${e}`,
    name: `Environment ${e}`,
    variables: [1, 2, 3].map((v) => ({ id: `var-${e}-${v}`, key: `key${v}`, value: `value ${e}.${v}`, secret: false })),
  }));
  return { collections, environments };
}

/** The seed's values in the log, as edits everyone knew of. */
function logSeed(version: number): void {
  const seeded = (item: ItemKind, id: string, ancestors: string[], field: string, value: string) =>
    ops.push({ client: -1, seq: 0, kind: "set", item, id, ancestors, field, value, basis: 0, pushed: version });
  const { collections, environments } = seedDocument();
  const { requests, folders } = requestsAndFolders(collections);
  for (const { node, ancestors } of requests) {
    for (const field of REQUEST_FIELDS) seeded("request", node.id, ancestors, field, node[field]);
  }
  for (const { node, ancestors } of folders) seeded("folder", node.id, ancestors, "name", node.name);
  for (const collection of collections) seeded("collection", collection.id, [], "name", collection.name);
  for (const env of environments) {
    seeded("environment", env.id, [], "name", env.name);
    for (const variable of env.variables) seeded("variable", variable.id, [env.id], "value", variable.value);
  }
}

// ---------------------------------------------------------------------------
// Checking the end state against the log.

interface Lists {
  collections: Collection[];
  environments: Environment[];
}

function findItem(doc: Lists, op: Op): Record<string, unknown> | undefined {
  switch (op.item) {
    case "collection":
      return doc.collections.find((c) => c.id === op.id) as Record<string, unknown> | undefined;
    case "environment":
      return doc.environments.find((e) => e.id === op.id) as Record<string, unknown> | undefined;
    case "variable":
      return doc.environments.find((e) => e.id === op.ancestors[0])?.variables.find((v) => v.id === op.id) as
        Record<string, unknown> | undefined;
    default: {
      const { requests, folders } = requestsAndFolders(doc.collections);
      const found = [...requests, ...folders].find((f) => f.node.id === op.id);
      return found?.node as Record<string, unknown> | undefined;
    }
  }
}

/** The value of the op's field in each accepted push, for telling what went wrong. */
function history(op: Op): string {
  const steps: string[] = [];
  let last: string | undefined;
  for (const push of pushes) {
    const value = String(findItem(push.doc, op)?.[op.field!] ?? "(none)");
    if (value !== last) steps.push(`v${push.version} by client ${push.client} on v${push.base}: ${value}`);
    last = value;
  }
  return steps.join(", ");
}

/** The edits of the log that the final document lost, each with the reason. */
function lostEdits(doc: Lists): string[] {
  const lost: string[] = [];
  for (const op of ops) {
    if (op.kind !== "set") continue;
    const item = findItem(doc, op);
    const label = `client ${op.client} #${op.seq} ${op.item} ${op.id}.${op.field} = ${op.value} (basis ${op.basis}, pushed ${op.pushed})`;
    // A deletion that knew of the edit replaced it, even where a change made
    // elsewhere without knowing of the deletion brought the item back.
    const deletes = ops.filter((o) => o.kind === "delete" && (o.id === op.id || op.ancestors.includes(o.id)));
    if (deletes.some((d) => knownTo(op, d))) continue;
    if (item) {
      const now = item[op.field!];
      if (now === op.value) continue;
      const replacing = ops.filter(
        (o) => o !== op && o.kind === "set" && o.id === op.id && o.field === op.field && o.value === now,
      );
      if (replacing.some((o) => !knownTo(o, op))) continue;
      lost.push(
        `${label}: holds ${String(now)}, ${replacing.length > 0 ? "an edit it had replaced" : "from no edit"}; ${history(op)}`,
      );
    } else {
      lost.push(
        `${label}: the item is gone, ${deletes.length > 0 ? "deleted only by edits that did not know of it" : "never deleted"}`,
      );
    }
  }
  return lost;
}

const listsOf = (state: Lists): Lists => ({ collections: state.collections, environments: state.environments });

// ---------------------------------------------------------------------------

const workDir = mkdtempSync(join(tmpdir(), "vantory-soak-"));
let service: Service | undefined;
const clients: Client[] = [];

afterAll(async () => {
  for (const client of clients) if (client.running) await client.stop();
  service?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

test.skipIf(!existsSync(SERVER))(
  "clients that edit, go offline and restart at random end with one document and no lost edit",
  async () => {
    const started = Date.now();
    service = await startService(workDir);
    const count = between(3, 5);
    let teamId = 0;
    for (let i = 0; i < count; i++) {
      clients.push(new Client(i, join(workDir, `client-${i}`), service.url, `soak${i}@example.test`, () => teamId));
    }

    // Accounts, the team workspace and its members, through the cloud calls.
    const password = "soak password 1";
    const [owner, ...members] = clients;
    const ownerCloud = owner.cloudFor(new Device(owner.dir));
    await ownerCloud.RegisterWithPassword(owner.email, password, "Owner");
    teamId = (await ownerCloud.CreateWorkspace("Soak Team")).id;
    for (const member of members) {
      const cloud = member.cloudFor(new Device(member.dir));
      await ownerCloud.InviteMember(teamId, member.email, "editor");
      await cloud.RegisterWithPassword(member.email, password, `Member ${member.index}`);
      // Invitations reach verified addresses only: the code comes from the service's mail directory.
      const account = await cloud.VerifyEmail(await mailedCode(join(workDir, "mail"), member.email));
      const invitation = account.invitations?.find((i) => i.workspaceId === teamId);
      await cloud.AcceptInvitation(invitation!.id);
    }

    // Each app starts signed in; the owner fills the team workspace, then everyone opens it.
    for (const client of clients) await client.start();
    const openTeam = async (client: Client) => {
      await expect
        .poll(() => client.instance.store.getState().account?.workspaces?.some((w) => w.id === teamId), {
          timeout: 20_000,
        })
        .toBe(true);
      await client.instance.engine.openWorkspace(teamId);
      expect(client.inTeam()).toBe(true);
    };
    await openTeam(owner);
    owner.instance.store.setState(seedDocument());
    await owner.instance.engine.requestSync();
    const seedVersion = owner.known;
    expect(owner.instance.engine.syncState()?.workspaces[String(teamId)]).toEqual({
      version: seedVersion,
      dirty: false,
    });
    logSeed(seedVersion);
    for (const client of members) await openTeam(client);

    // The random phase: each client works in bursts of edits and quiet spells in
    // which it only syncs (so newer versions arrive while it has nothing to send).
    const until = Date.now() + SECONDS * 1000;
    await Promise.all(
      clients.map(async (client) => {
        let quietUntil = 0;
        while (Date.now() < until) {
          await sleep(between(20, 400));
          if (Date.now() < quietUntil) {
            stats.syncs += 1;
            client.running?.focus.dispatchEvent(new Event("focus"));
            continue;
          }
          const roll = random();
          if (roll < 0.05) {
            quietUntil = Date.now() + between(1000, 4000);
          } else if (roll < 0.07) {
            await client.restart();
          } else if (roll < 0.1) {
            client.offline = !client.offline;
            note(client.index, client.offline ? "goes offline" : "comes online");
            if (client.offline) stats.offline += 1;
          } else if (roll < 0.12) {
            const { engine, store } = client.instance;
            stats.switches += 1;
            note(client.index, client.inTeam() ? "switches to its personal workspace" : "opens the team workspace");
            if (client.inTeam()) {
              const personal = store.getState().account?.workspaces?.find((w) => w.personal);
              if (personal) await engine.switchToWorkspace(workspaceRecord(personal));
            } else {
              await engine.openWorkspace(teamId);
            }
          } else if (roll < 0.22) {
            stats.syncs += 1;
            client.instance.focus.dispatchEvent(new Event("focus"));
          } else if (client.inTeam() && client.known >= seedVersion) {
            edit(client);
          }
        }
      }),
    );

    // Everyone online, in the team workspace, syncing until nobody has anything left to send.
    for (const client of clients) {
      client.offline = false;
      if (!client.inTeam()) await client.instance.engine.openWorkspace(teamId);
    }
    let settled = false;
    for (let round = 0; round < 30 && !settled; round++) {
      for (const client of clients) await client.instance.engine.requestSync();
      const pulled = await owner.instance.cloud.PullWorkspace(teamId);
      const service = canonicalJson(listsOf(pulled.data as Lists));
      settled = clients.every((client) => {
        const record = client.instance.engine.syncState()?.workspaces[String(teamId)];
        return (
          record?.dirty === false &&
          record.version === pulled.version &&
          canonicalJson(listsOf(client.instance.store.getState())) === service
        );
      });
    }

    const final = (await owner.instance.cloud.PullWorkspace(teamId)) as { version: number; data: Lists };
    const conflicts = clients.reduce((sum, client) => sum + client.instance.engine.activity.entries(teamId).length, 0);
    const edits = ops.filter((op) => op.client >= 0);
    console.log(
      `sync soak: seed ${SEED}, ${clients.length} clients, ${edits.length} operations ` +
        `(${edits.filter((op) => op.kind === "delete").length} deletions), ${stats.restarts} restarts, ` +
        `${stats.offline} offline periods, ${stats.switches} workspace switches, ${stats.syncs} focus syncs, ` +
        `${conflicts} conflicts kept in sync activity, ${final.version} versions, ${Math.round((Date.now() - started) / 1000)} s`,
    );

    expect(settled, "the clients never settled on one document").toBe(true);
    for (const client of clients) {
      expect(canonicalJson(listsOf(client.instance.store.getState()))).toBe(canonicalJson(listsOf(final.data)));
    }
    const lost = lostEdits(final.data);
    if (lost.length > 0) {
      // The whole story goes to a file; the lost edits' clients' part is printed.
      const file = process.env.VANTORY_SOAK_TRACE ?? join(tmpdir(), `vantory-soak-${SEED}.log`);
      writeFileSync(file, trace.join("\n") + "\n");
      const involved = new Set(lost.map((line) => line.match(/^client (\d+)/)?.[1]));
      console.log(`sync soak trace (all clients in ${file}):`);
      console.log(trace.filter((line) => involved.has(line.match(/client (\d+)/)?.[1])).join("\n"));
    }
    expect(lost.slice(0, 20), `${lost.length} edits lost (seed ${SEED})`).toEqual([]);
    expect(edits.length).toBeGreaterThan(SECONDS);
  },
);
