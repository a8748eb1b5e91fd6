// A stand-in for the desktop backend in the sync tests and the engine
// benchmark: workspace files in memory and a small versioned service that
// refuses pushes based on an older version with 409 and its current document,
// as the real one does. It answers both as a CloudBackend and as the bound
// object (`App`), so the bridge adapters can be tested with it too.

import type { Backend, LiveEvent, LiveEvents, WorkspaceVersions } from "../bridge/backend";
import { createPersistence, type PersistenceController } from "../persistence/controller";
import { memoryStorage, type KeyValueStorage } from "../store/preferences";
import { createAppStore, type AppStore } from "../store/store";
import type { AccountState, CloudWorkspace, Invitation, WorkspaceRole } from "../store/types";
import { persistenceFiles } from "./bridgePorts";
import type { CloudBackend, PushResult, WorkspaceData, WorkspaceFiles, WorkspaceMembers } from "./ports";

export interface Gate {
  wait: Promise<void>;
  open(): void;
}

/** A promise the test opens by hand, to hold a call at an await. */
export function gate(): Gate {
  let open = () => {};
  const wait = new Promise<void>((resolve) => (open = resolve));
  return { wait, open };
}

export const standInPersonal: CloudWorkspace = {
  id: 1,
  name: "Personal",
  personal: true,
  role: "owner",
  version: 0,
  updatedAt: "",
};
export const standInTeam: CloudWorkspace = {
  id: 7,
  name: "Backend Team",
  personal: false,
  role: "editor",
  version: 0,
  updatedAt: "",
};

export function standInAccount(
  workspaces: CloudWorkspace[] = [standInPersonal, standInTeam],
  invitations: Invitation[] = [],
): AccountState {
  return {
    configured: true,
    googleConfigured: false,
    signedIn: true,
    apiUrl: "http://127.0.0.1:9",
    user: { id: 42, email: "ada@example.com", name: "Ada", avatarUrl: "", emailVerified: true },
    workspaces,
    invitations,
  };
}

export const emptyCloudDocument = () => ({ schema: 1, collections: [], environments: [], history: [], apis: [] });

export const UNREACHABLE = "Vantory server is not reachable at http://127.0.0.1:9";

export class StandInCloud implements CloudBackend {
  files = new Map<string, string>();
  docs = new Map<number, { version: number; data: unknown }>();
  account: AccountState = standInAccount();
  calls: string[] = [];
  /** Pushes refused before one is let through, each as if another device had saved first. */
  conflictsAhead = 0;
  /** Runs on the service's document before each refused push: what the other device saved. */
  otherDevice: ((data: unknown, id: number) => unknown) | null = null;
  /** Every call of the service fails with this message. */
  failure: string | null = null;
  /** Only pulls and pushes fail with this message (access gone, a server fault). */
  dataFailure: string | null = null;
  signInFailure: string | null = null;
  signOutFailure: string | null = null;
  pullGate: Gate | null = null;
  pushGate: Gate | null = null;
  /** Reading a file whose key starts with this waits for the gate. */
  fileGate: { prefix: string; gate: Gate } | null = null;

  /** Every version each workspace document had, oldest first: the service's history. */
  history = new Map<number, { version: number; data: unknown }[]>();
  /** The live updates sent so far; `emit` adds one and answers a waiting `WaitCloudEvents`. */
  events: LiveEvent[] = [];
  /** Waits for live updates fail with this message. */
  eventsFailure: string | null = null;
  private eventWaiters: (() => void)[] = [];
  /** The code `VerifyEmail` takes. */
  verificationCode = "123456";

  emit(event: Omit<LiveEvent, "seq">): void {
    this.events.push({ ...event, seq: this.events.length + 1 });
    const waiters = this.eventWaiters;
    this.eventWaiters = [];
    for (const wake of waiters) wake();
  }

  private keep(id: number): void {
    const doc = this.docs.get(id)!;
    const list = this.history.get(id) ?? [];
    list.push({ version: doc.version, data: structuredClone(doc.data) });
    this.history.set(id, list);
  }

  constructor() {
    this.docs.set(1, { version: 1, data: emptyCloudDocument() });
    this.docs.set(7, {
      version: 3,
      data: { ...emptyCloudDocument(), collections: [{ id: "c-team", name: "c-team", children: [] }] },
    });
  }

  count(name: string): number {
    return this.calls.filter((call) => call === name).length;
  }

