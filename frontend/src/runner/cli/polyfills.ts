/* eslint-disable @typescript-eslint/no-unused-expressions -- the UTF-8 decoder keeps each branch's two assignments in one comma expression */
// What a browser or worker offers and JavaScriptCore alone does not: timers,
// a console, text encoding, Base64, secure random numbers, abort signals.
// Installed once per context of `vantory run`, before anything else runs.

import { host } from "./host";

type Globals = Record<string, unknown>;

function installTimers(g: Globals): void {
  const h = host();
  const intervals = new Map<number, number>();
  let lastInterval = 0;
  g.setTimeout = (fn: unknown, ms?: unknown, ...args: unknown[]) =>
    h.setTimer(Math.max(0, Number(ms) || 0), () => {
      if (typeof fn === "function") (fn as (...a: unknown[]) => void)(...args);
    });
  g.clearTimeout = (id: unknown) => {
    if (typeof id === "number") h.clearTimer(id);
  };
  g.setInterval = (fn: unknown, ms?: unknown, ...args: unknown[]) => {
    const id = -++lastInterval;
    const period = Math.max(1, Number(ms) || 0);
    const tick = () => {
      intervals.set(id, h.setTimer(period, tick));
      if (typeof fn === "function") (fn as (...a: unknown[]) => void)(...args);
    };
    intervals.set(id, h.setTimer(period, tick));
    return id;
  };
  g.clearInterval = (id: unknown) => {
    const timer = intervals.get(id as number);
    if (timer !== undefined) h.clearTimer(timer);
    intervals.delete(id as number);
  };
  g.queueMicrotask = (fn: () => void) => void Promise.resolve().then(fn);
}

function utf8Encode(text: string): Uint8Array {
  const bytes: number[] = [];
  for (const ch of text) {
    let c = ch.codePointAt(0) ?? 0xfffd;
    if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
    if (c < 0x80) bytes.push(c);
    else if (c < 0x800) bytes.push(0xc0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000) bytes.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else bytes.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
  }
  return new Uint8Array(bytes);
}

function utf8Decode(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    let c = 0xfffd;
    let n = 1;
    if (b < 0x80) c = b;
    else if (b >= 0xc2 && b < 0xe0 && i + 1 < bytes.length) ((c = ((b & 31) << 6) | (bytes[i + 1] & 63)), (n = 2));
    else if (b >= 0xe0 && b < 0xf0 && i + 2 < bytes.length)
      ((c = ((b & 15) << 12) | ((bytes[i + 1] & 63) << 6) | (bytes[i + 2] & 63)), (n = 3));
    else if (b >= 0xf0 && b < 0xf5 && i + 3 < bytes.length)
      ((c = ((b & 7) << 18) | ((bytes[i + 1] & 63) << 12) | ((bytes[i + 2] & 63) << 6) | (bytes[i + 3] & 63)), (n = 4));
    out += String.fromCodePoint(c);
    i += n;
  }
  return out;
}

const BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

function btoaImpl(binary: unknown): string {
  const text = String(binary);
  let out = "";
  for (let i = 0; i < text.length; i += 3) {
    const a = text.charCodeAt(i);
    const b = i + 1 < text.length ? text.charCodeAt(i + 1) : NaN;
    const c = i + 2 < text.length ? text.charCodeAt(i + 2) : NaN;
    if (a > 255 || b > 255 || c > 255) throw new Error("btoa: the text holds characters outside Latin-1");
    const n = (a << 16) | ((b || 0) << 8) | (c || 0);
    out += BASE64[(n >> 18) & 63] + BASE64[(n >> 12) & 63];
    out += Number.isNaN(b) ? "=" : BASE64[(n >> 6) & 63];
    out += Number.isNaN(c) ? "=" : BASE64[n & 63];
  }
  return out;
}

function atobImpl(encoded: unknown): string {
  const text = String(encoded)
    .replace(/[\t\n\f\r ]/g, "")
    .replace(/=+$/, "");
  let out = "";
  let buffer = 0;
  let bits = 0;
  for (const ch of text) {
    const v = BASE64.indexOf(ch === "-" ? "+" : ch === "_" ? "/" : ch);
    if (v < 0) throw new Error("atob: the text is not Base64");
    buffer = (buffer << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += String.fromCharCode((buffer >> bits) & 255);
    }
  }
  return out;
}

