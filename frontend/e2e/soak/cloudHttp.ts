// The cloud calls of the desktop backend, for the engine running in Node: the
// same paths, bodies, statuses and error texts as the C++ client (src/cloud)
// and the bound methods around it (src/app/methods_cloud.cpp), over Node's
// fetch. Used by the soak and the sync benchmark. The session token lives in the device's
// keychain file, as the app keeps it in the Secret Service.

import { existsSync, readFileSync, readdirSync } from "node:fs";
import { STATUS_CODES } from "node:http";
import { join } from "node:path";
import type { LiveEvents, WorkspaceVersions } from "../../src/bridge/backend";
import type { AccountState, CloudWorkspace, Invitation, WorkspaceRole } from "../../src/store/types";
import type { CloudBackend, PushResult, WorkspaceData, WorkspaceMembers } from "../../src/sync/ports";

/** The newest verification code the service mailed to `email` (without SMTP it writes each mail to a file). */
export async function mailedCode(mailDir: string, email: string): Promise<string> {
  for (let tries = 0; tries < 100; tries++) {
    const names = existsSync(mailDir)
      ? readdirSync(mailDir)
          .filter((name) => name.endsWith(".eml"))
          .sort()
      : [];
    for (const name of names.reverse()) {
      const mail = readFileSync(join(mailDir, name), "utf8");
      const code = /verification code is (\d{6})/.exec(mail)?.[1];
      if (code && mail.includes(`\r\nTo: ${email}\r\n`)) return code;
    }
    await new Promise((done) => setTimeout(done, 50));
  }
  throw new Error(`no verification code was mailed to ${email}`);
}

export const SESSION_EXPIRED = "session expired; sign in again";
const CALL_TIMEOUT_MS = 30_000;
const LOGOUT_TIMEOUT_MS = 5_000;

/** Where the token is kept between runs. */
export interface TokenStore {
  load(): string;
  save(token: string): void;
  remove(): void;
}

export interface HttpCloudOptions {
  /** Before each call: a pause (random network delay) and the chance to refuse as unreachable. */
  beforeCall?: (method: string, path: string, body: unknown) => Promise<void>;
  /** After each call that went past `beforeCall`, however it ended. */
  afterCall?: () => void;
  /** Every answer of the service, whether or not the caller is still there to take it. */
  onAnswer?: (method: string, path: string, status: number, body: unknown) => void;
}

class CallError extends Error {}

type Json = Record<string, unknown>;

export class HttpCloud implements CloudBackend {
  private readonly baseUrl: string;

  constructor(
    apiUrl: string,
    private readonly tokens: TokenStore,
    private readonly options: HttpCloudOptions = {},
  ) {
    this.baseUrl = apiUrl.replace(/\/+$/, "");
  }

  /** Part of the client's `do`: one request, its answer decoded or turned into the error text. */
  private async call<T>(
    token: string,
    method: string,
    path: string,
    body?: unknown,
    accepted: number[] = [],
    timeoutMs = CALL_TIMEOUT_MS,
    signIn = false,
    ifNoneMatch = "",
  ): Promise<{ status: number; value: T | undefined }> {
    await this.options.beforeCall?.(method, path, body);
    try {
      return await this.send<T>(token, method, path, body, accepted, timeoutMs, signIn, ifNoneMatch);
    } finally {
      this.options.afterCall?.();
    }
  }

  private async send<T>(
    token: string,
    method: string,
    path: string,
    body: unknown,
    accepted: number[],
    timeoutMs: number,
    signIn: boolean,
    ifNoneMatch: string,
  ): Promise<{ status: number; value: T | undefined }> {
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (token !== "") headers.Authorization = `Bearer ${token}`;
    if (ifNoneMatch !== "") headers["If-None-Match"] = ifNoneMatch;
    let response: Response;
    let text: string;
    try {
      response = await fetch(this.baseUrl + path, {
        method,
        headers,
        body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
        signal: AbortSignal.timeout(timeoutMs),
      });
      text = await response.text();
    } catch {
      throw new CallError(`Vantory server is not reachable at ${this.baseUrl}`);
    }
    const status = response.status;
    let parsed: unknown;
    let parseError: string | null = null;
    try {
      parsed = text === "" ? undefined : JSON.parse(text);
      if (text === "") parseError = "unexpected end of input";
    } catch (err) {
      parseError = err instanceof Error ? err.message : String(err);
    }
    this.options.onAnswer?.(method, path, status, parsed);
    if (status < 300 || accepted.includes(status)) {
      if (status === 204 || status === 304) return { status, value: undefined };
      if (parseError !== null) throw new CallError(`unexpected server response: ${parseError}`);
      return { status, value: parsed as T };
    }
    // A sign-in's 401 is the service's refusal, with its own reason; any other call's, an expired session.
    if (status === 401 && !signIn) throw new CallError(SESSION_EXPIRED);
    const envelope = parsed as Json | undefined;
    const message = typeof envelope?.error === "string" ? envelope.error : "";
    throw new CallError(message || `server error: ${status} ${STATUS_CODES[status] ?? ""}`.trimEnd());
  }

  /** A call with the stored session; without one it fails before any traffic. */
  private async session<T>(method: string, path: string, body?: unknown, accepted?: number[]) {
    const token = this.tokens.load();
    if (token === "") throw new CallError(SESSION_EXPIRED);
    return this.call<T>(token, method, path, body, accepted);
  }

  private async sessionValue<T>(method: string, path: string, body?: unknown): Promise<T> {
    return (await this.session<T>(method, path, body)).value as T;
  }

  private signedOut(): AccountState {
    return {
      configured: true,
      googleConfigured: false,
      signedIn: false,
      apiUrl: this.baseUrl,
      user: null,
      workspaces: null,
      invitations: null,
    };
  }

