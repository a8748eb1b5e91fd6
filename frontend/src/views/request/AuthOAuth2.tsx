import { useEffect, useState } from "react";
import type { OAuth2TokenDetails } from "../../bridge/oauth2";
import { defaultOAuth2Auth, type OAuth2Auth, type OAuth2GrantType } from "../../request/model";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { Select } from "../../ui/Select";
import { tokenExpiryText } from "./authLabels";
import { PlainField, SecretField } from "./SecretField";
import "./request.css";

const GRANT_OPTIONS: { value: OAuth2GrantType; label: string }[] = [
  { value: "authorization_code", label: "Authorization Code (With PKCE)" },
  { value: "client_credentials", label: "Client Credentials" },
  { value: "password", label: "Password Credentials" },
];
const CLIENT_AUTH_OPTIONS = [
  { value: "header" as const, label: "Send as Basic Auth header" },
  { value: "body" as const, label: "Send client credentials in body" },
];
const ADD_TO_OPTIONS = [
  { value: "header" as const, label: "Request Headers" },
  { value: "query" as const, label: "Query Params" },
];

export interface OAuth2EditorProps {
  tabId: string;
  oauth2: OAuth2Auth | undefined;
  onChange: (oauth2: OAuth2Auth) => void;
}

/** The OAuth 2.0 grant's settings, "Get New Access Token" and the current token's details. */
export function OAuth2Editor({ tabId, oauth2, onChange }: OAuth2EditorProps) {
  const settings = oauth2 ?? defaultOAuth2Auth();
  const set = (fields: Partial<OAuth2Auth>) => onChange({ ...settings, ...fields });
  const oauth2Token = useStore((state) => state.oauth2Token);
  const cancel = useStore((state) => state.cancelOAuth2Token);
  const available = useStore((state) => state.hasOAuth2Tokens)();
  // The details with the time they were read, which the expiry text counts from.
  const [known, setKnown] = useState<{ details: OAuth2TokenDetails | null; at: number }>({ details: null, at: 0 });
  const details = known.details;
  const setDetails = (found: OAuth2TokenDetails | null) => setKnown({ details: found, at: Date.now() });
  const [busy, setBusy] = useState(false);

  // The stored token's details follow the settings that name it.
  const { grantType, authUrl, tokenUrl, clientId, scope, username } = settings;
  useEffect(() => {
    if (!available) return;
    let current = true;
    void oauth2Token(tabId, "details").then((found) => {
      if (current) setKnown({ details: found, at: Date.now() });
    });
    return () => {
      current = false;
    };
  }, [available, oauth2Token, tabId, grantType, authUrl, tokenUrl, clientId, scope, username]);

  const run = async (action: "get" | "refresh" | "delete") => {
    setBusy(true);
    const found = await oauth2Token(tabId, action);
    setBusy(false);
    if (found) setDetails(found);
  };

  return (
    <>
      <div className="vt-field">
        <div className="vt-field__label">Grant Type</div>
        <Select
          label="Grant type"
          value={settings.grantType}
          options={GRANT_OPTIONS}
          onChange={(value) => set({ grantType: value })}
        />
      </div>
      {settings.grantType === "authorization_code" ? (
        <PlainField
          label="Auth URL"
          value={settings.authUrl}
          placeholder="https://example.com/oauth/authorize"
          onChange={(value) => set({ authUrl: value })}
        />
      ) : null}
      <PlainField
        label="Access Token URL"
        value={settings.tokenUrl}
        placeholder="https://example.com/oauth/token"
        onChange={(value) => set({ tokenUrl: value })}
      />
      <PlainField
        label="Client ID"
        value={settings.clientId}
        placeholder="Client ID"
        onChange={(value) => set({ clientId: value })}
      />
      <SecretField
        label="Client Secret"
        value={settings.clientSecret}
        placeholder="Client secret"
        onChange={(value) => set({ clientSecret: value })}
      />
      {settings.grantType === "password" ? (
        <>
          <PlainField
            label="Username"
            value={settings.username}
            placeholder="Username"
            onChange={(value) => set({ username: value })}
          />
          <SecretField
            label="Password"
            value={settings.password}
            placeholder="Password"
            onChange={(value) => set({ password: value })}
          />
        </>
      ) : null}
      <PlainField
        label="Scope"
        value={settings.scope}
        placeholder="read write"
        onChange={(value) => set({ scope: value })}
      />
      <div className="vt-field">
        <div className="vt-field__label">Client Authentication</div>
        <Select
          label="Client authentication"
          value={settings.clientAuthentication}
          options={CLIENT_AUTH_OPTIONS}
          onChange={(value) => set({ clientAuthentication: value })}
        />
      </div>
      <div className="vt-field">
        <div className="vt-field__label">Add token to</div>
        <Select
          label="Add token to"
          value={settings.addTo}
          options={ADD_TO_OPTIONS}
          onChange={(value) => set({ addTo: value })}
        />
      </div>
      {settings.addTo === "header" ? (
        <PlainField
          label="Header Prefix"
          value={settings.headerPrefix}
          placeholder="Bearer"
          onChange={(value) => set({ headerPrefix: value })}
        />
      ) : null}
      <div className="vt-auth__token" aria-label="Access token">
        <div className="vt-field__label">Current Token</div>
        {available ? (
          <>
            <p className="vt-auth__description">{tokenExpiryText(details, known.at)}</p>
            {details?.present && details.tokenType !== "" ? (
              <p className="vt-auth__description">Type: {details.tokenType}</p>
            ) : null}
            {details?.present && details.scope !== "" ? (
              <p className="vt-auth__description">Scope: {details.scope}</p>
            ) : null}
            <div className="vt-auth__actions">
              <Button variant="primary" size="sm" disabled={busy} onClick={() => void run("get")}>
                Get New Access Token
              </Button>
              {busy ? (
                <Button size="sm" onClick={() => cancel(tabId)}>
                  Cancel
                </Button>
              ) : null}
              {details?.refreshable ? (
                <Button size="sm" disabled={busy} onClick={() => void run("refresh")}>
                  Refresh Token
                </Button>
              ) : null}
              {details?.present ? (
                <Button size="sm" disabled={busy} onClick={() => void run("delete")}>
                  Clear Token
                </Button>
              ) : null}
            </div>
          </>
        ) : (
          <p className="vt-auth__description">OAuth 2.0 tokens are available in the desktop app.</p>
        )}
      </div>
    </>
  );
}
