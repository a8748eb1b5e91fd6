import { describe, expect, test } from "vitest";
import { AUTH_NEEDS_DESKTOP, sendInPage } from "../send/execute";
import { tokenExpiryText } from "../views/request/authLabels";
import {
  copyAuth,
  copyRequestDraft,
  defaultAuth,
  defaultOAuth2Auth,
  makeRequestDraft,
  type RequestAuth,
} from "./model";
import { oauth2Settings, prepareRequest } from "./prepare";

const variables = [
  { key: "user", value: "ann" },
  { key: "secret", value: "s3" },
  { key: "host", value: "id.example" },
];

function draftWith(auth: Partial<RequestAuth>) {
  return makeRequestDraft({ url: "https://api.example/x", auth: { ...defaultAuth(), ...auth } });
}

describe("authorization the backend applies", () => {
  test.each<[string, Partial<RequestAuth>, Record<string, unknown>]>([
    [
      "digest",
      { type: "digest", digest: { username: "{{user}}", password: "{{secret}}" } },
      { type: "digest", username: "ann", password: "s3", oauth2: null },
    ],
    [
      "aws signature, trimmed",
      {
        type: "awsv4",
        awsv4: { accessKey: " AK ", secretKey: "{{secret}}", region: "eu-west-1", service: "s3", sessionToken: "" },
      },
      { type: "awsv4", accessKey: "AK", secretKey: "s3", region: "eu-west-1", service: "s3", sessionToken: "" },
    ],
    [
      "oauth2",
      {
        type: "oauth2",
        oauth2: {
          ...defaultOAuth2Auth(),
          tokenUrl: "https://{{host}}/token",
          clientSecret: "{{secret}}",
          addTo: "query",
        },
      },
      {
        type: "oauth2",
        oauth2: expect.objectContaining({
          tokenUrl: "https://id.example/token",
          clientSecret: "s3",
          addTo: "query",
          queryName: "access_token",
        }),
      },
    ],
    ["digest chosen before any field", { type: "digest" }, { type: "digest", username: "", password: "" }],
  ])("%s", (_name, auth, expected) => {
    const prepared = prepareRequest(draftWith(auth), variables);
    expect(prepared.auth).toMatchObject(expected);
    expect(prepared.headers.find((h) => h.key === "Authorization")).toBeUndefined();
  });

  test("other types send nothing for the backend to apply", () => {
    expect(prepareRequest(draftWith({ type: "bearer", bearerToken: "t" }), []).auth).toBeUndefined();
    expect(
      prepareRequest(draftWith({ type: "none", digest: { username: "u", password: "p" } }), []).auth,
    ).toBeUndefined();
  });

  test("the page cannot send them", async () => {
    const prepared = prepareRequest(draftWith({ type: "digest" }), []);
    const never = () => Promise.reject(new Error("fetch must not run"));
    await expect(sendInPage(prepared, new AbortController().signal, {}, { fetch: never })).rejects.toThrow(
      AUTH_NEEDS_DESKTOP,
    );
  });

  test("oauth2Settings carries the call id and defaults", () => {
    const settings = oauth2Settings(draftWith({ type: "oauth2" }), [], "oauth_1");
    expect(settings).toMatchObject({ id: "oauth_1", grantType: "authorization_code", usePkce: true, addTo: "header" });
  });
});

describe("copyAuth", () => {
  test("shares no records and repairs damaged ones", () => {
    const source = draftWith({
      type: "oauth2",
      digest: { username: "u", password: "p" },
      oauth2: { ...defaultOAuth2Auth(), clientId: "app" },
    });
    const copy = copyRequestDraft(source);
    expect(copy.auth).toEqual(source.auth);
    expect(copy.auth.digest).not.toBe(source.auth.digest);
    expect(copy.auth.oauth2).not.toBe(source.auth.oauth2);

    const damaged = copyAuth({
      type: "oauth2",
      oauth2: { grantType: "implicit", clientId: 5, addTo: "cookie" } as never,
      awsv4: null as never,
    });
    expect(damaged.oauth2).toEqual(defaultOAuth2Auth());
    expect(damaged.awsv4).toMatchObject({ region: "us-east-1", accessKey: "" });
    expect(copyAuth(undefined)).toEqual(defaultAuth());
  });
});

describe("tokenExpiryText", () => {
  const details = {
    present: true,
    tokenType: "Bearer",
    scope: "",
    expiresAt: 0,
    obtainedAt: 0,
    refreshable: false,
    expired: false,
  };
  test.each([
    ["none", null, "No access token yet."],
    ["absent", { ...details, present: false }, "No access token yet."],
    ["no expiry", details, "Access token ready; the server did not say when it expires."],
    ["an hour", { ...details, expiresAt: 1000 + 3600 }, "Access token ready; expires in 1 h."],
    ["seconds", { ...details, expiresAt: 1030 }, "Access token ready; expires in 30 s."],
    ["expired", { ...details, expired: true }, "The access token has expired."],
    [
      "expired, refreshable",
      { ...details, expired: true, refreshable: true },
      "The access token has expired; it is refreshed at the next send.",
    ],
  ])("%s", (_name, value, text) => {
    expect(tokenExpiryText(value, 1000 * 1000)).toBe(text);
  });
});
