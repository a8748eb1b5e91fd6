import { describe, expect, it } from "vitest";
import { memoryStorage, type AccountState, type Invitation } from "../store";
import { createAppStore } from "../store/store";
import { announceInvitations, createInvitationAnnouncer } from "./invitations";

describe("announceInvitations", () => {
  const inv = (id: number) => ({ id }) as Invitation;

  it("stores only the last 200 of 250 new ids and announces once", () => {
    const invitations = Array.from({ length: 250 }, (_, i) => inv(i + 1));
    const first = announceInvitations(null, invitations);
    expect(first.announce).toBe(true);
    expect(first.seen).toHaveLength(200);
    expect(first.seen[0]).toBe(51);
    const again = announceInvitations(JSON.stringify(first.seen), invitations.slice(50));
    expect(again.announce).toBe(false);
  });

  it.each([
    ["not JSON", "{"],
    ["not a list", '{"a":1}'],
  ])("reads %s as nothing seen", (_name, text) => {
    expect(announceInvitations(text, [inv(1)])).toEqual({ seen: [1], announce: true });
  });
});

describe("createInvitationAnnouncer", () => {
  const account = (ids: number[]) => ({ invitations: ids.map((id) => ({ id }) as Invitation) }) as AccountState;

  it("opens the dialog for new invitations only, and not after it was closed", () => {
    const store = createAppStore({ storage: memoryStorage() });
    const storage = memoryStorage();
    const announcer = createInvitationAnnouncer(store, storage);
    announcer.announce(account([]));
    expect(store.getState().invitationsOpen).toBe(false);
    announcer.announce(account([4, 5]));
    expect(store.getState().invitationsOpen).toBe(true);
    store.setState({ invitationsOpen: false });
    announcer.announce(account([4, 5]));
    expect(store.getState().invitationsOpen).toBe(false);
    announcer.announce(account([4, 5, 6]));
    expect(store.getState().invitationsOpen).toBe(true);
    expect(JSON.parse(storage.getItem("vantory-seen-invitations")!)).toEqual([4, 5, 6]);
  });
});
