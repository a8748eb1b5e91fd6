// The backend's diagnostics: crash reports of earlier runs and the folders of
// the log and the reports. Outside the desktop app there are none of them.
import { backend, getBackend } from "./backend";
import type { CrashReports } from "./contract";

export type { CrashReports };

export function hasDiagnostics(): boolean {
  return typeof getBackend()?.OpenLogFolder === "function";
}

/** The crash reports found at start; null outside the desktop app. */
export async function crashReportsAtStart(): Promise<CrashReports | null> {
  if (typeof getBackend()?.GetCrashReports !== "function") return null;
  return backend.GetCrashReports();
}

export const openCrashReportFolder = (): Promise<void> => backend.OpenCrashReportFolder();
export const openLogFolder = (): Promise<void> => backend.OpenLogFolder();
