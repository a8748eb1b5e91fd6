// A real Web Worker cannot run in Node, so these tests give runScript a
// stand-in that runs the sandbox in-process and can also stay silent or fail.

import { afterEach, describe, expect, it, vi } from "vitest";
import { executeScript } from "./sandbox";
import { runScript, type ScriptWorker } from "./runScript";
import type { ScriptHttp } from "./scriptHttp";
import type { ScriptInput, ScriptOutput, ScriptResponse, ScriptSendReply } from "./types";

type Behaviour = (worker: FakeWorker, input: ScriptInput) => void;
type Posted = ScriptInput | ScriptSendReply;

const runsSandbox: Behaviour = (worker, input) => {
  void executeScript(structuredClone(input)).then((out) => worker.answer(structuredClone(out)));
};
const staysSilent: Behaviour = () => {};

class FakeWorker extends EventTarget implements ScriptWorker {
  posted: Posted[] = [];
  terminated = false;
  constructor(private readonly behaviour: Behaviour) {
    super();
  }
  replies: ((reply: ScriptSendReply) => void)[] = [];
  postMessage(message: Posted): void {
    this.posted.push(message);
    if ("kind" in message) this.replies.forEach((reply) => reply(message));
    else this.behaviour(this, message);
  }
  terminate(): void {
    this.terminated = true;
  }
  answer(data: unknown): void {
    if (!this.terminated) this.dispatchEvent(new MessageEvent("message", { data }));
  }
  fail(type: "error" | "messageerror", message?: string): Event {
    const event = new Event(type, { cancelable: true });
    if (message !== undefined) Object.assign(event, { message });
    this.dispatchEvent(event);
    return event;
  }
}

const makeInput = (code: string): ScriptInput => ({
  phase: "pre-request",
  code,
  requestName: "r",
  request: { method: "GET", url: "http://x", headers: [], body: "" },
  response: null,
  environment: { a: "1" },
  variables: { v: "2" },
});

function start(code: string, behaviour: Behaviour = runsSandbox, signal?: AbortSignal) {
  const input = makeInput(code);
  const workers: FakeWorker[] = [];
  const result = runScript(input, signal, () => {
    const worker = new FakeWorker(behaviour);
    workers.push(worker);
    return worker;
  });
  return { input, workers, result };
}

function expectNothingApplied(out: ScriptOutput, input: ScriptInput, error: string) {
  expect(out).toEqual({
    error,
    tests: [],
    logs: [],
    environmentSet: {},
    environmentUnset: [],
    variables: input.variables,
    request: input.request,
  });
  expect(out.variables).toBe(input.variables);
  expect(out.request).toBe(input.request);
}

afterEach(() => {
  vi.useRealTimers();
});

