import { afterEach, describe, expect, it, vi } from "vitest";
import {
  backend,
  CLOUD_UNAVAILABLE,
  hasDesktopBackend,
  httpSender,
  IMPORT_UNAVAILABLE,
  onOpenedFiles,
  OPENED_FILES_EVENT,
} from "./backend";

const global = globalThis as { vantory?: unknown };

afterEach(() => {
  delete global.vantory;
});

describe("the typed backend", () => {
  it.each([
    ["an import method", () => backend.ImportFile(), IMPORT_UNAVAILABLE],
    ["the opened files", () => backend.ImportOpenedFile(), IMPORT_UNAVAILABLE],
    ["a cloud method", () => backend.GetAccount(), CLOUD_UNAVAILABLE],
    ["a session method", () => backend.RemoveMember(7, 42), CLOUD_UNAVAILABLE],
  ])("without the desktop app, %s rejects with its message", async (_, call, message) => {
    expect(hasDesktopBackend()).toBe(false);
    expect(httpSender()).toBeNull();
    await expect(call()).rejects.toThrow(message);
  });

  it("passes the arguments and the answer through, and turns a rejected text into an Error", async () => {
    const RenameWorkspace = vi.fn(async () => null);
    const PullWorkspace = vi.fn(() => Promise.reject("session expired"));
    global.vantory = { App: { LoadWorkspace: async () => "{}", RenameWorkspace, PullWorkspace } };
    expect(hasDesktopBackend()).toBe(true);
    await expect(backend.RenameWorkspace(3, "Team")).resolves.toBeNull();
    expect(RenameWorkspace).toHaveBeenCalledWith(3, "Team");
    const failure = await backend.PullWorkspace(3).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("session expired");
  });
});

describe("onOpenedFiles", () => {
  it("asks at once and on every event, only in the desktop app", () => {
    const target = new EventTarget();
    vi.stubGlobal("addEventListener", target.addEventListener.bind(target));
    vi.stubGlobal("removeEventListener", target.removeEventListener.bind(target));
    try {
      const outside = vi.fn();
      onOpenedFiles(outside)();
      expect(outside).not.toHaveBeenCalled();

      global.vantory = { App: { LoadWorkspace: async () => "" } };
      const listener = vi.fn();
      const stop = onOpenedFiles(listener);
      expect(listener).toHaveBeenCalledTimes(1);
      target.dispatchEvent(new Event(OPENED_FILES_EVENT));
      expect(listener).toHaveBeenCalledTimes(2);
      stop();
      target.dispatchEvent(new Event(OPENED_FILES_EVENT));
      expect(listener).toHaveBeenCalledTimes(2);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
