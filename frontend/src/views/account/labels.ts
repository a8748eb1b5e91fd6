// Texts and small rules of the account views, kept apart from the layout so
// they can be checked without drawing anything.

import type { ActiveWorkspace, SyncStatus, WorkspaceRole } from "../../store";
import type { SyncActivityEntry } from "../../sync/activity";
import { utf8Length } from "../../text/text";
import { formatRelativeTime } from "../../ui/format";

export interface RoleOption {
  value: WorkspaceRole;
  label: string;
  hint: string;
}

export const roleOptions: readonly RoleOption[] = [
  { value: "owner", label: "Owner", hint: "Manages members" },
  { value: "editor", label: "Editor", hint: "Can edit" },
  { value: "viewer", label: "Viewer", hint: "Read only" },
];

export const roleDescriptions: Record<WorkspaceRole, string> = {
  owner: "Owners edit everything, invite people, change roles and delete the workspace.",
  editor: "Editors change requests, collections and environments.",
  viewer: "Viewers browse and send requests but cannot change anything.",
};

export function roleLabel(role: string | null | undefined): string {
  return roleOptions.find((option) => option.value === role)?.label ?? "Viewer";
}

export function capitalized(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The letter shown instead of a picture; empty when there is none. */
export function initialOf(...candidates: (string | null | undefined)[]): string {
  for (const candidate of candidates) {
    const text = (candidate ?? "").trim();
    if (text) return text.charAt(0).toUpperCase();
  }
  return "";
}

/** The second line of the workspace menu's trigger. */
export function workspaceSubtitle(workspace: ActiveWorkspace, signedIn: boolean): string {
  if (workspace.personal) return signedIn ? "Personal · synced" : "Personal · on this device";
  return `Team · ${roleLabel(workspace.role)}`;
}

/** The hint beside "Sync now" in the account menu. */
export function syncHint(status: SyncStatus, lastSyncedAt: number | null, now: number): string {
  if (status === "syncing") return "Syncing…";
  if (status === "offline") return "Offline";
  if (status === "error") return "Error";
  return lastSyncedAt !== null ? formatRelativeTime(lastSyncedAt, now) : "";
}

/** The label of the status bar's sync button. */
export const syncLabels: Record<Exclude<SyncStatus, "off">, string> = {
  syncing: "Syncing…",
  synced: "Synced",
  offline: "Offline",
  error: "Sync error",
};

export const PASSWORD_MIN_LENGTH = 8;
export const PASSWORD_MAX_BYTES = 72;
const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export type AuthMode = "signin" | "create";

export interface AuthForm {
  mode: AuthMode;
  email: string;
  password: string;
  confirm: string;
}

/** The first problem of the sign-in form, or null when it may be sent. */
export function validateAuthForm(form: AuthForm): string | null {
  if (!EMAIL_PATTERN.test(form.email.trim())) return "Enter a valid email address.";
  if (Array.from(form.password).length < PASSWORD_MIN_LENGTH) {
    return `Password must be at least ${PASSWORD_MIN_LENGTH} characters.`;
  }
  // The service hashes passwords with a 72-byte limit; longer ones would be cut silently.
  if (utf8Length(form.password) > PASSWORD_MAX_BYTES) return "Password is too long.";
  if (form.mode === "create" && form.confirm !== form.password) return "Passwords do not match.";
  return null;
}

const FIELD_LABELS: Record<string, string> = {
  name: "name",
  method: "method",
  url: "URL",
  params: "params",
  headers: "headers",
  auth: "authorization",
  body: "body",
  preRequestScript: "pre-request script",
  tests: "tests",
};

const KIND_LABELS: Record<SyncActivityEntry["kind"], string> = {
  collection: "Collection",
  folder: "Folder",
  request: "Request",
  environment: "Environment",
  variable: "Variable",
  api: "API definition",
};

/** What a sync activity entry is about: "\"Get user\" · URL", "Variable \"host\"". */
export function activityTitle(entry: SyncActivityEntry): string {
  const name = entry.name || "Untitled";
  if (entry.field === null) return `${KIND_LABELS[entry.kind]} "${name}"`;
  return `"${name}" · ${FIELD_LABELS[entry.field] ?? entry.field}`;
}

const VALUE_PREVIEW_LENGTH = 120;

/** The service's value in a line: text as it is, a variable as "key = value", anything else as JSON. */
export function activityValue(entry: SyncActivityEntry): string {
  const value = entry.theirs;
  let text: string;
  if (value === undefined || value === null) text = "(none)";
  else if (typeof value === "string") text = value === "" ? "(empty)" : value;
  else if (entry.kind === "variable" && typeof value === "object" && "key" in value && "value" in value) {
    text = `${String(value.key)} = ${String(value.value)}`;
  } else text = JSON.stringify(value);
  return text.length > VALUE_PREVIEW_LENGTH ? `${text.slice(0, VALUE_PREVIEW_LENGTH)}…` : text;
}
