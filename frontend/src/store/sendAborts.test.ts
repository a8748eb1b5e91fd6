import { afterEach, describe, expect, it } from "vitest";
import { abortAllSends, abortSend, finishSend, isSending, registerSend } from "./sendAborts";

afterEach(() => abortAllSends());

describe("send aborts", () => {
  it.each<[string, (first: AbortController, second: AbortController) => void, boolean]>([
    ["finish with its own controller forgets the entry", (first) => finishSend("t", first), false],
    [
      "finish of an older send keeps the newer entry",
      (first, second) => (registerSend("t", second), finishSend("t", first)),
      true,
    ],
    ["finish without a controller forgets the entry", () => finishSend("t"), false],
  ])("%s", (_name, act, stillSending) => {
    const first = new AbortController();
    const second = new AbortController();
    registerSend("t", first);
    act(first, second);
    expect(isSending("t")).toBe(stillSending);
  });

  it("abortSend aborts only that tab's controller", () => {
    const a = new AbortController();
    const b = new AbortController();
    registerSend("a", a);
    registerSend("b", b);
    expect(abortSend("a")).toBe(true);
    expect(abortSend("none")).toBe(false);
    expect([a.signal.aborted, b.signal.aborted]).toEqual([true, false]);
  });
});