  /** The pushed documents of a workspace, as the service holds them. */
  data<T = { collections: { id: string; name: string }[] }>(id: number): T {
    return this.docs.get(id)!.data as T;
  }

  private reachable(name: string) {
    this.calls.push(name);
    if (this.failure) throw new Error(this.failure);
  }

  GetAccount = async (): Promise<AccountState> => {
    this.reachable("GetAccount");
    return this.account;
  };

  SignInWithPassword = async (email: string): Promise<AccountState> => {
    if (this.signInFailure) throw new Error(this.signInFailure);
    return { ...this.account, user: { ...this.account.user!, email } };
  };

  RegisterWithPassword = async (email: string): Promise<AccountState> => this.SignInWithPassword(email);

  SignInWithGoogle = async (): Promise<AccountState> => {
    if (this.signInFailure) throw new Error(this.signInFailure);
    return this.account;
  };

  CancelSignIn = async (): Promise<void> => undefined;

  SignOut = async (): Promise<void> => {
    this.calls.push("SignOut");
    if (this.signOutFailure) throw new Error(this.signOutFailure);
  };

  PullWorkspace = async (id: number): Promise<WorkspaceData> => {
    this.calls.push("PullWorkspace");
    if (this.pullGate) await this.pullGate.wait;
    if (this.failure) throw new Error(this.failure);
    if (this.dataFailure) throw new Error(this.dataFailure);
    const doc = this.docs.get(id)!;
    return { version: doc.version, data: structuredClone(doc.data), updatedAt: "" };
  };

  PushWorkspace = async (id: number, baseVersion: number, text: string): Promise<PushResult> => {
    this.calls.push("PushWorkspace");
    if (this.pushGate) await this.pushGate.wait;
    if (this.failure) throw new Error(this.failure);
    if (this.dataFailure) throw new Error(this.dataFailure);
    const doc = this.docs.get(id)!;
    if (this.conflictsAhead > 0) {
      this.conflictsAhead -= 1;
      doc.version += 1;
      if (this.otherDevice) doc.data = this.otherDevice(structuredClone(doc.data), id);
    }
    if (baseVersion !== doc.version) {
      const remote = { version: doc.version, data: structuredClone(doc.data), updatedAt: "" };
      return { version: 0, updatedAt: "", conflict: true, remote };
    }
    doc.version += 1;
    doc.data = JSON.parse(text);
    this.keep(id);
    return { version: doc.version, updatedAt: "", conflict: false, remote: null };
  };

  PullWorkspaceIfChanged = async (id: number, knownVersion: number): Promise<WorkspaceData | null> => {
    // A pull either way; one the service answered 304 is counted as "PullWorkspace:304" too.
    this.calls.push("PullWorkspace");
    if (this.pullGate) await this.pullGate.wait;
    if (this.failure) throw new Error(this.failure);
    if (this.dataFailure) throw new Error(this.dataFailure);
    const doc = this.docs.get(id)!;
    if (doc.version === knownVersion) {
      this.calls.push("PullWorkspace:304");
      return null;
    }
    return { version: doc.version, data: structuredClone(doc.data), updatedAt: "" };
  };

  VerifyEmail = async (code: string): Promise<AccountState> => {
    this.reachable("VerifyEmail");
    if (code.trim() !== this.verificationCode) throw new Error("invalid or expired code");
    this.account = { ...this.account, user: { ...this.account.user!, emailVerified: true } };
    return this.account;
  };

  ResendVerification = async (): Promise<void> => this.reachable("ResendVerification");

  WorkspaceVersions = async (id: number): Promise<WorkspaceVersions> => {
    this.reachable("WorkspaceVersions");
    const list = this.history.get(id) ?? [];
    const versions = list.map(({ version }) => ({
      version,
      createdAt: "2026-01-02T03:04:05Z",
      authorId: 42,
      authorEmail: "ada@example.com",
      authorName: "Ada",
    }));
    return { versions: versions.reverse() };
  };

  RestoreWorkspaceVersion = async (id: number, version: number): Promise<WorkspaceData> => {
    this.reachable("RestoreWorkspaceVersion");
    const kept = (this.history.get(id) ?? []).find((entry) => entry.version === version);
    if (!kept) throw new Error("version not found");
    const doc = this.docs.get(id)!;
    doc.version += 1;
    doc.data = structuredClone(kept.data);
    this.keep(id);
    return { version: doc.version, data: structuredClone(doc.data), updatedAt: "" };
  };

