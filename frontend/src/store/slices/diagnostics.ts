// The backend's diagnostics as the views see them: crash reports of earlier
// runs, offered once at start, and the folders of the reports and the log.
// Outside the desktop app there are none.

import { crashReportsAtStart, hasDiagnostics, openCrashReportFolder, openLogFolder } from "../../bridge/diagnostics";
import type { Slice } from "../store";

export interface DiagnosticsActions {
  /** Whether this build can show its log and crash report folders. */
  hasDiagnostics(): boolean;
  /** Asks the backend once for the reports of earlier runs; a failure offers nothing. */
  loadCrashReports(): Promise<void>;
  dismissCrashReports(): void;
  openCrashReportFolder(): Promise<void>;
  openLogFolder(): Promise<void>;
}

export const createDiagnosticsSlice: Slice<DiagnosticsActions> = (set, get) => ({
  hasDiagnostics,
  loadCrashReports: async () => {
    try {
      const found = await crashReportsAtStart();
      set({ crashReportCount: found?.reports?.length ?? 0 });
    } catch {
      // No reports to offer is no reason to bother the user.
    }
  },
  dismissCrashReports: () => set({ crashReportCount: 0 }),
  openCrashReportFolder: async () => {
    try {
      await openCrashReportFolder();
    } catch (err) {
      get().notify(`Could not open the crash report folder: ${(err as Error).message}`, "error");
    }
  },
  openLogFolder: async () => {
    try {
      await openLogFolder();
    } catch (err) {
      get().notify(`Could not open the log folder: ${(err as Error).message}`, "error");
    }
  },
});
