// The page side of body formatting. Small bodies are formatted at once; large
// ones go to a module worker so the UI thread stays free, and the last result
// of each kind is kept so switching modes or copying does not format again.
// The big body view's rows and searches go through the same worker.

import { useEffect, useMemo, useState } from "react";
import { MAX_MATCHES } from "../../text/findText";
import {
  RowIndexBuilder,
  buildRows,
  leadingRows,
  searchRows,
  type RowIndex,
  type RowLayout,
  type RowMatch,
} from "../../text/textRows";
import { prettyBody, tableModel, type TableModel } from "./bodyDisplay";
import { LARGE_BODY_CHARS } from "./largeText";
import { FIRST_PIECE_ROWS, RowJobs, type RowsMessage } from "./rowJobs";

export type FormatKind = "pretty" | "table";
type ResultOf<K extends FormatKind> = K extends "pretty" ? string : TableModel | null;

export interface FormatRequest {
  id: number;
  kind: FormatKind;
  text: string;
}

export type FormatReply = { id: number; result: string | TableModel | null } | { id: number; error: string };

export type RowsRequest =
  | { kind: "rows"; id: number; text: string; layout: RowLayout; length: number }
  | { kind: "more"; id: number; text: string }
  | { kind: "search"; id: number; rows: number; query: string }
  | { kind: "release"; id: number };

