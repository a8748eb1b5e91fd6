// The page side of body formatting. Small bodies are formatted at once; large
// ones go to a module worker so the UI thread stays free, and the last result
// of each kind is kept so switching modes or copying does not format again.

import { useEffect, useMemo, useState } from "react";
import { prettyBody, tableModel, type TableModel } from "./bodyDisplay";

export type FormatKind = "pretty" | "table";
type ResultOf<K extends FormatKind> = K extends "pretty" ? string : TableModel | null;

export interface FormatRequest {
  id: number;
  kind: FormatKind;
  text: string;
}

export type FormatReply = { id: number; result: string | TableModel | null } | { id: number; error: string };

/** Below this many characters formatting takes a few milliseconds: done in place. */
export const INLINE_FORMAT_CHARS = 256 * 1024;

function formatNow<K extends FormatKind>(kind: K, text: string): ResultOf<K> {
  return (kind === "pretty" ? prettyBody(text, "json") : tableModel(text)) as ResultOf<K>;
}

let worker: Worker | null = null;
let workerBroken = false;
let nextId = 1;
const pending = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();

function failAll(message: string): void {
  for (const job of pending.values()) job.reject(new Error(message));
  pending.clear();
}

function formatWorker(): Worker | null {
  if (worker || workerBroken) return worker;
  if (typeof Worker === "undefined") {
    workerBroken = true;
    return null;
  }
  try {
    worker = new Worker(new URL("./formatWorker.ts", import.meta.url), { type: "module", name: "vantory-format" });
  } catch {
    workerBroken = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<FormatReply>) => {
    const job = pending.get(event.data.id);
    if (!job) return;
    pending.delete(event.data.id);
    if ("error" in event.data) job.reject(new Error(event.data.error));
    else job.resolve(event.data.result);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    // A worker that cannot start stays broken; its jobs fall back to the page.
    worker?.terminate();
    worker = null;
    workerBroken = true;
    failAll(event.message || "format worker failed");
  };
  return worker;
}

function inWorker<K extends FormatKind>(kind: K, text: string): Promise<ResultOf<K>> {
  const target = formatWorker();
  if (!target) return new Promise((resolve) => setTimeout(() => resolve(formatNow(kind, text))));
  const id = nextId++;
  return new Promise<ResultOf<K>>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    target.postMessage({ id, kind, text } satisfies FormatRequest);
  }).catch(() => formatNow(kind, text));
}

const lastJob: { [K in FormatKind]?: { text: string; result: Promise<ResultOf<K>> } } = {};

/** The formatted body; large bodies are formatted in the worker, once per body and kind. */
export function formatBody<K extends FormatKind>(kind: K, text: string): Promise<ResultOf<K>> {
  const last = lastJob[kind] as { text: string; result: Promise<ResultOf<K>> } | undefined;
  if (last && last.text === text) return last.result;
  const result = text.length < INLINE_FORMAT_CHARS ? Promise.resolve(formatNow(kind, text)) : inWorker(kind, text);
  (lastJob as Record<FormatKind, { text: string; result: Promise<unknown> }>)[kind] = { text, result };
  return result;
}

/**
 * The formatted body for a view, or undefined while the worker is busy. Small
 * bodies come back in the same render, so they never flash a placeholder.
 */
export function useFormattedBody<K extends FormatKind>(
  kind: K,
  text: string,
  active: boolean,
): ResultOf<K> | undefined {
  const inline = active && text.length < INLINE_FORMAT_CHARS;
  const immediate = useMemo(() => (inline ? formatNow(kind, text) : undefined), [inline, kind, text]);
  const [done, setDone] = useState<{ kind: K; text: string; result: ResultOf<K> } | null>(null);

  useEffect(() => {
    if (!active || inline) return;
    let live = true;
    void formatBody(kind, text).then((result) => {
      if (live) setDone({ kind, text, result });
    });
    return () => {
      live = false;
    };
  }, [active, inline, kind, text]);

  if (!active) return undefined;
  if (inline) return immediate;
  return done && done.kind === kind && done.text === text ? done.result : undefined;
}
