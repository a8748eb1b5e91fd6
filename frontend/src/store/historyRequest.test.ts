import { describe, expect, it } from "vitest";
import { defaultAuth, defaultBody, makeKeyValue, makeRequestDraft } from "../request/model";
import { HISTORY_BODY_CAP, draftFromHistory, historyRequest } from "./historyRequest";
import { HISTORY_MAX_CHARS, pushHistory } from "./records";
import type { HistoryEntry } from "./types";

const kv = (key: string, value: string) => makeKeyValue(key, value);

describe("the request a history entry keeps", () => {
  const draft = makeRequestDraft({
    method: "POST",
    url: "https://a.test/x?access_token=abc&page=2&api_key={{key}}",
    params: [kv("access_token", "abc"), kv("page", "2"), kv("api_key", "{{key}}")],
    headers: [
      kv("Authorization", "Bearer s3cret"),
      kv("Cookie", "sid=1"),
      kv("X-Token-Ref", "{{token}}"),
      kv("Accept", "*/*"),
    ],
    auth: { ...defaultAuth(), type: "basic", basicUsername: "ann", basicPassword: "pw" },
    body: { ...defaultBody(), type: "urlencoded", urlencoded: [kv("user", "ann"), kv("password", "hunter2")] },
  });
  const kept = historyRequest(draft);

  it("keeps no secret: the auth type only, credential values emptied, references kept", () => {
    expect(kept.auth).toEqual({ type: "basic" });
    expect(kept.headers.map((row) => [row.key, row.value])).toEqual([
      ["Authorization", ""],
      ["Cookie", ""],
      ["X-Token-Ref", "{{token}}"],
      ["Accept", "*/*"],
    ]);
    expect(kept.params.map((row) => [row.key, row.value])).toEqual([
      ["access_token", ""],
      ["page", "2"],
      ["api_key", "{{key}}"],
    ]);
    expect(kept.url).toBe("https://a.test/x?access_token=&page=2&api_key={{key}}");
    expect(kept.body.urlencoded.map((row) => row.value)).toEqual(["ann", ""]);
    expect(JSON.stringify(kept)).not.toMatch(/s3cret|hunter2|sid=1|"pw"|abc/);
  });

  it("leaves out a body text above the cap and says so", () => {
    const big = historyRequest(
      makeRequestDraft({ body: { ...defaultBody(), type: "raw", raw: "x".repeat(HISTORY_BODY_CAP + 1) } }),
    );
    expect(big.body.raw).toBe("");
    expect(big.bodyOmitted).toBe(true);
    expect(historyRequest(makeRequestDraft()).bodyOmitted).toBeUndefined();
  });

  it("reopens with the saved request's credentials when it still exists", () => {
    const saved = makeRequestDraft({ auth: { ...defaultAuth(), type: "bearer", bearerToken: "t" } });
    expect(draftFromHistory(kept, saved).auth).toMatchObject({ type: "basic", bearerToken: "t" });
    expect(draftFromHistory(kept).auth).toEqual({ ...defaultAuth(), type: "basic" });
  });
});

describe("the history on disk", () => {
  it("is cut to what fits, newest first", () => {
    const entry = (i: number): HistoryEntry => ({
      id: `h${i}`,
      requestId: null,
      name: "n",
      method: "GET",
      url: `u${"x".repeat(50_000)}`,
      status: 200,
      timeMs: 1,
      timestamp: i,
    });
    let history: HistoryEntry[] = [];
    for (let i = 0; i < 100; i += 1) history = pushHistory(history, entry(i));
    expect(JSON.stringify(history).length).toBeLessThanOrEqual(HISTORY_MAX_CHARS);
    expect(history[0].id).toBe("h99");
    expect(history.length).toBeLessThan(100);
  });
});
