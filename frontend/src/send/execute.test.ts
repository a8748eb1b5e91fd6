import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { HttpRequest, HttpResponse } from "../bridge/backend";
import { makeKeyValue, makeRequestDraft } from "../request/model";
import type { PreparedRequest } from "../request/prepare";
import { executeRequest, inPageUrl, sendInPage } from "./execute";

let server: Server;
let base: string;

beforeAll(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      if (url.pathname === "/slow") {
        setTimeout(() => res.writeHead(200).end("late"), 2000);
        return;
      }
      if (url.pathname === "/split") {
        // "é€" with each character cut between two writes.
        const bytes = Buffer.from("\ufeffé€", "utf8");
        res.writeHead(200, { "Content-Type": "text/plain" });
        res.write(bytes.subarray(0, 4));
        setTimeout(() => res.end(bytes.subarray(4)), 20);
        return;
      }
      if (url.pathname === "/teapot") {
        res.writeHead(418, "", { "Content-Type": "text/plain" }).end("short and stout");
        return;
      }
      if (url.pathname === "/redirect") {
        res.writeHead(302, { Location: "/echo" }).end();
        return;
      }
      const code = Number(url.searchParams.get("status") ?? 200);
      res.writeHead(code, "", { "Content-Type": "application/json", "X-Test": "yes" });
      res.end(
        JSON.stringify({
          method: req.method,
          type: req.headers["content-type"] ?? "",
          custom: req.headers["x-custom"] ?? "",
          body: "é" + body,
        }),
      );
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => {
  server.closeAllConnections();
  server.close();
});

const settings = { requestTimeoutMs: 5000, followRedirects: true, verifySsl: true };

function prepared(fields: Partial<PreparedRequest>): PreparedRequest {
  return { method: "GET", url: `${base}/echo`, headers: [], body: null, formFields: null, ...fields };
}

describe("sendInPage", () => {
  it("sends method, headers and body and reads the answer as text", async () => {
    const response = await sendInPage(
      prepared({
        method: "POST",
        headers: [
          { key: "X-Custom", value: "v" },
          { key: "Content-Type", value: "text/plain" },
        ],
        body: "hi",
      }),
      new AbortController().signal,
      settings,
    );
    expect(response).toMatchObject({
      status: 200,
      statusText: "OK",
      bodyEncoding: "text",
      truncated: false,
      contentType: "application/json",
      cookies: [],
    });
    expect(JSON.parse(response.body)).toEqual({ method: "POST", type: "text/plain", custom: "v", body: "éhi" });
    expect(response.sizeBytes).toBe(new TextEncoder().encode(response.body).length);
    expect(response.headers).toContainEqual({ key: "x-test", value: "yes" });
  });

  it("decodes UTF-8 cut between network chunks, dropping a byte order mark as text() does", async () => {
    const response = await sendInPage(prepared({ url: `${base}/split` }), new AbortController().signal, settings);
    expect(response.body).toBe("é€");
    expect(response.sizeBytes).toBe(5);
  });

  it("sends form fields as multipart in order", async () => {
    const response = await sendInPage(
      prepared({
        method: "POST",
        formFields: [
          { key: "a", value: "1" },
          { key: "b", value: "2" },
        ],
      }),
      new AbortController().signal,
      settings,
    );
    const echoed = JSON.parse(response.body);
    expect(echoed.type).toMatch(/^multipart\/form-data; boundary=/);
    expect(echoed.body.indexOf('name="a"')).toBeLessThan(echoed.body.indexOf('name="b"'));
  });

  it.each([
    ["/echo?status=404", 404, "Not Found"],
    ["/echo?status=422", 422, "Unprocessable Entity"],
    ["/teapot", 418, ""],
  ])("fills the status text of %s", async (path, status, text) => {
    const response = await sendInPage(prepared({ url: base + path }), new AbortController().signal, settings);
    expect([response.status, response.statusText]).toEqual([status, text]);
  });

  it("does not follow redirects when told not to", async () => {
    const followed = await sendInPage(prepared({ url: `${base}/redirect` }), new AbortController().signal, settings);
    expect(followed.status).toBe(200);
    const kept = await sendInPage(prepared({ url: `${base}/redirect` }), new AbortController().signal, {
      ...settings,
      followRedirects: false,
    });
    expect(kept.status).not.toBe(200);
  });

  it("fails after the time limit with its message", async () => {
    await expect(
      sendInPage(prepared({ url: `${base}/slow` }), new AbortController().signal, {
        ...settings,
        requestTimeoutMs: 50,
      }),
    ).rejects.toThrow("Request timed out after 50 ms.");
  });

  it("names CORS and the desktop app when the network fails", async () => {
    const closed = createServer();
    await new Promise<void>((done) => closed.listen(0, "127.0.0.1", done));
    const port = (closed.address() as AddressInfo).port;
    closed.close();
    await expect(
      sendInPage(prepared({ url: `127.0.0.1:${port}/` }), new AbortController().signal, settings),
    ).rejects.toThrow(/^Request failed: .+ \(in a browser this is often CORS; use the desktop app\)\.$/);
  });

  it("passes a caller's abort on unchanged", async () => {
    const controller = new AbortController();
    const sending = sendInPage(prepared({ url: `${base}/slow` }), controller.signal, settings);
    controller.abort();
    await expect(sending).rejects.toMatchObject({ name: "AbortError" });
  });

  it.each([
    ["example.com/a", "http://example.com/a"],
    ["HTTPS://example.com", "HTTPS://example.com"],
    ["svn+ssh://host", "svn+ssh://host"],
    ["localhost:8080", "http://localhost:8080"],
  ])("addresses %s as %s", (url, want) => expect(inPageUrl(url)).toBe(want));
});

