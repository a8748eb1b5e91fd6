import { expect, it } from "vitest";
import { RowIndexBuilder, buildRows, type RowIndex } from "../../text/textRows";
import { FIRST_PIECE_ROWS, RowJobs, type RowsMessage } from "./rowJobs";

/** Jobs run by hand: turns queue up until drained, and the clock moves 5 ms each time it is read. */
function harness() {
  const messages: RowsMessage[] = [];
  const turns: (() => void)[] = [];
  let clock = 0;
  const jobs = new RowJobs(
    (message) => messages.push(message),
    (turn) => turns.push(turn),
    () => (clock += 5),
  );
  const drain = () => {
    while (turns.length > 0) turns.shift()!();
  };
  return { jobs, messages, drain };
}

/** The index the page builds from a job's pieces; a piece from row 0 starts it again. */
function rebuilt(messages: RowsMessage[], id: number): RowIndexBuilder {
  let index: RowIndexBuilder | null = null;
  for (const message of messages) {
    if (message.id !== id || message.kind !== "rows") continue;
    if (message.from === 0) index = new RowIndexBuilder(message.layout);
    expect(message.from).toBe(index!.count);
    index!.append(message.piece);
  }
  return index!;
}

const same = (a: RowIndex, b: RowIndex) => {
  expect(a.layout).toBe(b.layout);
  expect(Array.from(a.starts.subarray(0, a.count))).toEqual(Array.from(b.starts.subarray(0, b.count)));
  expect(a.continuationCount).toBe(b.continuationCount);
};

const items = (n: number) => JSON.stringify(Array.from({ length: n }, (_, id) => ({ id, name: `item ${id}` })));

it("hands over the rows in pieces, the first after a few screens, then says it is done", () => {
  const { jobs, messages, drain } = harness();
  const text = items(60_000);
  // The text comes in three slices; nothing is found before the last.
  jobs.rows(1, text.slice(0, 1000), "pretty", text.length);
  jobs.more(1, text.slice(1000, 5000));
  drain();
  expect(messages).toEqual([]);
  jobs.more(1, text.slice(5000));
  drain();

  const pieces = messages.filter((m) => m.kind === "rows");
  expect(pieces.length).toBeGreaterThan(2);
  expect(pieces[0]).toMatchObject({ from: 0, layout: "pretty" });
  expect(pieces[0].kind === "rows" && pieces[0].piece.starts.length).toBe(FIRST_PIECE_ROWS);
  const whole = buildRows(text, "pretty");
  same(rebuilt(messages, 1), whole.index);
  expect(messages.at(-1)).toEqual({
    id: 1,
    kind: "rowsDone",
    layout: "pretty",
    count: whole.index.count,
    longest: whole.longest,
    valid: true,
  });
});

it("gives the raw rows when the body stops being JSON after the first piece", () => {
  const { jobs, messages, drain } = harness();
  const text = `${items(5000).slice(0, -1)},]\n`;
  jobs.rows(7, text, "pretty");
  drain();
  expect(messages[0]).toMatchObject({ kind: "rows", layout: "pretty", from: 0 });
  const raw = buildRows(text, "raw").index;
  same(rebuilt(messages, 7), raw);
  expect(messages.at(-1)).toMatchObject({ kind: "rowsDone", layout: "raw", count: raw.count, valid: false });
});

it("searches the rows once known; a newer search replaces an older one, a released job does nothing more", () => {
  const { jobs, messages, drain } = harness();
  const text = items(20_000);
  jobs.rows(1, text, "pretty");
  jobs.search(2, 1, "item 1999");
  jobs.search(3, 1, '"ID": 19999');
  drain();
  const found = messages.filter((m) => m.kind === "found");
  expect(found).toHaveLength(1);
  expect(found[0].kind === "found" && [found[0].search, ...found[0].matches]).toEqual([3, 4 * 19999 + 2, 4, 11]);

  jobs.search(4, 1, "item");
  drain();
  const capped = messages.at(-1);
  expect(capped?.kind === "found" && capped.matches.length).toBe(3 * 1000);

  jobs.search(5, 1, "item");
  jobs.release(1);
  const before = messages.length;
  drain();
  expect(messages.length).toBe(before);
});

it("works on the newest body first", () => {
  const { jobs, messages, drain } = harness();
  jobs.rows(1, items(30_000), "pretty");
  jobs.rows(2, "plain\ntext", "raw");
  drain();
  expect(messages[0].id).toBe(2);
  expect(messages.findIndex((m) => m.id === 2 && m.kind === "rowsDone")).toBeLessThan(
    messages.findIndex((m) => m.id === 1),
  );
  expect(messages.at(-1)).toMatchObject({ id: 1, kind: "rowsDone" });
});
