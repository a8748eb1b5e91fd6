// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { resetStore, useStore } from "../../store/store";
import { SettingsView } from "../settings/SettingsView";
import { CrashReportBand } from "./CrashReportBand";

type Globals = { vantory?: { App?: Record<string, unknown> } };

function installBackend(methods: Record<string, (...args: unknown[]) => Promise<unknown>>) {
  (globalThis as Globals).vantory = { App: methods };
}

beforeEach(() => resetStore());
afterEach(() => {
  cleanup();
  delete (globalThis as Globals).vantory;
});

it("offers the crash report folder once reports are found, and dismisses", async () => {
  const open = vi.fn(() => Promise.resolve(null));
  installBackend({
    GetCrashReports: () => Promise.resolve({ folder: "/s/vantory/crashes", reports: ["crash-20260101-000000-7.txt"] }),
    OpenCrashReportFolder: open,
  });
  render(<CrashReportBand />);
  await screen.findByText("Vantory quit unexpectedly last time. A crash report was saved on this computer.");
  fireEvent.click(screen.getByRole("button", { name: "Open crash report folder" }));
  expect(open).toHaveBeenCalledWith();
  fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
  expect(screen.queryByRole("status")).toBeNull();
});

it("tells the backend's message when the folder cannot be opened", async () => {
  installBackend({
    GetCrashReports: () => Promise.resolve({ folder: "/c", reports: ["a", "b"] }),
    OpenCrashReportFolder: () => Promise.reject(new Error("open folder: no file manager is available")),
  });
  render(<CrashReportBand />);
  fireEvent.click(await screen.findByRole("button", { name: "Open crash report folder" }));
  await waitFor(() =>
    expect(useStore.getState().toasts.map((t) => [t.message, t.tone])).toEqual([
      ["Could not open the crash report folder: open folder: no file manager is available", "error"],
    ]),
  );
  expect(screen.getByText(/quit unexpectedly 2 times/)).toBeTruthy();
});

it.each([
  ["no reports", { folder: "/c", reports: null }],
  ["an empty list", { folder: "/c", reports: [] }],
])("shows nothing for %s", async (_name, answer) => {
  const get = vi.fn(() => Promise.resolve(answer));
  installBackend({ GetCrashReports: get });
  render(<CrashReportBand />);
  await waitFor(() => expect(get).toHaveBeenCalled());
  expect(screen.queryByRole("status")).toBeNull();
});

it("settings open the log folder in the desktop app only", async () => {
  const { unmount } = render(<SettingsView />);
  expect(screen.queryByRole("button", { name: "Open log folder" })).toBeNull();
  unmount();
  const open = vi.fn(() => Promise.resolve(null));
  installBackend({ OpenLogFolder: open });
  render(<SettingsView />);
  fireEvent.click(screen.getByRole("button", { name: "Open log folder" }));
  expect(open).toHaveBeenCalledWith();
});
