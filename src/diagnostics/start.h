#pragma once
// Diagnostics for the desktop app in one call, made first thing in main.

namespace vantory::diagnostics {

// Installs the crash handler (reports into <state>/crashes), opens the log
// (<state>/vantory.log), routes GLib's warnings into it, notes crash reports of
// earlier runs for the UI and logs the start. Failures here are logged or
// printed, never fatal: the app runs without its diagnostics rather than not at all.
void start();

}  // namespace vantory::diagnostics