export type WorkerRequest = FormatRequest | RowsRequest;
export type WorkerReply = FormatReply | RowsMessage;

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
  // Row jobs start again on the page; their listeners take a piece from row 0 as a fresh start.
  for (const [id, job] of rowJobs) {
    pageJobs().rows(id, job.text, job.layout);
    if (job.search) pageJobs().search(job.search.id, id, job.search.query);
  }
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
  worker.onmessage = (event: MessageEvent<WorkerReply>) => {
    if ("kind" in event.data) {
      routeRows(event.data);
      return;
    }
    const job = pending.get(event.data.id);
    if (!job) return;
    pending.delete(event.data.id);
    if ("error" in event.data) job.reject(new Error(event.data.error));
    else job.resolve(event.data.result);
    stopWhenIdle();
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

/**
 * A worker with nothing left to do is ended: its heap still holds the copies
 * of the last bodies until its garbage is collected, tens of megabytes after
 * a run of big responses. The next big body starts a fresh one; its first
 * screen comes from the page meanwhile. The check waits for the task's
 * microtasks, so a body replaced by another in one render keeps the worker.
 */
function stopWhenIdle(): void {
  queueMicrotask(() => {
    if (!worker || pending.size > 0 || rowJobs.size > 0) return;
    worker.terminate();
    worker = null;
  });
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

// Row jobs: the rows of a big body, found in the worker and handed over in pieces.

type RowsProgress = Exclude<RowsMessage, { kind: "found" }>;

interface RowJobEntry {
  text: string;
  layout: RowLayout;
  listener: (message: RowsProgress) => void;
  search: { id: number; query: string; listener: (matches: Uint32Array) => void } | null;
}

const rowJobs = new Map<number, RowJobEntry>();
let localJobs: RowJobs | null = null;

function routeRows(message: RowsMessage): void {
  const job = rowJobs.get(message.id);
  if (!job) return;
  if (message.kind !== "found") job.listener(message);
  else if (job.search?.id === message.search) {
    const { listener } = job.search;
    job.search = null;
    listener(message.matches);
  }
}

/** The same jobs on the page, a slice per task, for when the worker cannot start. */
function pageJobs(): RowJobs {
  localJobs ??= new RowJobs(
    (message) => routeRows(message),
    (turn) => setTimeout(turn),
  );
  return localJobs;
}

function sendRows(request: RowsRequest): void {
  const target = formatWorker();
  if (target) {
    target.postMessage(request satisfies WorkerRequest);
    return;
  }
  const jobs = pageJobs();
  if (request.kind === "rows") jobs.rows(request.id, request.text, request.layout, request.length);
  else if (request.kind === "more") jobs.more(request.id, request.text);
  else if (request.kind === "search") jobs.search(request.id, request.rows, request.query);
  else jobs.release(request.id);
}

/**
 * The text crosses to the worker in slices of this many characters, each in a
 * task of its own: WebKit copies a 50 MiB string for postMessage in one block
 * of about 65 ms, a 2 MiB slice in about 2 ms.
 */
export const TEXT_SLICE_CHARS = 2 * 1024 * 1024;

// Between slices the page yields through a message channel: nested timers would wait 4 ms each.
let yieldChannel: MessageChannel | null = null;
const yieldTurns: (() => void)[] = [];
function nextTask(turn: () => void): void {
  if (typeof MessageChannel === "undefined") {
    setTimeout(turn);
    return;
  }
  if (!yieldChannel) {
    yieldChannel = new MessageChannel();
    yieldChannel.port1.onmessage = () => yieldTurns.shift()?.();
  }
  yieldTurns.push(turn);
  yieldChannel.port2.postMessage(null);
}

/** Starts finding the rows of a text; `listener` gets each piece and the last word. Returns the job's id. */
export function startRows(text: string, layout: RowLayout, listener: (message: RowsProgress) => void): number {
  const id = nextId++;
  rowJobs.set(id, { text, layout, listener, search: null });
  if (!formatWorker()) {
    sendRows({ kind: "rows", id, text, layout, length: text.length });
    return id;
  }
  sendRows({ kind: "rows", id, text: text.slice(0, TEXT_SLICE_CHARS), layout, length: text.length });
  const sendFrom = (at: number) => {
    // A job released meanwhile (the body is gone) sends no more.
    if (at >= text.length || !rowJobs.has(id) || !worker) return;
    sendRows({ kind: "more", id, text: text.slice(at, at + TEXT_SLICE_CHARS) });
    nextTask(() => sendFrom(at + TEXT_SLICE_CHARS));
  };
  nextTask(() => sendFrom(TEXT_SLICE_CHARS));
  return id;
}

/** Searches a row job's rows once all are known; a newer search of the same job replaces this one. */
export function searchRowJob(rows: number, query: string, listener: (matches: Uint32Array) => void): void {
  const job = rowJobs.get(rows);
  if (!job) return;
  const id = nextId++;
  job.search = { id, query, listener };
  sendRows({ kind: "search", id, rows, query });
}

/** Ends a row job: its body is no longer shown, and the worker lets go of its copy of the text. */
export function releaseRows(id: number): void {
  if (!rowJobs.delete(id)) return;
  sendRows({ kind: "release", id });
  stopWhenIdle();
}

/** The rows of a body as known so far. */
export interface TextRows {
  /** The worker's job, or null while only the page's first rows are known. */
  job: number | null;
  index: RowIndex;
  layout: RowLayout;
  /** Every row is known. Until then the last one may still grow and is not drawn. */
  complete: boolean;
  /** False when Pretty got raw rows because the body is not JSON. */
  valid: boolean;
  /** Characters in the longest row so far. */
  longest: number;
}

/**
 * The rows of a text for a view, or null until the first are known. A short
 * text's rows are all found in the render. For a long one the page finds the
 * first screen's rows itself from the start of the text (well under a
 * millisecond), so the view need not wait for the text to reach the worker,
 * and the worker finds the rest. The job ends with the view.
 */
export function useTextRows(text: string, layout: RowLayout): TextRows | null {
  // A short text's rows take a few milliseconds, less than a worker's round trip.
  const onPage = text.length < LARGE_BODY_CHARS;
  const local = useMemo(() => {
    if (!onPage) return null;
    const { index, valid, longest } = buildRows(text, layout);
    return { job: null, index, layout: index.layout, complete: true, valid, longest } satisfies TextRows;
  }, [onPage, text, layout]);
  const leading = useMemo(() => (onPage ? null : leadingRows(text, layout, FIRST_PIECE_ROWS)), [onPage, text, layout]);
  const [state, setState] = useState<{ text: string; layout: RowLayout; rows: TextRows } | null>(null);
  useEffect(() => {
    if (onPage) return;
    let index: RowIndexBuilder | null = null;
    const id = startRows(text, layout, (message) => {
      if (message.kind === "rows") {
        if (!index || message.from === 0) index = new RowIndexBuilder(message.layout);
        index.append(message.piece);
      }
      if (!index) return;
      const complete = message.kind === "rowsDone";
      const valid = complete ? message.valid : message.layout === layout;
      // A fresh object each time: the index itself is grown in place.
      setState({
        text,
        layout,
        rows: { job: id, index, layout: index.layout, complete, valid, longest: message.longest },
      });
    });
    return () => releaseRows(id);
  }, [onPage, text, layout]);
  if (local) return local;
  if (state && state.text === text && state.layout === layout) return state.rows;
  if (!leading) return null;
  const { index, longest } = leading;
  return { job: null, index, layout: index.layout, complete: false, valid: index.layout === layout, longest };
}

/** Matches as the worker sends them: (row, column, length) triples. */
function asTriples(found: readonly RowMatch[]): Uint32Array {
  const triples = new Uint32Array(found.length * 3);
  found.forEach((match, k) => {
    triples[3 * k] = match.row;
    triples[3 * k + 1] = match.column;
    triples[3 * k + 2] = match.length;
  });
  return triples;
}

/**
 * The matches of a query in a text's rows as (row, column, length) triples,
 * or null without a query and while the worker searches. Rows found on the
 * page are searched in the render; a worker's job once all its rows are known.
 */
export function useRowSearch(text: string, rows: TextRows, query: string): Uint32Array | null {
  const onPage = rows.job === null && rows.complete;
  const { index, job } = rows;
  const local = useMemo(() => {
    if (!onPage || query === "") return null;
    const found: RowMatch[] = [];
    searchRows(text, index, query, 0, index.count, found, MAX_MATCHES);
    return asTriples(found);
  }, [onPage, text, index, query]);
  const [found, setFound] = useState<{ job: number; query: string; matches: Uint32Array } | null>(null);
  useEffect(() => {
    if (job === null || query === "") return;
    searchRowJob(job, query, (matches) => setFound({ job, query, matches }));
  }, [job, query]);
  if (onPage) return local;
  return found && found.job === job && found.query === query ? found.matches : null;
}
