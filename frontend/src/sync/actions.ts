// The store slice of the cloud: signing in and out, the team workspace
// actions behind the account views (each telling its outcome in a toast), and
// the engine's own operations, so views reach all of them through the store.

import { fireAndForget } from "../bridge/backend";
import type { AccountState, Invitation, WorkspaceRole } from "../store";
import type { Slice } from "../store/store";
import type { WorkspaceVersion } from "../bridge/backend";
import type { SyncActivityEntry } from "./activity";
import { messageOf, type CloudEngine, type Member } from "./engine";

export const SIGNED_OUT_MESSAGE = "Signed out. Your personal data stays on this device.";
export const SIGN_IN_CANCELLED_MESSAGE = "Sign-in cancelled";

/** What `runWithToast` reports: whether the call resolved, and its result. */
export type ToastOutcome<T> = { ok: true; value: T } | { ok: false };

/** A team workspace's members and pending invitations, or why they could not be read. */
export type MembersOutcome = { ok: true; members: Member[]; invitations: Invitation[] } | { ok: false; error: string };

/** A workspace's kept versions, newest first, or why they could not be read. */
export type VersionsOutcome = { ok: true; versions: WorkspaceVersion[] } | { ok: false; error: string };

export const VERIFIED_MESSAGE = "E-mail address verified";
export const CODE_SENT_MESSAGE = "A new code is on its way";

export function restoredMessage(version: number): string {
  return `Restored version ${version}`;
}

export interface CloudActions {
  /** Starts change detection, focus sync and the first account refresh; gives back a function that stops them. */
  startCloud(): () => void;
  setAuthDialogOpen(open: boolean): void;
  setInvitationsOpen(open: boolean): void;
  passwordSignIn(email: string, password: string): Promise<string | null>;
  passwordRegister(email: string, password: string, name: string): Promise<string | null>;
  googleSignIn(): Promise<void>;
  cancelGoogleSignIn(): void;
  signOut(): Promise<void>;

  refreshAccount(): Promise<void>;
  requestSync(): Promise<void>;
  openWorkspace(id: number): Promise<void>;

  createTeamWorkspace(name: string): Promise<boolean>;
  renameTeamWorkspace(id: number, name: string): Promise<void>;
  deleteTeamWorkspace(id: number): Promise<void>;
  leaveTeamWorkspace(id: number): Promise<void>;
  acceptTeamInvitation(invitationId: number): Promise<void>;
  declineTeamInvitation(invitationId: number): Promise<void>;

  loadTeamMembers(workspaceId: number): Promise<MembersOutcome>;
  /** Invites an address; true once the invitation exists. */
  inviteTeamMember(workspaceId: number, email: string, role: WorkspaceRole): Promise<boolean>;
  /** Changes a member's role; true when it changed. A change of one's own role refreshes the account. */
  setTeamMemberRole(workspaceId: number, member: Member, role: WorkspaceRole): Promise<boolean>;
  removeTeamMember(workspaceId: number, member: Member): Promise<boolean>;
  cancelTeamInvitation(workspaceId: number, invitationId: number): Promise<boolean>;

  /** The service's values that merges replaced in a workspace, newest first. */
  syncActivityOf(workspaceId: number): readonly SyncActivityEntry[];
  /** Calls `listener` whenever the sync activity changes; gives back a function that stops it. */
  watchSyncActivity(listener: () => void): () => void;
  /** Puts the service's value of a sync activity entry back into the workspace. */
  restoreTheirs(entryId: string): void;

  /** Sends the mailed code; gives back the failure text, or null once the address is verified. */
  verifyEmail(code: string): Promise<string | null>;
  /** Asks the service for a new code; true when it is on its way. */
  resendVerification(): Promise<boolean>;
  loadWorkspaceVersions(workspaceId: number): Promise<VersionsOutcome>;
  /** Saves a kept version as the workspace's newest; true when it was, then syncs. */
  restoreWorkspaceVersion(workspaceId: number, version: number): Promise<boolean>;
}

