import { describe, expect, it } from "vitest";
import { chunkEnd, streamIntoModel, type AppendableModel } from "./streamText";

// A text model reduced to what the stream touches: lines, and edits that must
// land exactly at the end of the text.
class FakeModel implements AppendableModel {
  text = "";
  setValues = 0;
  edits = 0;
  setValue(text: string) {
    this.text = text;
    this.setValues++;
  }
  private lines() {
    return this.text.split("\n");
  }
  getLineCount() {
    return this.lines().length;
  }
  getLineMaxColumn(lineNumber: number) {
    return this.lines()[lineNumber - 1].length + 1;
  }
  applyEdits(operations: Parameters<AppendableModel["applyEdits"]>[0]) {
    for (const { range, text } of operations) {
      expect(range.startLineNumber).toBe(this.getLineCount());
      expect(range.startColumn).toBe(this.getLineMaxColumn(range.startLineNumber));
      expect(range).toMatchObject({ endLineNumber: range.startLineNumber, endColumn: range.startColumn });
      this.text += text;
      this.edits++;
    }
  }
}

function manualScheduler() {
  const queue: (() => void)[] = [];
  return {
    schedule: (task: () => void) => void queue.push(task),
    runAll() {
      while (queue.length) queue.shift()!();
    },
    pending: () => queue.length,
  };
}

describe("chunkEnd", () => {
  it.each([
    ["ends after a line break in the second half", "aaaa\nbbbb\ncccc", 0, 8, 5],
    ["takes the whole rest when it fits", "abc", 0, 8, 3],
    ["cuts at the size without a line break near", "abcdefghij", 0, 4, 4],
    ["ignores a line break in the first half", "a\nbcdefghij", 0, 8, 8],
    ["does not split \\r\\n", "abc\r\ndef", 0, 4, 3],
    ["does not split a surrogate pair", "abc\u{1F600}def", 0, 4, 3],
    ["starts from the offset", "aaaa\nbbbb\ncccc", 5, 6, 10],
  ])("%s", (_name, text, start, size, end) => {
    expect(chunkEnd(text, start, size)).toBe(end);
  });

  it("always moves forward", () => {
    expect(chunkEnd("\r\n\r\n", 0, 1)).toBeGreaterThan(0);
  });
});

describe("streamIntoModel", () => {
  const text = Array.from({ length: 500 }, (_, i) => `line ${i} \u{1F600}\r`).join("\n") + "tail";

  it("shows the first piece at once and appends the rest across slices", () => {
    const model = new FakeModel();
    const scheduler = manualScheduler();
    let clock = 0;
    let done = 0;
    const wrapped: string[] = [];
    streamIntoModel(model, text, {
      firstChars: 100,
      chunkChars: 64,
      sliceMs: 5,
      schedule: scheduler.schedule,
      now: () => (clock += 2),
      wrap: (change) => {
        wrapped.push("in");
        change();
        wrapped.push("out");
      },
      onDone: () => done++,
    });
    expect(model.setValues).toBe(1);
    expect(model.text.length).toBeLessThanOrEqual(100);
    expect(text.startsWith(model.text)).toBe(true);
    expect(scheduler.pending()).toBe(1);
    scheduler.runAll();
    expect(model.text).toBe(text);
    expect(done).toBe(1);
    expect(model.edits).toBeGreaterThan(10);
    expect(wrapped.join(" ")).toMatch(/^(in out )*in out$/);
  });

  it("stops appending once cancelled", () => {
    const model = new FakeModel();
    const scheduler = manualScheduler();
    const stop = streamIntoModel(model, text, { firstChars: 100, chunkChars: 64, schedule: scheduler.schedule });
    stop();
    scheduler.runAll();
    expect(model.edits).toBe(0);
    expect(model.text.length).toBeLessThanOrEqual(100);
  });

  it("sets a short text in one step", () => {
    const model = new FakeModel();
    const scheduler = manualScheduler();
    let done = 0;
    streamIntoModel(model, "short", { schedule: scheduler.schedule, onDone: () => done++ });
    expect(model.text).toBe("short");
    expect(scheduler.pending()).toBe(0);
    expect(done).toBe(1);
  });
});
