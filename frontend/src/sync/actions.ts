// The store actions of the cloud: signing in and out, the team workspace
// actions behind the account views (each telling its outcome in a toast), and
// the engine's own operations, so views reach all of them through the store.

import { installActions, useStore, type AccountState, type AppStore, type ToastTone } from "../store";
import type { CloudEngine } from "./engine";
import { messageOf } from "./ports";

export const SIGNED_OUT_MESSAGE = "Signed out. Your personal data stays on this device.";
export const SIGN_IN_CANCELLED_MESSAGE = "Sign-in cancelled";

/** What `runWithToast` reports: whether the call resolved, and its result. */
export type ToastOutcome<T> = { ok: true; value: T } | { ok: false };

declare module "../store/store" {
  interface InstalledActions {
    setAuthDialogOpen(open: boolean): void;
    setInvitationsOpen(open: boolean): void;
    /** Runs a sign-in call; gives back the failure text, or null when signed in. */
    runSignIn(call: () => Promise<AccountState>): Promise<string | null>;
    passwordSignIn(email: string, password: string): Promise<string | null>;
    passwordRegister(email: string, password: string, name: string): Promise<string | null>;
    googleSignIn(): Promise<void>;
    cancelGoogleSignIn(): void;
    signOut(): Promise<void>;

    refreshAccount(): Promise<void>;
    requestSync(): Promise<void>;
    openWorkspace(id: number): Promise<void>;
    startSession(state: AccountState): Promise<void>;
    endSession(message?: string | null, tone?: ToastTone): Promise<void>;

    runWithToast<T>(call: () => Promise<T>, success?: string | null): Promise<ToastOutcome<T>>;
    createTeamWorkspace(name: string): Promise<boolean>;
    renameTeamWorkspace(id: number, name: string): Promise<void>;
    deleteTeamWorkspace(id: number): Promise<void>;
    leaveTeamWorkspace(id: number): Promise<void>;
    acceptTeamInvitation(invitationId: number): Promise<void>;
    declineTeamInvitation(invitationId: number): Promise<void>;
    /** Puts the service's value of a sync activity entry back into the workspace. */
    restoreTheirs(entryId: string): void;
  }
}

/** Installs the cloud actions of one engine on a store. */
export function installCloudActions(engine: CloudEngine, store: AppStore = useStore): void {
  const backend = engine.backend;
  installActions((set, get) => {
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

    return {
      setAuthDialogOpen: (open: boolean) => set({ authDialogOpen: open }),
      setInvitationsOpen: (open: boolean) => set({ invitationsOpen: open }),

      runSignIn,
      passwordSignIn: (email: string, password: string) =>
        runSignIn(() => backend.SignInWithPassword(email, password)),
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
        // Outside the desktop app no sign-in can be running: its failure says nothing.
        void backend.CancelSignIn().catch(() => undefined);
      },

      signOut: async () => {
        try {
          await backend.SignOut();
        } catch (err) {
          get().notify(`Could not reach the server; signed out on this device (${messageOf(err)})`, "error");
        }
        await engine.endSession(SIGNED_OUT_MESSAGE, "info");
      },

      refreshAccount: engine.refreshAccount,
      requestSync: engine.requestSync,
      openWorkspace: engine.openWorkspace,
      startSession: engine.startSession,
      endSession: engine.endSession,
      restoreTheirs: engine.restoreTheirs,

      runWithToast,

      createTeamWorkspace: async (name: string) => {
        const outcome = await runWithToast(
          () => backend.CreateWorkspace(name),
          `Created "${name.trim()}"`,
        );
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
        const outcome = await runWithToast(() => backend.RemoveMember(id, user.id), "You left the workspace");
        if (outcome.ok) await engine.refreshAccount();
      },

      acceptTeamInvitation: async (invitationId: number) => {
        const outcome = await runWithToast(
          () => backend.AcceptInvitation(invitationId),
          "Invitation accepted",
        );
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
    };
  }, store);
}