describe("executeRequest", () => {
  const answer: HttpResponse = {
    status: 200,
    statusText: "OK",
    headers: null,
    cookies: null,
    body: "{}",
    bodyEncoding: "text",
    contentType: "application/json",
    timeMs: 3,
    sizeBytes: 2,
    truncated: false,
  };

  it("hands the backend the prepared request with the settings", async () => {
    const sent: HttpRequest[] = [];
    const draft = makeRequestDraft({
      method: "POST",
      url: "{{base}}/users",
      headers: [makeKeyValue("X-Key", "{{key}}")],
      body: { type: "form-data", json: "", raw: "", urlencoded: [], formData: [makeKeyValue("f", "v")] },
    });
    const response = await executeRequest(
      draft,
      [
        { key: "base", value: "https://api.test" },
        { key: "key", value: "k1" },
        { key: "key", value: "k2" },
      ],
      new AbortController().signal,
      { requestTimeoutMs: 1234, followRedirects: false, verifySsl: false },
      { sender: async (request) => (sent.push(request), answer), cancel: () => undefined },
    );
    expect(sent[0]).toEqual({
      id: expect.stringMatching(/^http_/),
      method: "POST",
      url: "https://api.test/users",
      headers: [{ key: "X-Key", value: "k2" }],
      body: "",
      formFields: [{ key: "f", value: "v" }],
      timeoutMs: 1234,
      followRedirects: false,
      verifySsl: false,
    });
    expect(response).toMatchObject({ headers: [], cookies: [], body: "{}" });
  });

  it.each([
    ["   ", "Enter a request URL to send."],
    ["{{missing}}/x", 'Variable "missing" is not defined in the selected environment.'],
  ])("refuses %j before sending", async (url, message) => {
    let called = false;
    const sending = executeRequest(makeRequestDraft({ url }), [], new AbortController().signal, settings, {
      sender: async () => ((called = true), answer),
      cancel: () => undefined,
    });
    await expect(sending).rejects.toThrow(message);
    expect(called).toBe(false);
  });

  it("cancels the backend request by its id on abort and stops listening afterwards", async () => {
    const controller = new AbortController();
    const cancelled: string[] = [];
    let sentId = "";
    const sending = executeRequest(makeRequestDraft({ url: "https://api.test" }), [], controller.signal, settings, {
      sender: (request) =>
        new Promise((_, reject) => {
          sentId = request.id;
          controller.signal.addEventListener("abort", () => setTimeout(() => reject(new Error("request cancelled"))));
        }),
      cancel: (id) => cancelled.push(id),
    });
    controller.abort();
    await expect(sending).rejects.toThrow("request cancelled");
    expect(cancelled).toEqual([sentId]);

    const later = new AbortController();
    await executeRequest(makeRequestDraft({ url: "https://api.test" }), [], later.signal, settings, {
      sender: async () => answer,
      cancel: (id) => cancelled.push(id),
    });
    later.abort();
    expect(cancelled).toHaveLength(1);
  });
});
