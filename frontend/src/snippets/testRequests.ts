// Requests shared by the snippet tests.

import { makeKeyValue, makeRequestDraft, defaultAuth, defaultBody, type RequestDraft } from "../request/model";

/** A JSON POST with query parameters, headers that need quoting and a bearer token. */
export function jsonPostDraft(): RequestDraft {
  return makeRequestDraft({
    method: "POST",
    url: "https://api.example.com/v1/items",
    params: [makeKeyValue("page", "2"), makeKeyValue("q", "red shoes")],
    headers: [makeKeyValue("Accept", "application/json"), makeKeyValue("X-Note", "it's $5 #1")],
    auth: { ...defaultAuth(), type: "bearer", bearerToken: "tok123" },
    body: {
      ...defaultBody(),
      type: "json",
      json: '{"name": "Widget", "tags": ["a", "b"], "price": 9.5, "meta": {"new": true, "ref": null}}',
    },
  });
}

/** A multipart form whose own Content-Type header every target must drop. */
export function formDraft(): RequestDraft {
  return makeRequestDraft({
    method: "POST",
    url: "http://localhost:8080/upload",
    headers: [makeKeyValue("Content-Type", "multipart/form-data"), makeKeyValue("X-Client", "vantory")],
    body: {
      ...defaultBody(),
      type: "form-data",
      formData: [makeKeyValue("title", "Q3 report"), makeKeyValue("note", 'a "b" c')],
    },
  });
}
