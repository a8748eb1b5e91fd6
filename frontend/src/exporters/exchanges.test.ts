import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { applyCurlRequest, parseCurlCommand } from "../importers/curl";
import { convertHar } from "../importers/har";
import { defaultAuth, defaultBody, makeKeyValue, makeRequestDraft, type RequestDraft } from "../request/model";
import { prepareRequest, type PreparedRequest } from "../request/prepare";
import type { ReceivedResponse } from "../store/types";
import type { Collection, RequestNode } from "../tree/tree";
import { exportCurlScript } from "./curlScript";
import { exportHarExchanges, exportHarHistory } from "./har";

const word = fc.stringMatching(/^[A-Za-z][A-Za-z0-9_-]{0,8}$/);
const text = fc.string({ maxLength: 16 }).filter((t) => !t.includes("\u0000"));
const row = fc.record({ key: word, value: text }).map((r) => makeKeyValue(r.key, r.value));
const draft: fc.Arbitrary<RequestDraft> = fc
  .record({
    method: fc.constantFrom("GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS") as fc.Arbitrary<RequestDraft["method"]>,
    host: word,
    path: fc.array(word, { maxLength: 3 }),
    params: fc.array(row, { maxLength: 3 }),
    headers: fc.array(
      row.filter((r) => !/^(content-type|authorization|cookie|host|content-length)$/i.test(r.key)),
      { maxLength: 3 },
    ),
    auth: fc.oneof(
      fc.constant(defaultAuth()),
      word.map((token) => ({ ...defaultAuth(), type: "bearer" as const, bearerToken: token })),
    ),
    body: fc.oneof(
      fc.constant(defaultBody()),
      fc.jsonValue({ maxDepth: 2 }).map((v) => ({ ...defaultBody(), type: "json" as const, json: JSON.stringify(v) })),
      fc
        .array(row, { minLength: 1, maxLength: 3 })
        .map((rows) => ({ ...defaultBody(), type: "form-data" as const, formData: rows })),
    ),
  })
  .map((r) =>
    makeRequestDraft({
      method: r.method,
      url: `https://${r.host}.example.com/${r.path.join("/")}`,
      params: r.params,
      headers: r.headers,
      auth: r.auth,
      body: r.body,
    }),
  );

/** What goes over the wire, with JSON compared as values and header names without case. */
function wire(prepared: PreparedRequest) {
  const json = prepared.headers.some((h) => h.key.toLowerCase() === "content-type" && h.value.includes("json"));
  let body: unknown = prepared.body;
  if (json && prepared.body !== null) {
    try {
      body = JSON.parse(prepared.body);
    } catch {
      // compared as text
    }
  }
  return {
    method: prepared.method,
    url: prepared.url,
    // Space around a header value is not part of it.
    headers: prepared.headers.map((h) => [h.key.toLowerCase(), h.value.trim()]).sort(),
    body,
    form: prepared.formFields,
  };
}

describe("cURL script export", () => {
  test("every command of the script reads back as the request it was made of", () => {
    fc.assert(
      fc.property(fc.array(draft, { minLength: 1, maxLength: 4 }), (drafts) => {
        const children: RequestNode[] = drafts.map((d, i) => ({
          kind: "request",
          id: `r${i}`,
          name: `R ${i}\nx`,
          ...d,
        }));
        const script = exportCurlScript({ id: "c", name: "Shop", children } satisfies Collection, []);
        expect(script.startsWith("#!/bin/sh\n# Shop\nset -e\n")).toBe(true);
        const commands = script
          .split("\n\n# ")
          .slice(1)
          .map((block) => block.slice(block.indexOf("\n") + 1));
        expect(commands.length).toBe(drafts.length);
        commands.forEach((command, i) => {
          const parsed = parseCurlCommand(command);
          if (!parsed.ok) throw new Error(parsed.error);
          const back = applyCurlRequest(makeRequestDraft(), parsed.value.request);
          expect(wire(prepareRequest(back, []))).toEqual(wire(prepareRequest(drafts[i], [])));
        });
      }),
      { numRuns: 120 },
    );
  });
});

describe("HAR export", () => {
  const response: ReceivedResponse = {
    status: 201,
    statusText: "Created",
    headers: [{ key: "Content-Type", value: "application/json" }],
    cookies: [],
    body: '{"id": 12345678901234567890}',
    bodyEncoding: "text",
    truncated: false,
    contentType: "application/json",
    timeMs: 12,
    sizeBytes: 28,
    receivedAt: 0,
  };

  test("exchanges read back as the requests sent, with their responses as examples", () => {
    fc.assert(
      fc.property(
        fc.array(
          draft.filter((d) => d.body.type !== "form-data"),
          { minLength: 1, maxLength: 4 },
        ),
        (drafts) => {
          const exchanges = drafts.map((d) => ({
            request: prepareRequest(d, []),
            response,
            startedAt: 1_700_000_000_000,
          }));
          const back = convertHar(exportHarExchanges(exchanges), "x.har", []);
          expect(back.requestCount).toBe(drafts.length);
          (back.collection.children as RequestNode[]).forEach((node, i) => {
            expect(wire(prepareRequest(node, []))).toEqual(wire(exchanges[i].request));
            expect(node.examples?.map((e) => [e.status, e.body])).toEqual([[201, response.body]]);
          });
        },
      ),
      { numRuns: 120 },
    );
  });

  test("history keeps method, address, status and time", () => {
    const har = JSON.parse(
      exportHarHistory([
        {
          id: "h",
          requestId: null,
          name: "List",
          method: "GET",
          url: "https://a/x?q=1",
          status: 200,
          timeMs: 40,
          timestamp: 0,
        },
        {
          id: "i",
          requestId: null,
          name: "Failed",
          method: "POST",
          url: "https://a/y",
          status: null,
          timeMs: null,
          timestamp: 0,
        },
      ]),
    );
    expect(har.log.version).toBe("1.2");
    expect(
      har.log.entries.map(
        (e: {
          request: { method: string; url: string; queryString: unknown };
          response: { status: number };
          time: number;
        }) => [e.request.method, e.request.url, e.request.queryString, e.response.status, e.time],
      ),
    ).toEqual([
      ["GET", "https://a/x?q=1", [{ name: "q", value: "1" }], 200, 40],
      ["POST", "https://a/y", [], 0, 0],
    ]);
  });
});
