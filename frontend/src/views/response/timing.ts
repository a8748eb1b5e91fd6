// The timing breakdown of a response: the phases libcurl measured, in order. Pure.

import type { Timings } from "../../store";

export interface TimingPhase {
  label: string;
  /** Milliseconds. */
  ms: number;
  /** Where the phase starts, from the start of the exchange, in milliseconds. */
  offsetMs: number;
}

const PHASES: readonly [keyof Timings, string][] = [
  ["redirectUs", "Redirects"],
  ["dnsUs", "DNS lookup"],
  ["connectUs", "TCP connect"],
  ["tlsUs", "TLS handshake"],
  ["firstByteUs", "Time to first byte"],
  ["downloadUs", "Download"],
];

/** The phases in order; redirects and TLS only when they took time (no redirect, plain HTTP). */
export function timingPhases(timings: Timings): TimingPhase[] {
  const phases: TimingPhase[] = [];
  let offset = 0;
  for (const [key, label] of PHASES) {
    const ms = Math.max(0, timings[key]) / 1000;
    if ((key === "redirectUs" || key === "tlsUs") && ms === 0) continue;
    phases.push({ label, ms, offsetMs: offset });
    offset += ms;
  }
  return phases;
}

/** "0.42 ms", "12.3 ms", "1.25 s". */
export function formatPhase(ms: number): string {
  if (ms >= 1000) return `${(ms / 1000).toFixed(2)} s`;
  if (ms >= 10) return `${ms.toFixed(1)} ms`;
  return `${ms.toFixed(2)} ms`;
}