class TextEncoderImpl {
  readonly encoding = "utf-8";
  encode(text = ""): Uint8Array {
    return utf8Encode(String(text));
  }
}

class TextDecoderImpl {
  readonly encoding = "utf-8";
  decode(input?: ArrayBuffer | ArrayBufferView): string {
    if (!input) return "";
    const bytes =
      input instanceof ArrayBuffer
        ? new Uint8Array(input)
        : new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    return utf8Decode(bytes);
  }
}

class EventImpl {
  readonly type: string;
  defaultPrevented = false;
  constructor(type: string) {
    this.type = type;
  }
  preventDefault(): void {
    this.defaultPrevented = true;
  }
}

class EventTargetImpl {
  readonly #listeners = new Map<string, Set<{ fn: (event: EventImpl) => void; once: boolean }>>();
  addEventListener(type: string, fn: (event: EventImpl) => void, options?: { once?: boolean }): void {
    if (typeof fn !== "function") return;
    const set = this.#listeners.get(type) ?? new Set();
    set.add({ fn, once: options?.once === true });
    this.#listeners.set(type, set);
  }
  removeEventListener(type: string, fn: (event: EventImpl) => void): void {
    const set = this.#listeners.get(type);
    if (!set) return;
    for (const entry of set) if (entry.fn === fn) set.delete(entry);
  }
  dispatchEvent(event: EventImpl): boolean {
    for (const entry of [...(this.#listeners.get(event.type) ?? [])]) {
      if (entry.once) this.#listeners.get(event.type)?.delete(entry);
      entry.fn.call(this, event);
    }
    return !event.defaultPrevented;
  }
}

class AbortSignalImpl extends EventTargetImpl {
  aborted = false;
  reason: unknown = undefined;
  onabort: ((event: EventImpl) => void) | null = null;
  throwIfAborted(): void {
    if (this.aborted) throw this.reason;
  }
}

class AbortControllerImpl {
  readonly signal = new AbortSignalImpl();
  abort(reason?: unknown): void {
    if (this.signal.aborted) return;
    this.signal.aborted = true;
    const error = new Error("This operation was aborted");
    error.name = "AbortError";
    this.signal.reason = reason ?? error;
    const event = new EventImpl("abort");
    this.signal.onabort?.(event);
    this.signal.dispatchEvent(event);
  }
}

function installConsole(g: Globals): void {
  const write =
    (stream: number) =>
    (...args: unknown[]) =>
      host().write(
        stream,
        `${args.map((a) => (typeof a === "string" ? a : (JSON.stringify(a) ?? String(a)))).join(" ")}\n`,
      );
  g.console = { log: write(1), info: write(1), debug: write(1), warn: write(2), error: write(2) };
}

function installCrypto(g: Globals): void {
  const getRandomValues = <T extends ArrayBufferView>(array: T): T => {
    const bytes = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
    const hex = host().randomHex(bytes.length);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.slice(i * 2, i * 2 + 2), 16);
    return array;
  };
  const randomUUID = () => {
    const b = getRandomValues(new Uint8Array(16));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  };
  g.crypto = { getRandomValues, randomUUID };
}

/** Installs what is missing on this context's global object. */
export function installPolyfills(): void {
  const g = globalThis as unknown as Globals;
  if (typeof g.setTimeout !== "function") installTimers(g);
  installConsole(g);
  if (typeof g.TextEncoder !== "function") g.TextEncoder = TextEncoderImpl;
  if (typeof g.TextDecoder !== "function") g.TextDecoder = TextDecoderImpl;
  if (typeof g.btoa !== "function") g.btoa = btoaImpl;
  if (typeof g.atob !== "function") g.atob = atobImpl;
  if (typeof g.crypto !== "object") installCrypto(g);
  if (typeof g.EventTarget !== "function") g.EventTarget = EventTargetImpl;
  if (typeof g.Event !== "function") g.Event = EventImpl;
  if (typeof g.AbortController !== "function") {
    g.AbortController = AbortControllerImpl;
    g.AbortSignal = AbortSignalImpl;
  }
  if (typeof g.performance !== "object") {
    const start = Date.now();
    g.performance = { now: () => Date.now() - start };
  }
  if (typeof g.self !== "object") g.self = g;
  if (typeof g.structuredClone !== "function")
    g.structuredClone = (v: unknown) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
}
