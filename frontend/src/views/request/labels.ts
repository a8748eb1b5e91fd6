// Texts and small derivations the request editor shows.

import { activeRows } from "../../request/prepare";
import type { AuthType, KeyValueRow } from "../../request/model";
import { UNTITLED_REQUEST } from "../../store/records";
import type { ContainerOption } from "../../tree/tree";

export interface AuthTypeInfo {
  type: AuthType;
  label: string;
  description: string;
}

export const AUTH_TYPE_INFO: readonly AuthTypeInfo[] = [
  {
    type: "inherit",
    label: "Inherit from parent",
    description: "Uses the authorization of the nearest folder or collection above this request.",
  },
  { type: "none", label: "No Auth", description: "This request does not use any authorization." },
  {
    type: "bearer",
    label: "Bearer Token",
    description: "Sends an Authorization header with a bearer token, such as a JWT or OAuth access token.",
  },
  {
    type: "basic",
    label: "Basic Auth",
    description: "Sends a Base64-encoded username and password in the Authorization header.",
  },
  {
    type: "apikey",
    label: "API Key",
    description: "Sends a key/value pair as a request header or as a query parameter.",
  },
  {
    type: "digest",
    label: "Digest Auth",
    description:
      "Answers the server's Digest challenge with a username and password; the password never goes over the wire.",
  },
  {
    type: "awsv4",
    label: "AWS Signature",
    description: "Signs the request with AWS Signature Version 4 using an access key and secret key.",
  },
  {
    type: "oauth2",
    label: "OAuth 2.0",
    description:
      "Gets an access token from an authorization server and sends it with the request. Tokens are kept in the system keyring.",
  },
];

export function authTypeInfo(type: AuthType): AuthTypeInfo {
  return AUTH_TYPE_INFO.find((info) => info.type === type) ?? AUTH_TYPE_INFO[1];
}

/** Whether the page runs on an Apple platform, where shortcuts use ⌘. */
export function isApplePlatform(
  nav: { platform?: string; userAgent?: string } | undefined = globalThis.navigator,
): boolean {
  if (!nav) return false;
  return /Mac|iPhone|iPad|iPod/i.test(nav.platform ?? "") || /Mac OS X|Macintosh/i.test(nav.userAgent ?? "");
}

/** The shortcut modifier as buttons name it: "⌘" on Apple platforms, "Ctrl" elsewhere. */
export function modifierName(apple = isApplePlatform()): string {
  return apple ? "⌘" : "Ctrl";
}

/** The menu hint for Cmd/Ctrl+Enter. */
export function sendHint(apple = isApplePlatform()): string {
  return apple ? "⌘↵" : "Ctrl+↵";
}

/** Number of headers that will be sent: enabled, with a key that is not blank. */
export function activeHeaderCount(rows: readonly KeyValueRow[]): number {
  return activeRows(rows).length;
}

export function hasScript(text: string): boolean {
  return text.trim() !== "";
}

/** A container's label in the "Save to" picker: one em space per depth level before its name. */
export function containerLabel(option: ContainerOption): string {
  return `${"\u2003".repeat(option.depth)}${option.label}`;
}

/** The name the save form starts with: empty for a tab still called "Untitled Request". */
export function initialSaveName(tabName: string): string {
  return tabName === UNTITLED_REQUEST ? "" : tabName;
}

/** The check box name of a row: "Enable ${key}", with "row" for an empty key. */
export function enableRowLabel(key: string): string {
  return `Enable ${key === "" ? "row" : key}`;
}

/** The texts of the question asked before a tab with unsaved changes is closed. */
export function closePromptText(name: string): { title: string; description: string } {
  return {
    title: `Save changes to “${name}”?`,
    description: "Your changes will be lost if you close this tab without saving them.",
  };
}
