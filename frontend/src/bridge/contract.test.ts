// The UI's descriptor of the bound methods against the backend's own
// declaration, printed by `vantory-call --describe` from a built tree. Any
// drift of a method name, an argument, a result or a record field fails here.

import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, expectTypeOf, it } from "vitest";
import type { ImportResult as ImporterResult, Operation, Spec } from "../importers/openapi";
import type {
  AccountState as StoreAccountState,
  CloudUser as StoreUser,
  CloudWorkspace as StoreWorkspace,
  Invitation as StoreInvitation,
} from "../store/types";
import type {
  Member as EngineMember,
  PushResult as EnginePushResult,
  WorkspaceData as EngineWorkspaceData,
  WorkspaceMembers as EngineMembers,
} from "../sync/engine";
import {
  describeContract,
  type AccountState,
  type CloudInvitation,
  type CloudMember,
  type CloudMembers,
  type CloudUser,
  type CloudWorkspace,
  type ImportOperation,
  type ImportResult,
  type ImportSpec,
  type PushResult,
  type WorkspaceData,
} from "./contract";

/** The vantory-call of the build next to the UI, or the one named by VANTORY_CALL_BINARY. */
const CALL_BINARY = resolve(process.env.VANTORY_CALL_BINARY ?? `${__dirname}/../../../build/vantory-call`);

function backendContract(): ReturnType<typeof describeContract> {
  if (!existsSync(CALL_BINARY)) {
    throw new Error(`${CALL_BINARY} is missing: build the backend first (make build) or set VANTORY_CALL_BINARY`);
  }
  return JSON.parse(execFileSync(CALL_BINARY, ["--describe"], { encoding: "utf8" }));
}

describe("the bridge contract", () => {
  it("declares the same methods, arguments, results and records as the backend", () => {
    const backend = backendContract();
    const ui = describeContract();
    const byName = (methods: typeof ui.methods) => Object.fromEntries(methods.map((m) => [m.name, m]));
    expect(byName(ui.methods)).toEqual(byName(backend.methods));
    expect(ui.methods.map((m) => m.name)).toEqual(backend.methods.map((m) => m.name));
    expect(ui.records).toEqual(backend.records);
  });
});

// The records some modules still spell out for themselves must take what the
// backend sends: the same keys, and the contract's type assignable to theirs.
type SameKeys<A, B> = [Exclude<keyof A, keyof B>, Exclude<keyof B, keyof A>] extends [never, never] ? true : false;
type Readable<Theirs, Ours> = [Ours] extends [Theirs] ? SameKeys<Theirs, Ours> : false;

describe("the records other modules declare", () => {
  it("read what the backend sends", () => {
    expectTypeOf<Readable<StoreAccountState, AccountState>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<StoreUser, CloudUser>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<StoreWorkspace, CloudWorkspace>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<StoreInvitation, CloudInvitation>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<EngineMember, CloudMember>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<EngineMembers, CloudMembers>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<EngineWorkspaceData, WorkspaceData>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<EnginePushResult, PushResult>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<ImporterResult, ImportResult>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<Spec, ImportSpec>>().toEqualTypeOf<true>();
    expectTypeOf<Readable<Operation, ImportOperation>>().toEqualTypeOf<true>();
  });
});
