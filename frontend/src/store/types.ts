// The records the store holds: its own (tabs, environments, history,
// settings, toasts) and those whose behaviour lives elsewhere (sending,
// scripts, the workspace document, API definitions, the cloud account). Kept
// free of any implementation, so every module can import them without pulling
// in the code that produces them.

import type { Cookie, Timings } from "../bridge/backend";
import type { RequestDraft } from "../request/model";
import type { ScriptLog, TestResult } from "../script/types";
import type { Collection, RequestNode } from "../tree/tree";
import type { HistoryRequest } from "./historyRequest";

export type { HistoryRequest };

export type { Cookie, Timings };

/** A response as a tab keeps it: the backend's record with lists never null. */
export interface ReceivedResponse {
  status: number;
  statusText: string;
  headers: { key: string; value: string }[];
  cookies: Cookie[];
  body: string;
  bodyEncoding: "text" | "base64";
  truncated: boolean;
  contentType: string;
  timeMs: number;
  sizeBytes: number;
  /** Page clock (ms since the epoch) when the response reached the UI. */
  receivedAt: number;
  /** Where the time went, phase by phase; only the desktop backend measures it. */
  timings?: Timings;
  /** "1.1", "2" …: the HTTP version of the response, when the backend reports it. */
  httpVersion?: string;
}

// A tab keeps its last script results; the worker's message types are the source.
export type { ScriptLog, ScriptPhase, TestResult } from "../script/types";
/** An imported OpenAPI/Swagger definition remembered in the workspace. */
export interface ApiDefinition {
  id: string;
  name: string;
  /** The definition's version, or "—" when it has none. */
  version: string;
  /** Format and version of the definition, such as "OpenAPI 3.0.3". */
  spec: string;
  endpoints: number;
  collectionId: string;
  sourcePath: string;
  importedAt: number;
}

export interface EnvironmentVariable {
  id: string;
  key: string;
  value: string;
  /** Masked on screen only; stored like any other value. */
  secret: boolean;
}

export interface Environment {
  id: string;
  name: string;
  variables: EnvironmentVariable[];
}

export interface HistoryEntry {
  id: string;
  requestId: string | null;
  name: string;
  method: string;
  url: string;
  /** Null when the send failed. */
  status: number | null;
  timeMs: number | null;
  timestamp: number;
  /** Body size of the response; absent in entries of older files and for failed sends. */
  sizeBytes?: number | null;
  /** The whole request as sent, secrets left out; absent in entries of older files. */
  request?: HistoryRequest;
}

/** The saved workspace, version 2. Tabs, panels, toasts and the account are not part of it. */
export interface WorkspaceDocument {
  version: 2;
  collections: Collection[];
  environments: Environment[];
  activeEnvironmentId: string | null;
  history: HistoryEntry[];
  apis: ApiDefinition[];
  expanded: Record<string, boolean>;
  /** Variables of every request, below all other scopes; absent in files written before globals. */
  globals?: EnvironmentVariable[];
}

export type WorkspaceRole = "owner" | "editor" | "viewer";

/** The workspace whose document is open: the personal one, or a team's. */
export interface ActiveWorkspace {
  /** "local" for the personal workspace, "team-${id}" for a team workspace. */
  key: string;
  /** Cloud id; null while signed out. */
  id: number | null;
  name: string;
  /** Null while signed out. */
  role: WorkspaceRole | null;
  personal: boolean;
}

export interface CloudUser {
  id: number;
  email: string;
  name: string;
  avatarUrl: string;
  /** Until it is, the service shows the user no invitations. */
  emailVerified: boolean;
}

export interface CloudWorkspace {
  id: number;
  name: string;
  personal: boolean;
  role: WorkspaceRole;
  version: number;
  updatedAt: string;
}

export interface Invitation {
  id: number;
  workspaceId: number;
  workspaceName: string;
  email: string;
  role: WorkspaceRole;
  invitedBy: string;
  createdAt: string;
}

/** The backend's account answer; the three configuration keys are always filled. */
export interface AccountState {
  configured: boolean;
  googleConfigured: boolean;
  signedIn: boolean;
  apiUrl: string;
  user: CloudUser | null;
  workspaces: CloudWorkspace[] | null;
  invitations: Invitation[] | null;
}

export type SyncStatus = "off" | "syncing" | "synced" | "offline" | "error";

export type ConfigTab = "params" | "authorization" | "headers" | "body" | "pre-request" | "tests" | "settings";
export type ResponseTab = "body" | "cookies" | "headers" | "tests";
export type ResponseMode = "pretty" | "raw" | "preview" | "visualize";
export type ResponseFormat = "json" | "xml" | "html" | "text";
export type TabStatus = "idle" | "sending" | "error";

/** One open editor tab. Tabs are never saved; the UI starts with one new tab. */
export interface Tab {
  id: string;
  /** The saved request this tab edits; null for an unsaved request. */
  requestId: string | null;
  name: string;
  draft: RequestDraft;
  /**
   * The saved request as this tab last knew it (opened, saved or synced); a
   * save applies only the fields that differ from it. Null for an unsaved request.
   */
  base: RequestNode | null;
  /** Holds changes not saved to the tree. */
  dirty: boolean;
  configTab: ConfigTab;
  responseTab: ResponseTab;
  responseMode: ResponseMode;
  responseFormat: ResponseFormat;
  /** JSONPath filter of a JSON response body; absent or blank shows the whole body. */
  responseFilter?: string;
  status: TabStatus;
  error: string | null;
  response: ReceivedResponse | null;
  testResults: TestResult[] | null;
  scriptLogs: ScriptLog[];
}

export interface Settings {
  wrapLines: boolean;
  editorFontSize: number;
  requestTimeoutMs: number;
  followRedirects: boolean;
  verifySsl: boolean;
  codeTarget: string;
  codeResolveVariables: boolean;
  /** Indentation of snippets: "2", "4" or "tab". */
  codeIndent: string;
  /** Whether snippets follow redirects. */
  codeFollowRedirects: boolean;
  /** Time limit written into snippets in milliseconds; 0 writes none. */
  codeTimeoutMs: number;
}

export type Theme = "light" | "dark";
export type ToastTone = "info" | "success" | "error";

export interface Toast {
  id: string;
  message: string;
  tone: ToastTone;
}

export type SidebarView = "collections" | "environments" | "history" | "apis" | "settings";
