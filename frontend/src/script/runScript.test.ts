// A real Web Worker cannot run in Node, so these tests give runScript a
// stand-in that runs the sandbox in-process and can also stay silent or fail.

import { afterEach, describe, expect, it, vi } from "vitest";
import { executeScript } from "./sandbox";
import { runScript, SCRIPT_SEND_UNAVAILABLE, type ScriptWorker } from "./runScript";
import { SCRIPT_SEND, type ScriptInput, type ScriptOutput, type ScriptResponse, type ScriptSentMessage } from "./types";

type Behaviour = (worker: FakeWorker, input: ScriptInput | ScriptSentMessage) => void;

const runsSandbox: Behaviour = (worker, input) => {
  void executeScript(structuredClone(input as ScriptInput)).then((out) => worker.answer(structuredClone(out)));
};
const staysSilent: Behaviour = () => {};

class FakeWorker extends EventTarget implements ScriptWorker {
  posted: (ScriptInput | ScriptSentMessage)[] = [];
  onReply: (reply: unknown) => void = () => {};
  terminated = false;
  constructor(private readonly behaviour: Behaviour) {
    super();
  }
  postMessage(input: ScriptInput | ScriptSentMessage): void {
    this.posted.push(input);
    if ((input as { type?: unknown }).type !== undefined) {
      this.onReply(input);
      return;
    }
    this.behaviour(this, input);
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
});

describe("pm.sendRequest from the worker", () => {
  // The stand-in worker posts the sandbox's send requests to the page, as the real one does.
  const relaysSends: Behaviour = (worker, message) => {
    const input = message as ScriptInput;
    let nextId = 1;
    const waiting = new Map<number, (reply: unknown) => void>();
    worker.onReply = (reply) => waiting.get((reply as { id: number }).id)?.(reply);
    const sendRequest = (request: unknown) =>
      new Promise<ScriptResponse>((resolve, reject) => {
        const id = nextId++;
        waiting.set(id, (reply) => {
          const r = reply as { response: ScriptResponse | null; error?: string };
          if (r.response) resolve(r.response);
          else reject(new Error(r.error));
        });
        worker.answer({ type: SCRIPT_SEND, id, request });
      });
    void executeScript(structuredClone(input), { sendRequest }).then((out) => worker.answer(structuredClone(out)));
  };

  it("sends through the page's sender and answers the worker", async () => {
    const seen: unknown[] = [];
    const input = makeInput("const res = await pm.sendRequest('http://api.test/x'); pm.environment.set('code', String(res.code));");
    const output = await runScript(
      input,
      undefined,
      () => new FakeWorker(relaysSends),
      async (request) => {
        seen.push(request);
        return { code: 201, status: "Created", headers: [], body: "", responseTime: 1, responseSize: 0 };
      },
    );
    expect(output.error).toBeNull();
    expect(output.environmentSet).toEqual({ code: "201" });
    expect(seen).toEqual([{ method: "GET", url: "http://api.test/x", headers: [], body: "" }]);
  });

  it("without a sender the script's request fails with a message", async () => {
    const input = makeInput("await pm.sendRequest('http://api.test/x');");
    const output = await runScript(input, undefined, () => new FakeWorker(relaysSends));
    expect(output.error).toBe(SCRIPT_SEND_UNAVAILABLE);
  });
});
