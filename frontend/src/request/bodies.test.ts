import { describe, expect, it } from "vitest";
import { defaultBody, makeKeyValue, makeRequestDraft, type RequestBody } from "./model";
import { prepareForSend, prepareRequest } from "./prepare";

const post = (body: Partial<RequestBody>, headers = [] as ReturnType<typeof makeKeyValue>[]) =>
  makeRequestDraft({ method: "POST", url: "https://a.test", headers, body: { ...defaultBody(), ...body } });
const contentType = (draft: ReturnType<typeof post>) =>
  prepareRequest(draft, []).headers.find((header) => header.key.toLowerCase() === "content-type")?.value;

describe("the body kinds people send", () => {
  it.each([
    ["text", "text/plain"],
    ["json", "application/json"],
    ["xml", "application/xml"],
    ["html", "text/html"],
    ["javascript", "application/javascript"],
  ] as const)("a raw %s body sends %s unless a header names one", (rawLanguage, type) => {
    expect(contentType(post({ type: "raw", raw: "x", rawLanguage }))).toBe(type);
    expect(contentType(post({ type: "raw", raw: "x", rawLanguage }, [makeKeyValue("Content-Type", "a/b")]))).toBe(
      "a/b",
    );
  });

  it("a GraphQL body is the standard JSON POST, variables substituted", () => {
    const draft = post({
      type: "graphql",
      graphql: { query: "query($id: ID!) { user(id: $id) { name } }", variables: '{"id": "{{id}}"}' },
    });
    const prepared = prepareRequest(draft, [{ key: "id", value: "7" }]);
    expect(JSON.parse(prepared.body!)).toEqual({
      query: "query($id: ID!) { user(id: $id) { name } }",
      variables: { id: "7" },
    });
    expect(contentType(draft)).toBe("application/json");
    expect(
      JSON.parse(prepareRequest(post({ type: "graphql", graphql: { query: "{ a }", variables: " " } }), []).body!),
    ).toEqual({
      query: "{ a }",
    });
  });

  it.each([
    ["not JSON", "{ id: 1 }"],
    ["not an object", "[1]"],
  ])("GraphQL variables that are %s stop the send", (_name, variables) => {
    expect(prepareForSend(post({ type: "graphql", graphql: { query: "{ a }", variables } }), [])).toEqual({
      ok: false,
      error: "GraphQL variables must be a JSON object.",
    });
  });

  it("a binary body sends its file, octet-stream unless a header names a type", () => {
    const draft = post({ type: "binary", binaryFile: { path: "/data/a.bin", name: "a.bin", size: 3 } });
    expect(prepareRequest(draft, [])).toMatchObject({ body: null, formFields: null, bodyFile: "/data/a.bin" });
    expect(contentType(draft)).toBe("application/octet-stream");
    expect(prepareForSend(post({ type: "binary" }), [])).toEqual({
      ok: false,
      error: "Choose a file to send as the binary body.",
    });
  });

  it("form-data fields can be files, and a file field without a file stops the send", () => {
    const file = {
      ...makeKeyValue("upload", "ignored"),
      kind: "file" as const,
      file: { path: "/data/p.png", name: "p.png", size: 9 },
    };
    const draft = post({ type: "form-data", formData: [makeKeyValue("title", "{{t}}"), file] });
    expect(prepareRequest(draft, [{ key: "t", value: "Hi" }]).formFields).toEqual([
      { key: "title", value: "Hi" },
      { key: "upload", value: "", file: "/data/p.png" },
    ]);
    const missing = post({ type: "form-data", formData: [{ ...makeKeyValue("doc"), kind: "file" }] });
    expect(prepareForSend(missing, [])).toEqual({ ok: false, error: 'Choose a file for the form field "doc".' });
  });
});
