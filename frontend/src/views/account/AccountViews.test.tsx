// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type AccountState, type WorkspaceRole } from "../../store";
import { memoryStorage } from "../../store/preferences";
import { resetStore, useStore } from "../../store/store";
import { createSyncActivity } from "../../sync/activity";
import { AccountMenu } from "./AccountMenu";
import { MembersDialog } from "./MembersDialog";
import { SyncStatusButton } from "./SyncStatusButton";
import { ViewOnlyBand } from "./ViewOnlyBand";

// The store's own sync activity actions, put back after a test lends it a list of its own.
const { syncActivityOf, watchSyncActivity, restoreTheirs } = useStore.getState();

afterEach(() => {
  cleanup();
  useStore.setState({ syncActivityOf, watchSyncActivity, restoreTheirs });
  resetStore();
  delete (globalThis as { vantory?: unknown }).vantory;
});

function signedIn(role: WorkspaceRole = "owner", invitations = 0): AccountState {
  return {
    configured: true,
    googleConfigured: false,
    signedIn: true,
    apiUrl: "http://127.0.0.1:9",
    user: { id: 42, email: "ada@example.com", name: "Ada", avatarUrl: "", emailVerified: true },
    workspaces: [
      { id: 1, name: "Personal", personal: true, role: "owner", version: 1, updatedAt: "" },
      { id: 7, name: "Backend Team", personal: false, role, version: 1, updatedAt: "" },
    ],
    invitations: Array.from({ length: invitations }, (_, i) => ({
      id: i + 1,
      workspaceId: 9,
      workspaceName: "Ops",
      email: "ada@example.com",
      role: "editor" as const,
      invitedBy: "",
      createdAt: "",
    })),
  };
}

const signedOut = (configured: boolean): AccountState => ({
  configured,
  googleConfigured: false,
  signedIn: false,
  apiUrl: "",
  user: null,
  workspaces: null,
  invitations: null,
});

describe("AccountMenu", () => {
  it.each([
    { case: "before the first account", account: null, heading: "Not signed in" },
    { case: "not configured", account: signedOut(false), heading: "Sign-in is not configured" },
  ])("$case: the sign-in entry is disabled", async ({ account, heading }) => {
    useStore.setState({ account });
    const user = userEvent.setup({ delay: null });
    render(<AccountMenu />);
    await user.click(screen.getByRole("button", { name: "Account menu" }));
    const menu = screen.getByRole("menu");
    expect(within(menu).getByText(heading)).toBeTruthy();
    expect(within(menu).getByRole("menuitem", { name: "Sign in…" })).toHaveProperty("disabled", true);
  });

  it("names the user and the waiting invitations", async () => {
    useStore.setState({ account: signedIn("owner", 2), syncStatus: "offline" });
    const user = userEvent.setup({ delay: null });
    render(<AccountMenu />);
    await user.click(screen.getByRole("button", { name: "Account: ada@example.com, 2 invitations" }));
    await user.click(screen.getByRole("menuitem", { name: "Workspace invitations (2)" }));
    expect(useStore.getState().invitationsOpen).toBe(true);
  });
});