  private accountState(account: Json | undefined): AccountState {
    return {
      ...this.signedOut(),
      signedIn: true,
      user: (account?.user as AccountState["user"]) ?? null,
      workspaces: (account?.workspaces as CloudWorkspace[] | undefined) ?? null,
      invitations: (account?.invitations as Invitation[] | undefined) ?? null,
    };
  }

  private async signIn(path: string, body: Json): Promise<AccountState> {
    const { value } = await this.call<Json>(
      "",
      "POST",
      path,
      { ...body, device: "soak (node)" },
      [],
      CALL_TIMEOUT_MS,
      true,
    );
    const token = typeof value?.token === "string" ? value.token : "";
    this.tokens.save(token);
    return this.accountState(value);
  }

  GetAccount = async (): Promise<AccountState> => {
    const token = this.tokens.load();
    if (token === "") return this.signedOut();
    try {
      return this.accountState((await this.call<Json>(token, "GET", "/v1/me")).value);
    } catch (err) {
      if (err instanceof Error && err.message === SESSION_EXPIRED) {
        this.tokens.remove();
        return this.signedOut();
      }
      throw err;
    }
  };

  SignInWithPassword = (email: string, password: string) => this.signIn("/v1/auth/login", { email, password });

  RegisterWithPassword = (email: string, password: string, name: string) =>
    this.signIn("/v1/auth/register", { email, password, name });

  VerifyEmail = async (code: string): Promise<AccountState> =>
    this.accountState(await this.sessionValue<Json>("POST", "/v1/auth/verify", { code }));

  ResendVerification = async (): Promise<void> => void (await this.session("POST", "/v1/auth/verify/resend"));

  SignInWithGoogle = async (): Promise<AccountState> => {
    throw new CallError("Google sign-in is not configured for this build");
  };

  CancelSignIn = async (): Promise<void> => undefined;

  SignOut = async (): Promise<void> => {
    const token = this.tokens.load();
    if (token !== "") {
      await this.call(token, "POST", "/v1/auth/logout", undefined, [], LOGOUT_TIMEOUT_MS).catch(() => undefined);
    }
    this.tokens.remove();
  };

  PullWorkspace = (id: number) => this.sessionValue<WorkspaceData>("GET", `/v1/workspaces/${id}/data`);

  PushWorkspace = async (id: number, baseVersion: number, data: string): Promise<PushResult> => {
    try {
      JSON.parse(data);
    } catch {
      throw new CallError("workspace data is not valid JSON");
    }
    // The document travels as it is, a JSON value inside the body.
    const body = `{"baseVersion":${baseVersion},"data":${data}}`;
    const { status, value } = await this.session<Json>("PUT", `/v1/workspaces/${id}/data`, body, [409]);
    const version = typeof value?.version === "number" ? value.version : 0;
    const updatedAt = typeof value?.updatedAt === "string" ? value.updatedAt : "";
    if (status === 409) {
      return { version: 0, updatedAt: "", conflict: true, remote: { version, data: value?.data ?? null, updatedAt } };
    }
    return { version, updatedAt, conflict: false, remote: null };
  };

  PullWorkspaceIfChanged = async (id: number, knownVersion: number): Promise<WorkspaceData | null> => {
    const token = this.tokens.load();
    if (token === "") throw new CallError(SESSION_EXPIRED);
    const path = `/v1/workspaces/${id}/data`;
    const { status, value } = await this.call<WorkspaceData>(
      token,
      "GET",
      path,
      undefined,
      [304],
      CALL_TIMEOUT_MS,
      false,
      `"${knownVersion}"`,
    );
    return status === 304 ? null : (value as WorkspaceData);
  };

  WorkspaceVersions = (id: number) => this.sessionValue<WorkspaceVersions>("GET", `/v1/workspaces/${id}/versions`);

  RestoreWorkspaceVersion = (id: number, version: number) =>
    this.sessionValue<WorkspaceData>("POST", `/v1/workspaces/${id}/versions/${version}/restore`);

  /** The soak's clients sync on their own schedule; the app's live updates are tested in the desktop app. */
  WaitCloudEvents = async (): Promise<LiveEvents> => {
    throw new CallError("live updates are only available in the desktop app");
  };

  CreateWorkspace = (name: string) => this.sessionValue<CloudWorkspace>("POST", "/v1/workspaces", { name });
  RenameWorkspace = async (id: number, name: string) =>
    void (await this.session("PATCH", `/v1/workspaces/${id}`, { name }));
  DeleteWorkspace = async (id: number) => void (await this.session("DELETE", `/v1/workspaces/${id}`));
  WorkspaceMembers = (id: number) => this.sessionValue<WorkspaceMembers>("GET", `/v1/workspaces/${id}/members`);
  SetMemberRole = async (id: number, userId: number, role: WorkspaceRole) =>
    void (await this.session("PATCH", `/v1/workspaces/${id}/members/${userId}`, { role }));
  RemoveMember = async (id: number, userId: number) =>
    void (await this.session("DELETE", `/v1/workspaces/${id}/members/${userId}`));
  InviteMember = (id: number, email: string, role: WorkspaceRole) =>
    this.sessionValue<Invitation>("POST", `/v1/workspaces/${id}/invitations`, { email, role });
  CancelInvitation = async (id: number, invitationId: number) =>
    void (await this.session("DELETE", `/v1/workspaces/${id}/invitations/${invitationId}`));
  AcceptInvitation = (invitationId: number) =>
    this.sessionValue<CloudWorkspace>("POST", `/v1/invitations/${invitationId}/accept`);
  DeclineInvitation = async (invitationId: number) =>
    void (await this.session("POST", `/v1/invitations/${invitationId}/decline`));
}
