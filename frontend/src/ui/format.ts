// Display helpers: how sizes, durations and times read everywhere in the UI.
// Pure functions, no React.

const KB = 1024;
const MB = 1024 * 1024;

/** Bytes as "512 B", "1.5 KB" or "2.0 MB". */
export function formatSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

/** Milliseconds as "250 ms" below a second, else "1.23 s". */
export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  return `${(ms / 1000).toFixed(2)} s`;
}

function plural(count: number): string {
  return count === 1 ? "" : "s";
}

/**
 * How long ago `earlier` was, seen at `now` (both epoch milliseconds). Each
 * step rounds the previous step's rounded value, so 45 s already reads
 * "1 min ago" and 59 min 30 s reads "1 hour ago".
 */
export function formatRelativeTime(earlier: number, now: number): string {
  const seconds = Math.max(0, Math.round((now - earlier) / 1000));
  if (seconds < 45) return "just now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} hour${plural(hours)} ago`;
  const days = Math.round(hours / 24);
  return `${days} day${plural(days)} ago`;
}

/** The time of day in the user's locale, with two-digit hours and minutes. */
export function formatClockTime(ms: number): string {
  return new Date(ms).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}
