import { describe, expect, it } from "vitest";
import { memoryStorage } from "../store/preferences";
import { ACTIVITY_LIMIT, ACTIVITY_TEXT_LIMIT, SYNC_ACTIVITY_KEY, createSyncActivity } from "./activity";
import type { MergeConflict } from "./merge";

const conflict = (id: string, theirs: unknown = "theirs"): MergeConflict => ({
  kind: "request",
  id,
  name: id,
  field: "url",
  theirs,
  ours: "mine",
});

describe("createSyncActivity", () => {
  it("keeps each workspace's entries newest first across a restart", () => {
    const storage = memoryStorage();
    const log = createSyncActivity(storage);
    let changes = 0;
    log.subscribe(() => changes++);
    log.record(7, [conflict("r1")], 1);
    log.record(7, [conflict("r2"), conflict("r3")], 2);
    log.record(8, [conflict("r4")], 3);
    expect(changes).toBe(3);
    const again = createSyncActivity(storage);
    expect(again.entries(7).map((e) => e.id)).toEqual(["r2", "r3", "r1"]);
    expect(again.entries(8).map((e) => [e.id, e.workspaceId, e.at])).toEqual([["r4", 8, 3]]);
    expect(again.entries(9)).toEqual([]);
  });

  it("removes one entry, forgets a workspace, clears all", () => {
    const storage = memoryStorage();
    const log = createSyncActivity(storage);
    const [first] = log.record(7, [conflict("r1"), conflict("r2")]);
    log.record(8, [conflict("r3")]);
    log.remove(first.entryId);
    expect(log.entries(7).map((e) => e.id)).toEqual(["r2"]);
    expect(log.find(first.entryId)).toBeUndefined();
    log.forget(7);
    expect(log.entries(7)).toEqual([]);
    log.clear();
    expect(storage.getItem(SYNC_ACTIVITY_KEY)).toBeNull();
  });

  it.each([
    { what: "many entries", add: ACTIVITY_LIMIT + 10, size: 10, kept: ACTIVITY_LIMIT },
    { what: "large values", add: 9, size: ACTIVITY_TEXT_LIMIT / 8, kept: 7 },
  ])("$what: the newest are kept", ({ add, size, kept }) => {
    const storage = memoryStorage();
    const log = createSyncActivity(storage);
    for (let i = 0; i < add; i++) log.record(7, [conflict(`r${i}`, "x".repeat(size))], i);
    const stored = createSyncActivity(storage).entries(7);
    expect(stored).toHaveLength(kept);
    expect(stored[0].id).toBe(`r${add - 1}`);
    expect(storage.getItem(SYNC_ACTIVITY_KEY)!.length).toBeLessThanOrEqual(ACTIVITY_TEXT_LIMIT);
  });

  it.each([
    ["not JSON", "{"],
    ["a list", "[]"],
    ["damaged entries", '{"7":[null,{"id":1}]}'],
  ])("reads %s as nothing", (_name, text) => {
    const storage = memoryStorage();
    storage.setItem(SYNC_ACTIVITY_KEY, text);
    expect(createSyncActivity(storage).entries(7)).toEqual([]);
  });
});