  WaitCloudEvents = async (after: number): Promise<LiveEvents> => {
    this.calls.push("WaitCloudEvents");
    if (this.eventsFailure) throw new Error(this.eventsFailure);
    if (this.events.length <= after) await new Promise<void>((wake) => this.eventWaiters.push(wake));
    if (this.eventsFailure) throw new Error(this.eventsFailure);
    return { events: this.events.filter((event) => event.seq > after), next: this.events.length, live: true };
  };

  CreateWorkspace = async (name: string): Promise<CloudWorkspace> => {
    this.reachable("CreateWorkspace");
    const id = Math.max(...this.docs.keys()) + 1;
    this.docs.set(id, { version: 1, data: emptyCloudDocument() });
    const workspace: CloudWorkspace = { id, name, personal: false, role: "owner", version: 1, updatedAt: "" };
    this.account = { ...this.account, workspaces: [...(this.account.workspaces ?? []), workspace] };
    return workspace;
  };

  RenameWorkspace = async (): Promise<void> => this.reachable("RenameWorkspace");
  DeleteWorkspace = async (): Promise<void> => this.reachable("DeleteWorkspace");
  WorkspaceMembers = async (): Promise<WorkspaceMembers> => {
    this.reachable("WorkspaceMembers");
    return { members: [], invitations: [] };
  };
  SetMemberRole = async (): Promise<void> => this.reachable("SetMemberRole");
  RemoveMember = async (): Promise<void> => this.reachable("RemoveMember");
  InviteMember = async (workspaceId: number, email: string, role: WorkspaceRole): Promise<Invitation> => {
    this.reachable("InviteMember");
    return { id: 1, workspaceId, workspaceName: "", email, role, invitedBy: "", createdAt: "" };
  };
  CancelInvitation = async (): Promise<void> => this.reachable("CancelInvitation");
  AcceptInvitation = async (): Promise<CloudWorkspace> => {
    this.reachable("AcceptInvitation");
    return standInTeam;
  };
  DeclineInvitation = async (): Promise<void> => this.reachable("DeclineInvitation");

  private async readFile(key: string): Promise<string> {
    if (this.fileGate && key.startsWith(this.fileGate.prefix)) await this.fileGate.gate.wait;
    return this.files.get(key) ?? "";
  }

  /** The bound object's form: the cloud calls and the workspace file methods. */
  App: Backend = {
    LoadWorkspace: async () => this.readFile("local"),
    SaveWorkspace: async (text: string) => void this.files.set("local", text),
    LoadWorkspaceFile: async (key: string) => this.readFile(key),
    SaveWorkspaceFile: async (key: string, text: string) => void this.files.set(key, text),
    DeleteWorkspaceFile: async (key: string) => void this.files.delete(key),
    GetAccount: this.GetAccount,
    SignOut: this.SignOut,
    SignInWithGoogle: this.SignInWithGoogle,
    SignInWithPassword: this.SignInWithPassword,
    RegisterWithPassword: this.RegisterWithPassword,
    CancelSignIn: this.CancelSignIn,
    PullWorkspace: this.PullWorkspace,
    PushWorkspace: this.PushWorkspace,
    PullWorkspaceIfChanged: this.PullWorkspaceIfChanged,
    VerifyEmail: this.VerifyEmail,
    ResendVerification: this.ResendVerification,
    WorkspaceVersions: this.WorkspaceVersions,
    RestoreWorkspaceVersion: this.RestoreWorkspaceVersion,
    WaitCloudEvents: this.WaitCloudEvents,
    CreateWorkspace: this.CreateWorkspace,
    AcceptInvitation: this.AcceptInvitation,
  } as unknown as Backend;
}

/** A store, its persistence and files over a stand-in, and a local storage: one device. */
export interface Rig {
  cloud: StandInCloud;
  store: AppStore & { reset(): void };
  persistence: PersistenceController;
  files: WorkspaceFiles;
  storage: KeyValueStorage;
}

export function createRig(cloud = new StandInCloud()): Rig {
  let persistence: PersistenceController | undefined;
  const store = createAppStore({
    storage: memoryStorage(),
    persistence: (api) => (persistence = createPersistence({ store: api, backend: () => cloud.App })),
  });
  if (!persistence) throw new Error("the store made no persistence controller");
  const files = persistenceFiles(persistence);
  return { cloud, store, persistence, files, storage: memoryStorage() };
}
