import { describe, expect, it } from "vitest";
import {
  classifySyncFailure,
  parseSyncState,
  recordOf,
  signedOutAccount,
  withRecord,
  withoutRecord,
  workspaceRecord,
} from "./state";

describe("parseSyncState", () => {
  it.each([
    ["absent", null, null],
    ["not JSON", "{", null],
    ["neither form", '{"userId":1}', null],
    ["a list", "[]", null],
    [
      "current form",
      '{"userId":1,"workspaces":{"7":{"version":3,"dirty":true}}}',
      { userId: 1, workspaces: { "7": { version: 3, dirty: true } } },
    ],
    [
      "damaged records",
      '{"userId":1,"workspaces":{"7":{"version":"x"},"8":null}}',
      { userId: 1, workspaces: { "7": { version: 0, dirty: false } } },
    ],
    [
      "older form",
      '{"userId":2,"workspaceId":9,"version":4,"dirty":true}',
      { userId: 2, workspaces: { "9": { version: 4, dirty: true } } },
    ],
    [
      "older form, fields missing",
      '{"userId":2,"workspaceId":9}',
      { userId: 2, workspaces: { "9": { version: 0, dirty: false } } },
    ],
  ])("%s", (_name, text, expected) => {
    expect(parseSyncState(text)).toEqual(expected);
  });

  it("makes, replaces and drops records without touching the input", () => {
    const state = { userId: 1, workspaces: {} };
    expect(recordOf(state, 5)).toEqual({ version: 0, dirty: false });
    const next = withRecord(state, 5, { version: 2, dirty: true });
    expect(recordOf(next, 5)).toEqual({ version: 2, dirty: true });
    expect(state.workspaces).toEqual({});
    expect(withoutRecord(next, 5).workspaces).toEqual({});
  });
});

describe("records and messages", () => {
  it.each([
    [{ id: 3, name: "Mine", personal: true, role: "owner" as const }, "local"],
    [{ id: 12, name: "Team", personal: false, role: "viewer" as const }, "team-12"],
  ])("workspace record of %j", (ws, key) => {
    expect(workspaceRecord({ ...ws, version: 1, updatedAt: "" })).toEqual({
      key,
      id: ws.id,
      name: ws.name,
      role: ws.role,
      personal: ws.personal,
    });
  });

  it.each([
    ["session expired; sign in again", "session-expired"],
    ["Please SIGN IN AGAIN", "session-expired"],
    ["cloud service not reachable: dial tcp", "offline"],
    ["The workspace keeps changing on the server; try syncing again", "error"],
  ])("classifies %j", (message, kind) => {
    expect(classifySyncFailure(message)).toBe(kind);
  });

  it("keeps the configuration of a signed-out account", () => {
    expect(signedOutAccount(null)).toMatchObject({
      configured: false,
      googleConfigured: false,
      apiUrl: "",
      signedIn: false,
    });
    const account = {
      configured: true,
      googleConfigured: true,
      apiUrl: "https://x",
      signedIn: true,
      user: null,
      workspaces: [],
      invitations: [],
    };
    expect(signedOutAccount(account)).toEqual({ ...account, signedIn: false, workspaces: null, invitations: null });
  });
});
