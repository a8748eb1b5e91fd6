// Texts and choices of the request's Settings pane.

import type { HttpVersionChoice } from "../../request/model";
import type { SelectOption } from "../../ui/Select";

export const DEFAULT_MAX_REDIRECTS = 10;
export const TIMEOUT_CHOICES: readonly number[] = [5000, 10000, 30000, 60000, 120000, 300000];

export type FlagChoice = "default" | "on" | "off";

export function flagChoice(value: boolean | null): FlagChoice {
  return value === null ? "default" : value ? "on" : "off";
}

const onOff = (value: boolean) => (value ? "On" : "Off");

export function flagOptions(global: boolean): SelectOption<FlagChoice>[] {
  return [
    { value: "default", label: `Default (${onOff(global)})` },
    { value: "on", label: "On" },
    { value: "off", label: "Off" },
  ];
}

const seconds = (ms: number) => `${ms / 1000} s`;

/** "Default (30 s)", the offered limits, and the request's own limit when it is none of them. */
export function timeoutOptions(globalMs: number, currentMs: number | null): SelectOption<string>[] {
  const choices = [...TIMEOUT_CHOICES];
  if (currentMs !== null && !choices.includes(currentMs)) choices.push(currentMs);
  choices.sort((a, b) => a - b);
  return [
    { value: "default", label: `Default (${seconds(globalMs)})` },
    ...choices.map((ms) => ({ value: String(ms), label: seconds(ms) })),
  ];
}

export const HTTP_VERSION_OPTIONS: readonly SelectOption<HttpVersionChoice>[] = [
  { value: "default", label: "Default (HTTP/2 when offered)" },
  { value: "http1", label: "HTTP/1.1 only" },
  { value: "http2", label: "HTTP/2" },
];
