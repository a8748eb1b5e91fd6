// Texts of the Authorization pane that derive from data.

import type { OAuth2TokenDetails } from "../../bridge/oauth2";

function duration(seconds: number): string {
  if (seconds < 60) return `${seconds} s`;
  if (seconds < 3600) return `${Math.round(seconds / 60)} min`;
  if (seconds < 48 * 3600) return `${Math.round(seconds / 3600)} h`;
  return `${Math.round(seconds / 86400)} days`;
}

/** One line on the stored token: none, valid (and for how long), or expired. */
export function tokenExpiryText(details: OAuth2TokenDetails | null, nowMs: number): string {
  if (!details?.present) return "No access token yet.";
  if (details.expired) {
    return details.refreshable
      ? "The access token has expired; it is refreshed at the next send."
      : "The access token has expired.";
  }
  if (details.expiresAt === 0) return "Access token ready; the server did not say when it expires.";
  const left = Math.max(0, details.expiresAt - Math.floor(nowMs / 1000));
  return `Access token ready; expires in ${duration(left)}.`;
}
