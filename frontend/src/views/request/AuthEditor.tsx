import {
  defaultAwsV4Auth,
  defaultDigestAuth,
  type AwsV4Auth,
  type DigestAuth,
  type RequestAuth,
} from "../../request/model";
import { OAuth2Editor } from "./AuthOAuth2";
import { useStore } from "../../store/store";
import { Select } from "../../ui/Select";
import { AUTH_TYPE_INFO, authTypeInfo } from "./labels";
import { PlainField, SecretField } from "./SecretField";
import "./request.css";

const AUTH_OPTIONS = AUTH_TYPE_INFO.map((info) => ({ value: info.type, label: info.label }));
const LOCATION_OPTIONS = [
  { value: "header" as const, label: "Header" },
  { value: "query" as const, label: "Query Params" },
];

export interface AuthEditorProps {
  tabId: string;
  auth: RequestAuth;
  /** Edits something other than the tab's draft (a collection's or folder's own authorization). */
  onChange?: (auth: RequestAuth) => void;
  /** Offers "Inherit from parent"; a collection has no parent to inherit from. */
  inheritable?: boolean;
  /** Says where an inherited authorization comes from. */
  inheritedFrom?: string | null;
}

/** The request's authorisation: one record holds every type's fields, so switching type loses nothing. */
export function AuthEditor({ tabId, auth, onChange, inheritable = true, inheritedFrom }: AuthEditorProps) {
  const updateDraft = useStore((state) => state.updateDraft);
  const set = (fields: Partial<RequestAuth>) =>
    onChange
      ? onChange({ ...auth, ...fields })
      : updateDraft(tabId, (draft) => ({ auth: { ...draft.auth, ...fields } }));
  const options = inheritable ? AUTH_OPTIONS : AUTH_OPTIONS.filter((option) => option.value !== "inherit");
  const info = authTypeInfo(auth.type);
  const digest = auth.digest ?? defaultDigestAuth();
  const setDigest = (fields: Partial<DigestAuth>) => set({ digest: { ...digest, ...fields } });
  const aws = auth.awsv4 ?? defaultAwsV4Auth();
  const setAws = (fields: Partial<AwsV4Auth>) => set({ awsv4: { ...aws, ...fields } });

  return (
    <div className="vt-auth">
      <div className="vt-auth__type">
        <div className="vt-field__label">Auth Type</div>
        <Select label="Authorization type" value={auth.type} options={options} onChange={(type) => set({ type })} />
        <p className="vt-auth__description">{info.description}</p>
      </div>
      <div className="vt-auth__fields">
        {auth.type === "inherit" ? (
          <div className="vt-auth__empty">
            <div className="vt-auth__empty-title">Inherit from parent</div>
            <div className="vt-auth__empty-text">
              {inheritedFrom
                ? `Sends the authorization of ${inheritedFrom}.`
                : "No folder or collection above sets an authorization: nothing is sent."}
            </div>
          </div>
        ) : null}
        {auth.type === "none" ? (
          <div className="vt-auth__empty">
            <div className="vt-auth__empty-title">No authorization</div>
            <div className="vt-auth__empty-text">Choose an auth type to attach credentials to this request.</div>
          </div>
        ) : null}
        {auth.type === "bearer" ? (
          <SecretField
            label="Token"
            value={auth.bearerToken}
            placeholder="Token or {{authToken}}"
            onChange={(bearerToken) => set({ bearerToken })}
          />
        ) : null}
        {auth.type === "basic" ? (
          <>
            <PlainField
              label="Username"
              value={auth.basicUsername}
              placeholder="Username"
              onChange={(basicUsername) => set({ basicUsername })}
            />
            <SecretField
              label="Password"
              value={auth.basicPassword}
              placeholder="Password"
              onChange={(basicPassword) => set({ basicPassword })}
            />
          </>
        ) : null}
        {auth.type === "apikey" ? (
          <>
            <PlainField
              label="Key"
              value={auth.apiKeyName}
              placeholder="X-API-Key"
              onChange={(apiKeyName) => set({ apiKeyName })}
            />
            <SecretField
              label="Value"
              value={auth.apiKeyValue}
              placeholder="Value or {{apiKey}}"
              onChange={(apiKeyValue) => set({ apiKeyValue })}
            />
            <div className="vt-field">
              <div className="vt-field__label">Add to</div>
              <Select
                label="Add API key to"
                value={auth.apiKeyLocation}
                options={LOCATION_OPTIONS}
                onChange={(apiKeyLocation) => set({ apiKeyLocation })}
              />
            </div>
          </>
        ) : null}
        {auth.type === "digest" ? (
          <>
            <PlainField
              label="Username"
              value={digest.username}
              placeholder="Username"
              onChange={(username) => setDigest({ username })}
            />
            <SecretField
              label="Password"
              value={digest.password}
              placeholder="Password"
              onChange={(password) => setDigest({ password })}
            />
          </>
        ) : null}
        {auth.type === "awsv4" ? (
          <>
            <PlainField
              label="Access Key"
              value={aws.accessKey}
              placeholder="AKIA… or {{awsAccessKey}}"
              onChange={(accessKey) => setAws({ accessKey })}
            />
            <SecretField
              label="Secret Key"
              value={aws.secretKey}
              placeholder="Secret key or {{awsSecretKey}}"
              onChange={(secretKey) => setAws({ secretKey })}
            />
            <PlainField
              label="AWS Region"
              value={aws.region}
              placeholder="us-east-1"
              onChange={(region) => setAws({ region })}
            />
            <PlainField
              label="Service Name"
              value={aws.service}
              placeholder="s3, execute-api …"
              onChange={(service) => setAws({ service })}
            />
            <SecretField
              label="Session Token"
              value={aws.sessionToken}
              placeholder="Only for temporary credentials"
              onChange={(sessionToken) => setAws({ sessionToken })}
            />
          </>
        ) : null}
        {auth.type === "oauth2" ? (
          <OAuth2Editor tabId={tabId} oauth2={auth.oauth2} onChange={(oauth2) => set({ oauth2 })} />
        ) : null}
      </div>
    </div>
  );
}
