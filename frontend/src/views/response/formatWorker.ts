// Formats large response bodies off the UI thread: parsing and re-indenting a
// body of many megabytes takes long enough to freeze the window. The big body
// view's rows and searches run here too, a slice at a time, so a newer body or
// a release is read between slices.

import { prettyBody, tableModel } from "./bodyDisplay";
import type { WorkerReply, WorkerRequest } from "./formatJobs";
import { RowJobs } from "./rowJobs";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  postMessage(message: WorkerReply, transfer?: Transferable[]): void;
};

// A message channel yields to the queue without the clamping of nested timers.
const channel = new MessageChannel();
const turns: (() => void)[] = [];
channel.port1.onmessage = () => turns.shift()?.();
const jobs = new RowJobs(
  (message, transfer) => scope.postMessage(message, transfer),
  (turn) => {
    turns.push(turn);
    channel.port2.postMessage(null);
  },
);

scope.onmessage = (event) => {
  const request = event.data;
  if (request.kind === "rows") return jobs.rows(request.id, request.text, request.layout, request.length);
  if (request.kind === "more") return jobs.more(request.id, request.text);
  if (request.kind === "search") return jobs.search(request.id, request.rows, request.query);
  if (request.kind === "release") return jobs.release(request.id);
  const { id, kind, text } = request;
  try {
    const result = kind === "pretty" ? prettyBody(text, "json") : tableModel(text);
    scope.postMessage({ id, result });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
