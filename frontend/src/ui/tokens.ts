// Which theme colour shows what: the method colours of badges and method
// pickers, and the colours of status classes. Colours themselves are CSS
// variables of theme.css, used as `var(--${token})`.

import { isHttpMethod, type HttpMethod } from "../request/model";

export type ColorToken = "primary" | "success" | "warning" | "purple" | "danger" | "teal" | "fg-secondary";

/** Theme colour token of each method: its text colour, and at 15 % its badge background. */
export const METHOD_COLOR_TOKENS: Readonly<Record<HttpMethod, ColorToken>> = {
  GET: "primary",
  POST: "success",
  PUT: "warning",
  PATCH: "purple",
  DELETE: "danger",
  HEAD: "teal",
  OPTIONS: "fg-secondary",
};

/** The colour token of a method; anything outside the list gets the secondary text colour. */
export function methodColorToken(method: string): ColorToken {
  return isHttpMethod(method) ? METHOD_COLOR_TOKENS[method] : "fg-secondary";
}

/** The text of a method badge: OPTIONS is too wide, so it reads "OPT". */
export function methodBadgeLabel(method: string): string {
  return method === "OPTIONS" ? "OPT" : method;
}

export type StatusTone = "success" | "info" | "warning" | "danger";

/** The class of a status code: 5xx danger, 4xx warning, 3xx info, the rest success. */
export function statusTone(status: number): StatusTone {
  if (status >= 500) return "danger";
  if (status >= 400) return "warning";
  if (status >= 300) return "info";
  return "success";
}

/** The colour token of a tone: "info" borrows primary. */
export function statusToneToken(tone: StatusTone): ColorToken {
  return tone === "info" ? "primary" : tone;
}