/** The cloud actions, run by the store's own engine. */
export function createCloudSlice(engine: CloudEngine): Slice<CloudActions> {
  const backend = engine.backend;
  return (set, get) => {
    /** Runs a sign-in call; gives back the failure text, or null when signed in. */
    const runSignIn = async (call: () => Promise<AccountState>): Promise<string | null> => {
      try {
        const account = await call();
        const email = account?.user?.email || "your account";
        get().notify(`Signed in as ${email}`, "success");
        await engine.startSession(account);
        return null;
      } catch (err) {
        return messageOf(err);
      }
    };

    const runWithToast = async <T>(call: () => Promise<T>, success?: string | null): Promise<ToastOutcome<T>> => {
      try {
        const value = await call();
        if (success) get().notify(success, "success");
        return { ok: true, value };
      } catch (err) {
        get().notify(messageOf(err), "error");
        return { ok: false };
      }
    };

    // The one route to RemoveMember: removing someone else and leaving oneself.
    const removeMember = async (workspaceId: number, userId: number, success: string): Promise<boolean> => {
      const outcome = await runWithToast(() => backend.RemoveMember(workspaceId, userId), success);
      return outcome.ok;
    };

    return {
      setAuthDialogOpen: (open: boolean) => set({ authDialogOpen: open }),
      setInvitationsOpen: (open: boolean) => set({ invitationsOpen: open }),

      passwordSignIn: (email: string, password: string) => runSignIn(() => backend.SignInWithPassword(email, password)),
      passwordRegister: (email: string, password: string, name: string) =>
        runSignIn(() => backend.RegisterWithPassword(email, password, name)),

      googleSignIn: async () => {
        set({ signingIn: true });
        try {
          const failure = await runSignIn(() => backend.SignInWithGoogle());
          if (failure !== null) {
            if (failure.toLowerCase().includes("cancelled")) get().notify(SIGN_IN_CANCELLED_MESSAGE, "info");
            else get().notify(`Sign-in failed: ${failure}`, "error");
          }
        } finally {
          set({ signingIn: false });
        }
      },

      cancelGoogleSignIn: () => {
        // Outside the desktop app no sign-in can be running.
        fireAndForget(() => backend.CancelSignIn());
      },

      signOut: async () => {
        try {
          await backend.SignOut();
        } catch (err) {
          get().notify(`Could not reach the server; signed out on this device (${messageOf(err)})`, "error");
        }
        await engine.endSession(SIGNED_OUT_MESSAGE, "info");
      },

      startCloud: engine.startCloud,
      refreshAccount: engine.refreshAccount,
      requestSync: engine.requestSync,
      openWorkspace: engine.openWorkspace,

      createTeamWorkspace: async (name: string) => {
        const outcome = await runWithToast(() => backend.CreateWorkspace(name), `Created "${name.trim()}"`);
        if (!outcome.ok) return false;
        const created = outcome.value;
        if (created && typeof created.id === "number") engine.trackWorkspace(created.id);
        await engine.refreshAccount();
        if (created && typeof created.id === "number") await engine.openWorkspace(created.id);
        return true;
      },

      renameTeamWorkspace: async (id: number, name: string) => {
        const outcome = await runWithToast(() => backend.RenameWorkspace(id, name), "Workspace renamed");
        if (outcome.ok) await engine.refreshAccount();
      },

      deleteTeamWorkspace: async (id: number) => {
        const outcome = await runWithToast(() => backend.DeleteWorkspace(id), "Workspace deleted");
        if (outcome.ok) await engine.refreshAccount();
      },

      leaveTeamWorkspace: async (id: number) => {
        const user = get().account?.user;
        if (!user) return;
        if (await removeMember(id, user.id, "You left the workspace")) await engine.refreshAccount();
      },

      acceptTeamInvitation: async (invitationId: number) => {
        const outcome = await runWithToast(() => backend.AcceptInvitation(invitationId), "Invitation accepted");
        if (!outcome.ok) return;
        const joined = outcome.value;
        if (joined && typeof joined.id === "number") engine.trackWorkspace(joined.id);
        await engine.refreshAccount();
        if (joined && typeof joined.id === "number") await engine.openWorkspace(joined.id);
      },

      declineTeamInvitation: async (invitationId: number) => {
        const outcome = await runWithToast(() => backend.DeclineInvitation(invitationId), "Invitation declined");
        if (outcome.ok) await engine.refreshAccount();
      },

      loadTeamMembers: async (workspaceId: number): Promise<MembersOutcome> => {
        try {
          const result = await backend.WorkspaceMembers(workspaceId);
          return { ok: true, members: result?.members ?? [], invitations: result?.invitations ?? [] };
        } catch (err) {
          return { ok: false, error: messageOf(err) };
        }
      },

      inviteTeamMember: async (workspaceId: number, email: string, role: WorkspaceRole) => {
        const trimmed = email.trim();
        if (trimmed === "") return false;
        const outcome = await runWithToast(
          () => backend.InviteMember(workspaceId, trimmed, role),
          `Invitation sent to ${trimmed}`,
        );
        return outcome.ok && Boolean(outcome.value);
      },

      setTeamMemberRole: async (workspaceId: number, member: Member, role: WorkspaceRole) => {
        if (role === member.role) return false;
        const outcome = await runWithToast(
          () => backend.SetMemberRole(workspaceId, member.userId, role),
          `${member.name || member.email} is now ${role}`,
        );
        if (!outcome.ok) return false;
        if (member.userId === get().account?.user?.id) void engine.refreshAccount();
        return true;
      },

      removeTeamMember: (workspaceId: number, member: Member) =>
        removeMember(workspaceId, member.userId, `Removed ${member.name || member.email}`),

      cancelTeamInvitation: async (workspaceId: number, invitationId: number) => {
        const outcome = await runWithToast(
          () => backend.CancelInvitation(workspaceId, invitationId),
          "Invitation cancelled",
        );
        return outcome.ok;
      },

      syncActivityOf: (workspaceId: number) => engine.activity.entries(workspaceId),
      watchSyncActivity: (listener: () => void) => engine.activity.subscribe(listener),
      restoreTheirs: engine.restoreTheirs,

      verifyEmail: async (code: string) => {
        const trimmed = code.trim();
        if (!/^\d{6}$/.test(trimmed)) return "Enter the 6-digit code from the e-mail.";
        try {
          const account = await backend.VerifyEmail(trimmed);
          await engine.applyAccount(account);
        } catch (err) {
          return messageOf(err);
        }
        get().notify(VERIFIED_MESSAGE, "success");
        // Invitations waiting for this address show now.
        void engine.refreshAccount();
        return null;
      },

      resendVerification: async () => {
        const outcome = await runWithToast(() => backend.ResendVerification(), CODE_SENT_MESSAGE);
        return outcome.ok;
      },

      loadWorkspaceVersions: async (workspaceId: number): Promise<VersionsOutcome> => {
        try {
          const result = await backend.WorkspaceVersions(workspaceId);
          return { ok: true, versions: result?.versions ?? [] };
        } catch (err) {
          return { ok: false, error: messageOf(err) };
        }
      },

      restoreWorkspaceVersion: async (workspaceId: number, version: number) => {
        const outcome = await runWithToast(
          () => backend.RestoreWorkspaceVersion(workspaceId, version),
          restoredMessage(version),
        );
        if (!outcome.ok) return false;
        if (get().activeWorkspace.id === workspaceId) await engine.requestSync();
        return true;
      },
    };
  };
}