describe("MembersDialog", () => {
  const members = [
    { userId: 42, email: "ada@example.com", name: "Ada", avatarUrl: "", role: "owner" },
    { userId: 43, email: "bob@example.com", name: "", avatarUrl: "", role: "editor" },
  ];

  function open(role: WorkspaceRole) {
    const calls: unknown[][] = [];
    (globalThis as { vantory?: unknown }).vantory = {
      App: {
        WorkspaceMembers: vi.fn(async () => ({
          members: members.map((m) => (m.userId === 42 ? { ...m, role } : m)),
          invitations: [
            {
              id: 5,
              workspaceId: 7,
              workspaceName: "Backend Team",
              email: "cy@example.com",
              role: "viewer",
              invitedBy: "",
              createdAt: "",
            },
          ],
        })),
        InviteMember: vi.fn(async (...args: unknown[]) => {
          calls.push(["InviteMember", ...args]);
          return { id: 6 };
        }),
      },
    };
    useStore.setState({ account: signedIn(role) });
    render(<MembersDialog workspaceId={7} onClose={() => {}} />);
    return calls;
  }

  it("a viewer sees the name read-only and none of the owner's tools, but can leave", async () => {
    open("viewer");
    await screen.findByText("Ada (you)");
    expect(screen.getByLabelText("Workspace name")).toHaveProperty("readOnly", true);
    expect(screen.queryByRole("button", { name: "Invite" })).toBeNull();
    expect(screen.queryByRole("button", { name: /^Remove / })).toBeNull();
    expect(screen.queryByText("Pending invitations")).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete workspace" })).toBeNull();
    expect(screen.getByRole("button", { name: "Leave workspace" })).toBeTruthy();
    expect(screen.getAllByText("Editor").length).toBeGreaterThan(0);
  });

  it("an owner manages others but cannot remove themselves; invitations go out trimmed", async () => {
    const calls = open("owner");
    await screen.findByText("Ada (you)");
    expect(screen.getByRole("button", { name: "Remove bob@example.com" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Remove ada@example.com" })).toBeNull();
    expect(screen.getByRole("button", { name: "Cancel invitation for cy@example.com" })).toBeTruthy();
    const user = userEvent.setup({ delay: null });
    await user.type(screen.getByLabelText("Email to invite"), "  dee@example.com  {Enter}");
    expect(calls).toEqual([["InviteMember", 7, "dee@example.com", "editor"]]);
  });

  it("arms delete on the first click; arming leave disarms it", async () => {
    open("owner");
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole("button", { name: "Delete workspace" }));
    expect(screen.getByRole("button", { name: "Click again to delete for everyone" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Leave workspace" }));
    expect(screen.getByRole("button", { name: "Click again to leave" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Delete workspace" })).toBeTruthy();
  });
});

describe("Sync activity", () => {
  const shared = { id: "c-shared", name: "Mine", children: [] };

  it.each([
    { role: "editor" as const, restores: true },
    { role: "viewer" as const, restores: false },
  ])("lists what a sync replaced; $role can restore theirs: $restores", async ({ role, restores }) => {
    (globalThis as { vantory?: unknown }).vantory = {
      App: { WorkspaceMembers: vi.fn(async () => ({ members: [], invitations: [] })) },
    };
    useStore.setState({
      account: signedIn(role),
      activeWorkspace: { key: "team-7", id: 7, name: "Backend Team", role, personal: false },
      collections: [shared],
    });
    const activity = createSyncActivity(memoryStorage());
    const restore = vi.fn((entryId: string) => activity.remove(entryId));
    useStore.setState({
      syncActivityOf: activity.entries,
      watchSyncActivity: activity.subscribe,
      restoreTheirs: restore,
    });
    const [entry] = activity.record(7, [
      { kind: "collection", id: "c-shared", name: "Mine", field: "name", theirs: "Theirs", ours: "Mine" },
    ]);
    render(<MembersDialog workspaceId={7} onClose={() => {}} />);
    const list = screen.getByRole("list", { name: "Sync activity" });
    expect(within(list).getByText('"Mine" · name')).toBeTruthy();
    expect(within(list).getByText("Theirs: Theirs")).toBeTruthy();
    const button = within(list).queryByRole("button", { name: /^Restore theirs/ });
    expect(button !== null).toBe(restores);
    if (!button) return;
    await userEvent.setup({ delay: null }).click(button);
    expect(restore).toHaveBeenCalledWith(entry.entryId);
    expect(screen.queryByRole("list", { name: "Sync activity" })).toBeNull();
  });
});

describe("status bar and band", () => {
  it.each([
    { status: "off" as const, label: null },
    { status: "syncing" as const, label: "Syncing…" },
    { status: "synced" as const, label: "Synced" },
    { status: "offline" as const, label: "Offline" },
    { status: "error" as const, label: "Sync error" },
  ])("sync status $status", ({ status, label }) => {
    useStore.setState({ syncStatus: status, syncError: status === "error" ? "boom" : null });
    const { container } = render(<SyncStatusButton />);
    if (label === null) {
      expect(container.textContent).toBe("");
      return;
    }
    const button = screen.getByRole("button", { name: label });
    expect(button.getAttribute("title")).toBe(status === "error" ? "boom" : "Sync now");
  });

  it("tells a viewer that changes are not kept", () => {
    useStore.setState({
      activeWorkspace: { key: "team-7", id: 7, name: "Backend Team", role: "viewer", personal: false },
    });
    render(<ViewOnlyBand />);
    expect(screen.getByRole("status").textContent).toBe(
      "View only — you can send requests, but changes to “Backend Team” aren't saved.",
    );
  });
});
