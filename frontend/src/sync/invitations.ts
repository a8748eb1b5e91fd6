// Announcing invitations: the account's invitations not seen before open the
// invitations dialog once; the ids seen are remembered in local storage
// ("vantory-seen-invitations"), the last 200 of them.

import type { KeyValueStorage } from "../store/preferences";
import type { AccountState, Invitation } from "../store/types";
import { SEEN_INVITATIONS_KEY, SEEN_INVITATIONS_LIMIT } from "./state";
import type { SyncStore } from "./ports";

/**
 * Which invitations are new against the stored seen ids: when any is, the ids
 * to store (the seen ones followed by the new ones, the last 200) and `announce`.
 */
export function announceInvitations(
  seenText: string | null | undefined,
  invitations: readonly Invitation[] | null | undefined,
): { seen: number[]; announce: boolean } {
  let seen: number[] = [];
  try {
    const parsed: unknown = seenText ? JSON.parse(seenText) : [];
    if (Array.isArray(parsed)) seen = parsed.filter((id): id is number => typeof id === "number");
  } catch {
    // Unreadable: nothing has been seen.
  }
  const known = new Set(seen);
  const fresh: number[] = [];
  for (const invitation of invitations ?? []) {
    if (!known.has(invitation.id)) {
      known.add(invitation.id);
      fresh.push(invitation.id);
    }
  }
  if (fresh.length === 0) return { seen, announce: false };
  return { seen: [...seen, ...fresh].slice(-SEEN_INVITATIONS_LIMIT), announce: true };
}

export interface InvitationAnnouncer {
  /** Opens the invitations dialog when the account brings invitations not seen before. */
  announce(account: AccountState): void;
}

export function createInvitationAnnouncer(store: SyncStore, storage: KeyValueStorage): InvitationAnnouncer {
  return {
    announce(account) {
      // Only as many invitations as can be remembered are compared; otherwise a
      // list longer than that would announce its oldest ones on every refresh.
      const invitations = (account.invitations ?? []).slice(-SEEN_INVITATIONS_LIMIT);
      const { seen, announce } = announceInvitations(storage.getItem(SEEN_INVITATIONS_KEY), invitations);
      if (!announce) return;
      storage.setItem(SEEN_INVITATIONS_KEY, JSON.stringify(seen));
      store.setState({ invitationsOpen: true });
    },
  };
}
