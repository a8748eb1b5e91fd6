// The backend's diagnostics: crash reports of earlier runs and the folders of
// the log and the reports. Outside the desktop app there are none of them.
import { callBackend, getBackend, type BackendFunction } from "./backend";

/** Reports written since the previous start, newest first, and their folder. */
export interface CrashReports {
  folder: string;
  reports: string[] | null;
}

function diagnosticsMethod(name: "GetCrashReports" | "OpenCrashReportFolder" | "OpenLogFolder"): BackendFunction | null {
  const fn = getBackend()?.[name];
  return typeof fn === "function" ? fn : null;
}

export function hasDiagnostics(): boolean {
  return diagnosticsMethod("OpenLogFolder") !== null;
}

/** The crash reports found at start; null outside the desktop app. */
export async function crashReportsAtStart(): Promise<CrashReports | null> {
  const fn = diagnosticsMethod("GetCrashReports");
  if (!fn) return null;
  return callBackend(() => fn() as Promise<CrashReports>);
}

async function openFolder(name: "OpenCrashReportFolder" | "OpenLogFolder"): Promise<void> {
  const fn = diagnosticsMethod(name);
  if (!fn) throw new Error("Opening folders is only available in the desktop app.");
  await callBackend(() => fn());
}

export const openCrashReportFolder = () => openFolder("OpenCrashReportFolder");
export const openLogFolder = () => openFolder("OpenLogFolder");
