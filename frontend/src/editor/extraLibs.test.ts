import { describe, expect, it } from "vitest";
import { createExtraLibSlot, type ExtraLibTarget } from "./extraLibs";

function recordingTarget() {
  const calls: string[] = [];
  const target: ExtraLibTarget = {
    addExtraLib(content, filePath) {
      calls.push(`add ${filePath} ${content}`);
      return { dispose: () => calls.push(`dispose ${filePath} ${content}`) };
    },
  };
  return { calls, target };
}

describe("extra library slot", () => {
  it("hands registrations made before attaching over once, in order", () => {
    const slot = createExtraLibSlot();
    const { calls, target } = recordingTarget();
    slot.add("ts:a.d.ts", "A");
    slot.add("ts:b.d.ts", "B");
    slot.add("ts:a.d.ts", "A");
    slot.attach(target);
    expect(calls).toEqual(["add ts:a.d.ts A", "add ts:b.d.ts B"]);
  });

  it("applies later registrations at once and ignores repeats", () => {
    const slot = createExtraLibSlot();
    const { calls, target } = recordingTarget();
    slot.attach(target);
    slot.add("ts:vantory-pm.d.ts", "declare const pm: unknown;");
    slot.add("ts:vantory-pm.d.ts", "declare const pm: unknown;");
    expect(calls).toEqual(["add ts:vantory-pm.d.ts declare const pm: unknown;"]);
  });

  it("replaces the declarations of a file name given new text", () => {
    const slot = createExtraLibSlot();
    const { calls, target } = recordingTarget();
    slot.attach(target);
    slot.add("ts:a.d.ts", "old");
    slot.add("ts:a.d.ts", "new");
    expect(calls).toEqual(["add ts:a.d.ts old", "dispose ts:a.d.ts old", "add ts:a.d.ts new"]);
    expect(slot.entries()).toEqual([["ts:a.d.ts", "new"]]);
  });

  it("attaches only the first target", () => {
    const slot = createExtraLibSlot();
    const first = recordingTarget();
    const second = recordingTarget();
    slot.add("ts:a.d.ts", "A");
    slot.attach(first.target);
    slot.attach(second.target);
    slot.add("ts:b.d.ts", "B");
    expect(first.calls).toEqual(["add ts:a.d.ts A", "add ts:b.d.ts B"]);
    expect(second.calls).toEqual([]);
  });
});
