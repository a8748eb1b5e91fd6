// The desktop app's processes as the benchmarks see them: which belong to one
// launch (the app started with that private HOME, and everything it started)
// and their proportional set size.
import { readFileSync, readdirSync } from "node:fs";

function processTable() {
  const map = new Map();
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      map.set(Number(pid), {
        ppid: Number(fields[1]),
        comm,
        startTicks: Number(fields[19]),
      });
    } catch {
      // gone meanwhile
    }
  }
  return map;
}

function environmentHas(pid, entry) {
  try {
    return readFileSync(`/proc/${pid}/environ`, "latin1")
      .split("\0")
      .includes(entry);
  } catch {
    return false;
  }
}

/** The pids of the app launched with this HOME and of every process below it. */
export function appProcesses(home) {
  const procs = processTable();
  const roots = [...procs].filter(
    ([pid, p]) => p.comm === "vantory" && environmentHas(pid, `HOME=${home}`),
  );
  const seen = new Set(roots.map(([pid]) => pid));
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, p] of procs)
      if (!seen.has(pid) && seen.has(p.ppid)) {
        seen.add(pid);
        grew = true;
      }
  }
  return { procs, pids: [...seen], root: roots.length ? roots[0][0] : null };
}

/** Pss summed over the launch's processes, in MiB, with each process's share. */
export function appPss(home) {
  const { procs, pids } = appProcesses(home);
  let kb = 0;
  const parts = [];
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(
        /^Pss:\s+(\d+) kB/m,
      );
      if (m) {
        kb += Number(m[1]);
        parts.push(`${procs.get(pid).comm}:${Math.round(Number(m[1]) / 1024)}`);
      }
    } catch {
      // not ours to read or gone
    }
  }
  return { mib: Math.round(kb / 1024), parts: parts.join(" ") };
}

/** Wall-clock start of the launch's app process, in epoch milliseconds (0 when not found). */
export function appStartMs(home) {
  const { procs, root } = appProcesses(home);
  if (root === null) return 0;
  // The boot time from the uptime (10 ms steps), not /proc/stat's btime, which
  // is whole seconds and would put every start up to a second off.
  const uptimeSeconds = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  const boot = Date.now() - uptimeSeconds * 1000;
  return boot + (procs.get(root).startTicks * 1000) / 100; // USER_HZ is 100 on Linux
}
