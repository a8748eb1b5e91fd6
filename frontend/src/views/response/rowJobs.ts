// The row jobs of the big body view: finding a body's rows and searching them,
// a slice of work at a time. The format worker runs them; when it cannot
// start, the page runs the same jobs between its own tasks. Free of the DOM.

import { MAX_MATCHES } from "../../text/findText";
import {
  PrettyRowPass,
  RawRowPass,
  searchRows,
  type RowLayout,
  type RowMatch,
  type RowPass,
  type RowPiece,
} from "../../text/textRows";

/** Rows in the first piece: a few screens, so the body shows at once. */
export const FIRST_PIECE_ROWS = 2000;
/** Later pieces leave about this often; each one costs the page a little. */
export const PIECE_MS = 50;
/** Work between looks at the clock and the queue; short, so a newer job never waits long. */
export const SLICE_MS = 12;
const STRETCH_CHARS = 128 * 1024;
const SEARCH_STRETCH_ROWS = 2000;

export type RowsMessage =
  /** New rows from `from` on; a piece from row 0 starts the index again (Pretty fell back to the raw text). */
  | { id: number; kind: "rows"; layout: RowLayout; from: number; piece: RowPiece; longest: number }
  /** Every row is known; `valid` is false when Pretty got the raw rows because the body is not JSON. */
  | { id: number; kind: "rowsDone"; layout: RowLayout; count: number; longest: number; valid: boolean }
  /** A search's matches as (row, column, length) triples, at most MAX_MATCHES. */
  | { id: number; kind: "found"; search: number; matches: Uint32Array };

type Post = (message: RowsMessage, transfer: Transferable[]) => void;

function pieceTransfer(piece: RowPiece): Transferable[] {
  return [piece.starts.buffer, piece.depths.buffer, piece.continuations.buffer];
}

class SearchJob {
  row = 0;
  readonly found: RowMatch[] = [];
  constructor(
    readonly id: number,
    readonly query: string,
  ) {}
}

class RowsJob {
  private pass!: RowPass;
  private sentRows = 0;
  private sentContinuations = 0;
  private lastPost = -Infinity;
  private parts: string[] | null;
  private received: number;
  text = "";
  done = false;
  search: SearchJob | null = null;

  constructor(
    readonly id: number,
    first: string,
    readonly layout: RowLayout,
    private readonly length: number,
  ) {
    this.parts = [first];
    this.received = first.length;
    this.settle();
  }

  /** Whether the whole text is here; the rows are found only then. */
  get ready(): boolean {
    return this.parts === null;
  }

  /** The next slice of the text, which the page sends in several so no one copy blocks it long. */
  more(slice: string): void {
    if (!this.parts) return;
    this.parts.push(slice);
    this.received += slice.length;
    this.settle();
  }

  private settle(): void {
    if (!this.parts || this.received < this.length) return;
    this.text = this.parts.join("");
    this.parts = null;
    this.pass = this.layout === "pretty" ? new PrettyRowPass(this.text) : new RawRowPass(this.text);
  }

  private advance(chars: number, rows?: number): void {
    this.pass.advance(chars, rows);
    if (this.pass.done && !this.pass.valid) {
      // Not JSON after all: Pretty shows the raw text, as it does for small bodies.
      this.pass = new RawRowPass(this.text);
      this.sentRows = 0;
      this.sentContinuations = 0;
      this.pass.advance(Infinity, FIRST_PIECE_ROWS);
    }
  }

  private postPiece(post: Post, now: number): void {
    const index = this.pass.index;
    const piece = index.piece(this.sentRows, this.sentContinuations);
    post(
      { id: this.id, kind: "rows", layout: index.layout, from: this.sentRows, piece, longest: this.pass.longest },
      pieceTransfer(piece),
    );
    this.sentRows = index.count;
    this.sentContinuations = index.continuationCount;
    this.lastPost = now;
  }

  /** Finds rows for about `ms`, posting a piece when one is due and a last word at the end. */
  runRows(ms: number, now: () => number, post: Post): void {
    const begin = now();
    if (this.lastPost === -Infinity) {
      this.advance(Infinity, FIRST_PIECE_ROWS);
      this.postPiece(post, now());
    }
    while (!this.pass.done && now() - begin < ms) this.advance(STRETCH_CHARS);
    if (this.pass.done) {
      if (this.sentRows < this.pass.index.count || this.sentRows === 0) this.postPiece(post, now());
      this.done = true;
      post(
        {
          id: this.id,
          kind: "rowsDone",
          layout: this.pass.index.layout,
          count: this.pass.index.count,
          longest: this.pass.longest,
          valid: this.pass.index.layout === this.layout,
        },
        [],
      );
    } else if (now() - this.lastPost >= PIECE_MS) this.postPiece(post, now());
  }

  /** Searches the rows for about `ms`; posts the matches once it has all of them or the most counted. */
  runSearch(ms: number, now: () => number, post: Post): void {
    const search = this.search;
    if (!search) return;
    const begin = now();
    const index = this.pass.index;
    while (search.row < index.count && search.found.length < MAX_MATCHES && now() - begin < ms) {
      const to = Math.min(index.count, search.row + SEARCH_STRETCH_ROWS);
      searchRows(this.text, index, search.query, search.row, to, search.found);
      search.row = to;
    }
    if (search.row < index.count && search.found.length < MAX_MATCHES) return;
    const matches = new Uint32Array(search.found.length * 3);
    search.found.forEach((match, k) => {
      matches[3 * k] = match.row;
      matches[3 * k + 1] = match.column;
      matches[3 * k + 2] = match.length;
    });
    this.search = null;
    post({ id: this.id, kind: "found", search: search.id, matches }, [matches.buffer]);
  }
}

/**
 * Runs the row jobs of the bodies on screen, the newest first, one slice per
 * turn of `schedule`, so messages (a newer body, a release) are read between
 * slices. A job ends when released; a newer search of a body replaces its older one.
 */
export class RowJobs {
  private readonly jobs = new Map<number, RowsJob>();
  private scheduled = false;

  constructor(
    private readonly post: Post,
    private readonly schedule: (turn: () => void) => void,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** A new body; when `length` is more than the text's, the rest comes in slices through `more`. */
  rows(id: number, text: string, layout: RowLayout, length = text.length): void {
    this.jobs.set(id, new RowsJob(id, text, layout, length));
    this.wake();
  }

  more(id: number, slice: string): void {
    this.jobs.get(id)?.more(slice);
    this.wake();
  }

  search(id: number, rows: number, query: string): void {
    const job = this.jobs.get(rows);
    if (!job) return;
    job.search = new SearchJob(id, query);
    this.wake();
  }

  release(id: number): void {
    this.jobs.delete(id);
  }

  /** Whether any job has work it can do now. */
  get busy(): boolean {
    for (const job of this.jobs.values()) if (RowJobs.canRun(job)) return true;
    return false;
  }

  private static canRun(job: RowsJob): boolean {
    return job.ready && (!job.done || job.search !== null);
  }

  private wake(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(this.turn);
  }

  private readonly turn = () => {
    this.scheduled = false;
    let job: RowsJob | undefined;
    // Map order is insertion order: the last with work is the newest.
    for (const candidate of this.jobs.values()) if (RowJobs.canRun(candidate)) job = candidate;
    if (!job) return;
    if (!job.done) job.runRows(SLICE_MS, this.now, this.post);
    else job.runSearch(SLICE_MS, this.now, this.post);
    if (this.busy) this.wake();
  };
}
