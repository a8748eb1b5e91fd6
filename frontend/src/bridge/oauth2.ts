// OAuth 2.0 tokens of the user's requests. The desktop backend runs the grants
// and keeps the tokens in the keyring; the page only ever sees their details.
import { backend, getBackend } from "./backend";
import type { OAuth2Config, OAuth2TokenDetails } from "./contract";

export type { OAuth2Config, OAuth2TokenDetails };

export function hasOAuth2Tokens(): boolean {
  return typeof getBackend()?.GetNewOAuth2Token === "function";
}

export const getNewOAuth2Token = (config: OAuth2Config): Promise<OAuth2TokenDetails> =>
  backend.GetNewOAuth2Token(config);
export const refreshOAuth2Token = (config: OAuth2Config): Promise<OAuth2TokenDetails> =>
  backend.RefreshOAuth2Token(config);
export const oauth2TokenDetails = (config: OAuth2Config): Promise<OAuth2TokenDetails> =>
  backend.GetOAuth2TokenDetails(config);
export const deleteOAuth2Token = (config: OAuth2Config): Promise<void> => backend.DeleteOAuth2Token(config);
export const cancelOAuth2Grant = (id: string): Promise<void> => backend.CancelHttpRequest(id);
