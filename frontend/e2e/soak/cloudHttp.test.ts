// The soak's cloud calls answer as the desktop client does (src/cloud/client_test.cc):
// a local HTTP server gives canned answers, and the errors and results must match.

import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HttpCloud, SESSION_EXPIRED, type TokenStore } from "./cloudHttp";

interface Answer {
  status: number;
  body: string;
  type?: string;
}

let answer: Answer = { status: 200, body: "{}" };
let seen: { method: string; url: string; headers: IncomingMessage["headers"]; body: string } | null = null;
let server: Server;
let url = "";

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      seen = { method: req.method ?? "", url: req.url ?? "", headers: req.headers, body };
      res.writeHead(answer.status, { "Content-Type": answer.type ?? "application/json" });
      res.end(answer.body);
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((done) => server.close(() => done())));

function tokens(token = "tok"): TokenStore & { current: string } {
  const store = {
    current: token,
    load: () => store.current,
    save: (next: string) => void (store.current = next),
    remove: () => void (store.current = ""),
  };
  return store;
}

const failure = (call: Promise<unknown>) =>
  call.then(
    () => null,
    (err: Error) => err.message,
  );

describe("HttpCloud", () => {
  it.each([
    { name: "empty 200 body", answer: { status: 200, body: "" }, want: /^unexpected server response: / },
    {
      name: "error envelope",
      answer: { status: 500, body: '{"error":"database is on fire"}' },
      want: "database is on fire",
    },
    {
      name: "html 502",
      answer: { status: 502, body: "<html></html>", type: "text/html" },
      want: "server error: 502 Bad Gateway",
    },
    {
      name: "envelope without text",
      answer: { status: 503, body: '{"error":""}' },
      want: "server error: 503 Service Unavailable",
    },
    { name: "401", answer: { status: 401, body: '{"error":"ignored"}' }, want: SESSION_EXPIRED },
  ])("a pull answered with $name", async ({ answer: given, want }) => {
    answer = given;
    const message = await failure(new HttpCloud(`${url}//`, tokens()).PullWorkspace(3));
    if (typeof want === "string") expect(message).toBe(want);
    else expect(message).toMatch(want);
    expect(seen).toMatchObject({ method: "GET", url: "/v1/workspaces/3/data" });
    expect(seen!.headers).toMatchObject({ "content-type": "application/json", authorization: "Bearer tok" });
  });

  it.each([
    { status: 401, body: '{"error":"incorrect email or password"}', want: "incorrect email or password" },
    { status: 403, body: '{"error":"verify your e-mail address first"}', want: "verify your e-mail address first" },
  ])("a sign-in refused with $status tells the service's reason", async ({ status, body, want }) => {
    answer = { status, body };
    const keychain = tokens("");
    expect(await failure(new HttpCloud(url, keychain).SignInWithPassword("a@b.co", "password1"))).toBe(want);
    expect(seen?.headers.authorization).toBeUndefined();
    expect(JSON.parse(seen!.body)).toMatchObject({ email: "a@b.co", password: "password1" });
  });

  it("pushes the document as a JSON value and reads a conflict", async () => {
    answer = {
      status: 409,
      body: '{"version":7,"data":{"schema":1},"updatedAt":"2024-05-01T12:00:00Z","error":"moved"}',
    };
    const result = await new HttpCloud(url, tokens()).PushWorkspace(3, 5, '{"schema":1,"collections":[]}');
    expect(seen).toMatchObject({ method: "PUT", body: '{"baseVersion":5,"data":{"schema":1,"collections":[]}}' });
    expect(result).toEqual({
      version: 0,
      updatedAt: "",
      conflict: true,
      remote: { version: 7, data: { schema: 1 }, updatedAt: "2024-05-01T12:00:00Z" },
    });
    answer = { status: 200, body: '{"version":8,"updatedAt":"t"}' };
    expect(await new HttpCloud(url, tokens()).PushWorkspace(3, 7, "{}")).toEqual({
      version: 8,
      updatedAt: "t",
      conflict: false,
      remote: null,
    });
    expect(await failure(new HttpCloud(url, tokens()).PushWorkspace(3, 7, "{"))).toBe(
      "workspace data is not valid JSON",
    );
  });

  it("a missing session, an expired one and an unreachable service", async () => {
    expect(await failure(new HttpCloud(url, tokens("")).PullWorkspace(3))).toBe(SESSION_EXPIRED);
    const keychain = tokens();
    answer = { status: 401, body: "" };
    expect(await new HttpCloud(url, keychain).GetAccount()).toMatchObject({ signedIn: false });
    expect(keychain.current).toBe("");
    expect(await failure(new HttpCloud("http://127.0.0.1:9/", tokens()).PullWorkspace(3))).toBe(
      "Vantory server is not reachable at http://127.0.0.1:9",
    );
  });
});