describe("runScript", () => {
  it("takes the worker's answer and terminates the worker", async () => {
    const { input, workers, result } = start(`pm.environment.set("k", "v"); console.log("hi")`);
    const out = await result;
    expect(out.error).toBeNull();
    expect(out.environmentSet).toEqual({ k: "v" });
    expect(out.logs).toEqual([{ level: "log", phase: "pre-request", message: "hi" }]);
    expect(workers).toHaveLength(1);
    expect(workers[0].posted).toEqual([input]);
    expect(workers[0].terminated).toBe(true);
  });

  it("ignores messages that are not an output", async () => {
    const { result } = start("", (worker, input) => {
      worker.answer("stray");
      worker.answer({ error: null });
      runsSandbox(worker, input);
    });
    expect((await result).error).toBeNull();
  });

  it.each([
    ["a script that never ends", `console.log("lost"); await new Promise(() => {});`],
    ["a test that never settles", `pm.test("t", () => new Promise(() => {}));`],
  ])("stops %s at the time limit", async (_, code) => {
    vi.useFakeTimers();
    const { input, workers, result } = start(code);
    let settled = false;
    void result.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(9_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expectNothingApplied(await result, input, "Script did not finish within 10 s");
    expect(workers[0].terminated).toBe(true);
  });

  it("ends as cancelled on abort and stops listening", async () => {
    const controller = new AbortController();
    const removed = vi.spyOn(controller.signal, "removeEventListener");
    const { input, workers, result } = start("", staysSilent, controller.signal);
    controller.abort();
    expectNothingApplied(await result, input, "Script cancelled");
    expect(workers[0].terminated).toBe(true);
    expect(removed).toHaveBeenCalledWith("abort", expect.any(Function));
  });

  it("does not start a worker when already aborted", async () => {
    const controller = new AbortController();
    controller.abort();
    const { input, workers, result } = start("", runsSandbox, controller.signal);
    expectNothingApplied(await result, input, "Script cancelled");
    expect(workers).toHaveLength(0);
  });

  it("removes the abort listener after a normal answer", async () => {
    const controller = new AbortController();
    const removed = vi.spyOn(controller.signal, "removeEventListener");
    const { result } = start("", runsSandbox, controller.signal);
    expect((await result).error).toBeNull();
    expect(removed).toHaveBeenCalledWith("abort", expect.any(Function));
  });

  it.each([
    ["an error event with a message", "error", "Uncaught SyntaxError: nope", "Uncaught SyntaxError: nope"],
    ["an error event without a message", "error", undefined, "Script worker failed"],
    ["an error event with an empty message", "error", "", "Script worker failed"],
    ["a message that cannot be read", "messageerror", undefined, "Script worker failed"],
  ] as const)("reports %s", async (_, type, message, error) => {
    let event: Event | undefined;
    const { input, workers, result } = start("", (worker) => {
      event = worker.fail(type, message);
    });
    expectNothingApplied(await result, input, error);
    expect(workers[0].terminated).toBe(true);
    if (type === "error") expect(event?.defaultPrevented).toBe(true);
  });

  it("reports a worker that cannot be started", async () => {
    const input = makeInput("");
    const out = await runScript(input, undefined, () => {
      throw new Error("Workers are not available");
    });
    expectNothingApplied(out, input, "Workers are not available");
  });

  it("carries a script's pm.sendRequest to the page's sender and back", async () => {
    const pong: ScriptResponse = {
      code: 200,
      status: "OK",
      headers: [],
      body: "pong",
      responseTime: 1,
      responseSize: 4,
    };
    const sent: unknown[] = [];
    const http: ScriptHttp = async (request) => {
      sent.push(request);
      if (request.url.endsWith("/down")) throw new Error("could not connect");
      return pong;
    };
    // The worker's side as worker.ts does it: ask the page, wait for the reply of the same id.
    const emulated: Behaviour = (worker, input) => {
      let last = 0;
      const sendRequest = (request: unknown) =>
        new Promise<ScriptResponse>((resolve, reject) => {
          const id = ++last;
          worker.replies.push((reply) => {
            if (reply.id !== id) return;
            if (reply.response) resolve(reply.response);
            else reject(new Error(reply.error ?? ""));
          });
          worker.answer({ kind: "sendRequest", id, request });
        });
      worker.answer({ kind: "sendRequest", id: 99, request: { url: 5 } });
      void executeScript(structuredClone(input), { sendRequest }).then((out) => worker.answer(structuredClone(out)));
    };
    const input = makeInput(`
      const res = await pm.sendRequest("http://x/ping");
      console.log(res.text());
      try { await pm.sendRequest("http://x/down"); } catch (e) { console.log(e.message); }
    `);
    const workers: FakeWorker[] = [];
    const out = await runScript(
      input,
      undefined,
      () => {
        const worker = new FakeWorker(emulated);
        workers.push(worker);
        return worker;
      },
      http,
    );
    expect(out.error).toBeNull();
    expect(out.logs.map((l) => l.message)).toEqual(["pong", "could not connect"]);
    expect(sent).toEqual([
      { method: "GET", url: "http://x/ping", headers: [], body: null, formFields: null },
      { method: "GET", url: "http://x/down", headers: [], body: null, formFields: null },
    ]);
    expect(workers[0].posted).toContainEqual({
      kind: "sendResult",
      id: 99,
      response: null,
      error: "pm.sendRequest was given a malformed request",
    });
  });
});
